// SPDX-License-Identifier: GPL-3.0-or-later
// The game program as a player or a script runs it: command line, frames,
// screenshots, exit codes, signals. Each run gets its own storage directory.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstring>
#include <set>
#include <sstream>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "data/TempDir.h"
#include "platform/PngRead.h"

extern char** environ;

namespace {

struct Result {
    int exit_code = -1;  // -1: did not exit normally
    std::string out;
    std::string err;
};

// Runs the game with args. With stopSignal, the signal is sent after
// stopAfterMs. Environment variables named in unset are removed.
Result RunGame(const TempDir& dir, const std::vector<std::string>& args, int stopSignal = 0,
               int stopAfterMs = 0, const std::vector<std::string>& unset = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool drop = false;
        for (const std::string& name : unset) drop |= strncmp(*e, (name + "=").c_str(), name.size() + 1) == 0;
        drop |= strncmp(*e, "ALSOFT_DRIVERS=", 15) == 0;
        if (!drop) env.push_back(*e);
    }
    // No sound card here: OpenAL's silent output keeps the system's audio
    // libraries from complaining on stderr.
    env.push_back("ALSOFT_DRIVERS=null");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    std::vector<std::string> all = {PIPWHIRL_GAME};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    std::string outPath = dir / "stdout", errPath = dir / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Result result;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;

    if (stopSignal) {
        usleep(useconds_t(stopAfterMs) * 1000);
        kill(pid, stopSignal);
    }
    // A game that does not end on its own within a minute has failed.
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
        if (waited > 60000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.out = dir.Read("stdout");
    result.err = dir.Read("stderr");
    return result;
}

// An empty data directory leaves the game nothing to draw but the cleared
// frame, so the picture is known: 1024 x 768 of black.
void ExpectEmptyFrame(const std::string& path) {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(test::ReadPNG(path, w, h, rgb)) << path;
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    size_t lit = 0;
    for (unsigned char c : rgb) lit += c != 0;
    EXPECT_EQ(lit, 0u);
}

TEST(App, RunsFramesAndWritesTheLastAsPNG) {
    TempDir dir;
    mkdir((dir / "data").c_str(), 0700);
    Result r = RunGame(dir, {"--windowed", "--frames", "60", "--screenshot", dir / "shot.png", "--data",
                             dir / "data", "--storage", dir / "storage"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ExpectEmptyFrame(dir / "shot.png");
    // Every file the game asked for is missing: each is told once, with
    // its path and the reason, and nothing else is said.
    std::set<std::string> told;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("pipwhirl: cannot load the ", 0), 0u) << line;
        EXPECT_NE(line.find("': No such file or directory"), std::string::npos) << line;
        EXPECT_TRUE(told.insert(line).second) << "said twice: " << line;
    }
    for (const char* file : {"locale file '", "layout '"})
        EXPECT_NE(r.err.find(std::string(file) + dir / "data"), std::string::npos) << file;
    EXPECT_NE(r.err.find("/layout_title.xml'"), std::string::npos);
}

TEST(App, StopSignalsEndTheGameCleanly) {
    for (int sig : {SIGTERM, SIGINT}) {
        TempDir dir;
        mkdir((dir / "data").c_str(), 0700);
        Result r = RunGame(dir, {"--windowed", "--screenshot", dir / "shot.png", "--data", dir / "data",
                                 "--storage", dir / "storage"},
                           sig, 1500);
        EXPECT_EQ(r.exit_code, 0) << strsignal(sig) << ": " << r.err;
        // The frame loop ended through the normal exit: the settings were
        // saved and the screenshot of the last frame written on the way out.
        EXPECT_NE(dir.Read("storage/settings.dat").find("<settings"), std::string::npos);
        ExpectEmptyFrame(dir / "shot.png");
    }
}

void PngSize(const std::string& path, int& width, int& height) {
    std::vector<unsigned char> rgb;
    width = height = 0;
    EXPECT_TRUE(test::ReadPNG(path, width, height, rgb)) << path;
}

TEST(App, WindowComesBackWhereItWasAndFullScreenIsRemembered) {
    TempDir dir;
    std::string storage = dir / "storage";
    mkdir(storage.c_str(), 0700);
    // A window left at 40,50 with an 800 x 600 inside.
    dir.Write("storage/settings.dat",
              "<settings><fullscreen value=\"0\"/><window_left value=\"40\"/><window_top value=\"50\"/>"
              "<window_right value=\"840\"/><window_bottom value=\"650\"/></settings>");
    std::vector<std::string> common = {"--frames", "3", "--storage", storage, "--screenshot", dir / "shot.png"};
    auto run = [&](std::vector<std::string> extra) {
        extra.insert(extra.end(), common.begin(), common.end());
        Result r = RunGame(dir, extra);
        EXPECT_EQ(r.exit_code, 0) << r.err;
    };
    int w = 0, h = 0;
    run({});
    PngSize(dir / "shot.png", w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);

    // Full screen is asked for once and then remembered.
    run({"--fullscreen"});
    PngSize(dir / "shot.png", w, h);
    EXPECT_EQ(w, desktop.w);
    EXPECT_EQ(h, desktop.h);
    run({});
    PngSize(dir / "shot.png", w, h);
    EXPECT_EQ(w, desktop.w);

    // Back in a window: where it was left.
    run({"--windowed"});
    PngSize(dir / "shot.png", w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    std::string settings = dir.Read("storage/settings.dat");
    EXPECT_NE(settings.find("<window_left value=\"40\"/>"), std::string::npos) << settings;
    EXPECT_NE(settings.find("<fullscreen value=\"0\"/>"), std::string::npos) << settings;
}

TEST(App, StorageDirectoryIsCreatedPrivate) {
    TempDir dir;
    std::string storage = dir / "new/storage";
    Result r = RunGame(dir, {"--frames", "2", "--windowed", "--storage", storage});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(storage.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(App, BadArgumentsFailWithOneLine) {
    TempDir dir;
    dir.Write("file", "x");
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--frames", "0"},
        {"--frames", "-3"},
        {"--frames", "many"},
        {"--frames", ""},
        {"--frames", "1000000000"},
        {"--frames"},
        {"--screenshot"},
        {"not-an-option"},
        {"=1"},
        {"--windowed", "--fullscreen"},
        {"--data", dir / "missing"},
        {"--storage", dir / "file"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        Result r = RunGame(dir, args);
        EXPECT_EQ(r.exit_code, 1) << shown;
        EXPECT_EQ(r.out, "") << shown;
        ASSERT_FALSE(r.err.empty()) << shown;
        EXPECT_EQ(r.err.rfind("pipwhirl: ", 0), 0u) << shown << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << shown << r.err;
    }
}

TEST(App, HelpAndVersion) {
    TempDir dir;
    Result help = RunGame(dir, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* option : {"--windowed", "--fullscreen", "--data", "--storage", "--frames", "--screenshot",
                               "--version", "NAME=value"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    Result version = RunGame(dir, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string("pipwhirl ") + PIPWHIRL_VERSION + "\n");
}

TEST(App, WithoutADisplayTheGameSaysSoAndFails) {
    TempDir dir;
    Result r = RunGame(dir, {"--frames", "1", "--storage", dir / "storage"}, 0, 0,
                       {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(r.exit_code, 1);
    // (The system's display libraries may add lines of their own before it.)
    EXPECT_NE(r.err.find("pipwhirl: cannot open a display"), std::string::npos) << r.err;
}

TEST(App, DesktopOptionsAreAccepted) {
    TempDir dir;
    Result r = RunGame(dir, {"--windowed", "--frames", "3", "--storage", dir / "storage", "SHOWFPS=1",
                             "FORCE_POT=1", "NO_MIPMAPPING=yes"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
