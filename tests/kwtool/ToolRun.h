// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the built kwtool as a separate program and collects what it prints
// and how it exits.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

inline std::string ReadAndRemove(const std::string& path) {
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        fclose(f);
    }
    unlink(path.c_str());
    return text;
}

// Runs args[0] (searched on PATH) with the rest, in the directory cwd when
// one is given. Output goes to files rather than pipes so a long output
// cannot block the child while we wait for it.
inline ToolRun RunProgram(std::vector<std::string> args, const std::string& cwd = "") {
    char outPath[] = "/tmp/kwtool-out-XXXXXX";
    char errPath[] = "/tmp/kwtool-err-XXXXXX";
    int outFd = mkstemp(outPath), errFd = mkstemp(errPath);
    ToolRun r;
    if (outFd < 0 || errFd < 0) return r;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int wstatus = 0;
        if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    r.out = ReadAndRemove(outPath);
    r.err = ReadAndRemove(errPath);
    return r;
}

inline ToolRun Kwtool(std::vector<std::string> args) {
    args.insert(args.begin(), KWTOOL_PATH);
    return RunProgram(std::move(args));
}

}  // namespace
