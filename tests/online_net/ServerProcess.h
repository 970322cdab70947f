// SPDX-License-Identifier: GPL-3.0-or-later
// pipwhirl-scoreserver as a child process of a test, on a port of its own
// (the test asks for port 0 and reads the one the server names), with its
// log in a file of the test's directory. The including test target
// defines SCORESERVER_PATH.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "data/TempDir.h"
#include "platform/System.h"

class ServerProcess {
public:
    ServerProcess(const TempDir& dir, std::vector<std::string> extra, const std::string& db = "scores.db",
                  const std::string& logName = "server.log", int wantPort = 0)
        : dir(dir), log_name(logName) {
        std::vector<std::string> args = {SCORESERVER_PATH, "--port", std::to_string(wantPort), "--db", dir / db};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string logPath = dir / logName;
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid, SCORESERVER_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The first line names the port it listens on (after the server
        // loaded the game's flight, which a busy machine makes slow).
        const std::string marker = "listening on http://127.0.0.1:";
        for (int i = 0; i < 6000 && pid > 0 && port == 0; ++i) {
            std::string text = Log();
            size_t at = text.find(marker);
            int w = 0;
            if (at != std::string::npos && text.find('/', at + marker.size()) != std::string::npos) {
                port = atoi(text.c_str() + at + marker.size());
            } else if (waitpid(pid, &w, WNOHANG) == pid) {
                pid = -1;  // it gave up
                status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
            } else {
                KW::SleepMiliSec(10);
            }
        }
    }
    ~ServerProcess() { Stop(); }

    // SIGTERM (or another signal), then the exit status (-1 when it did not
    // exit normally).
    int Stop(int signal = SIGTERM) {
        if (pid <= 0) return status;
        kill(pid, signal);
        int w = 0;
        waitpid(pid, &w, 0);
        pid = -1;
        status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
        return status;
    }

    std::string Log() const { return dir.Read(log_name); }

    // A field of /proc/PID/status in kB ("VmHWM", "VmRSS").
    long Memory(const char* field) const {
        FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
        char line[256];
        long kb = -1;
        size_t length = strlen(field);
        while (f && fgets(line, sizeof(line), f))
            if (strncmp(line, field, length) == 0 && line[length] == ':') kb = atol(line + length + 1);
        if (f) fclose(f);
        return kb;
    }

    std::string URL(const char* path = "/tallyhall.php") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    const TempDir& dir;
    pid_t pid = -1;
    int port = 0;
    int status = -1;
    std::string log_name;
};
