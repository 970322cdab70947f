// SPDX-License-Identifier: GPL-3.0-or-later
// The game program as a player or a script runs it: command line, frames,
// screenshots, exit codes, signals. Each run gets its own storage directory.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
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
// stopAfterMs. Environment variables named in unset are removed, NAME=value
// pairs in set added. A wrapper (a command and its arguments) runs the game
// as its last arguments.
Result RunGame(const TempDir& dir, const std::vector<std::string>& args, int stopSignal = 0,
               int stopAfterMs = 0, const std::vector<std::string>& unset = {},
               const std::vector<std::string>& set = {}, const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> env(set);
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

    std::vector<std::string> all(wrapper);
    all.push_back(PIPWHIRL_GAME);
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
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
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

// With --verbose the game tells how its frames went after the first second;
// without, it says nothing of them.
TEST(App, VerboseTellsTheFrameTimes) {
    TempDir dir;
    mkdir((dir / "data").c_str(), 0700);
    for (bool verbose : {true, false}) {
        std::vector<std::string> args = {"--windowed", "--frames", "90", "--data", dir / "data", "--storage",
                                         dir / "storage"};
        if (verbose) args.push_back("--verbose");
        Result r = RunGame(dir, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const size_t at = r.err.find("pipwhirl: 30 frames after the first 60: ");
        EXPECT_EQ(at != std::string::npos, verbose) << r.err;
        if (at == std::string::npos) continue;
        double median = 0, p99 = 0, cpu = 0;
        ASSERT_EQ(sscanf(r.err.c_str() + at,
                         "pipwhirl: 30 frames after the first 60: %lf ms from frame to frame (median), %lf ms (99th "
                         "percentile), %lf ms of CPU a frame over all threads",
                         &median, &p99, &cpu),
                  3)
            << r.err;
        EXPECT_GT(median, 0.0);
        EXPECT_GE(p99, median);
        EXPECT_GE(cpu, 0.0);
    }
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

// ---------------------------------------------------------------------------
// Storage that cannot be written

// Whether the design pixel x, y (1024 x 768) of a screenshot is the plum
// of the notice strip over the screen behind it.
bool NoticeStripAt(const std::string& shot, int x, int y) {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    if (!test::ReadPNG(shot, w, h, rgb) || w <= 0 || h <= 0) return false;
    const unsigned char* p = &rgb[(size_t(y * h / 768) * w + size_t(x * w / 1024)) * 3];
    return p[0] < 110 && p[1] < 80 && p[2] < 90;
}

// Without a home that can hold the storage directory the game plays on,
// says once on stderr that nothing will be kept, and shows it.
TEST(App, WithoutAUsableHomeTheGameSaysSoOnceAndPlays) {
    TempDir dir;
    dir.Write("home", "a file where the home directory should be");
    Result r = RunGame(dir, {"--windowed", "--frames", "90", "--screenshot", dir / "shot.png"}, 0, 0,
                       {"PIPWHIRL_STORAGE_DIR", "XDG_DATA_HOME", "HOME"}, {"HOME=" + dir / "home"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("cannot save in " + dir / "home/.local/share/"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(NoticeStripAt(dir / "shot.png", 60, 714));
    EXPECT_TRUE(NoticeStripAt(dir / "shot.png", 960, 714));
}

// Read-only storage: the files there stay exactly as they were, the game
// says once that it cannot save, shows it, and plays on. Root writes
// through permission bits, so it gets a read-only mount of its own.
TEST(App, ReadOnlyStorageKeepsItsFilesAndSaysSoOnce) {
    TempDir dir;
    const std::string storage = dir / "storage";
    ASSERT_EQ(mkdir(storage.c_str(), 0700), 0);
    // Full screen in the file, a window asked for: a setting that changes.
    const std::string settings = "<settings version=\"2\"><fullscreen value=\"1\"/><music value=\"0.5\"/></settings>";
    dir.Write("storage/settings.dat", settings);
    std::vector<std::string> wrapper;
    if (geteuid() == 0) {
        Result probe = RunGame(dir, {}, 0, 0, {}, {}, {"unshare", "-m", "true", "--"});
        if (probe.exit_code != 0) GTEST_SKIP() << "root without a mount namespace of its own: " << probe.err;
        wrapper = {"unshare", "-m", "sh", "-c",
                   "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" && exec \"$@\"", storage};
    } else {
        chmod(storage.c_str(), 0500);
    }
    Result r = RunGame(dir, {"--windowed", "--frames", "90", "--screenshot", dir / "shot.png", "--storage", storage},
                       0, 0, {}, {}, wrapper);
    chmod(storage.c_str(), 0700);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("cannot save in " + storage), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(NoticeStripAt(dir / "shot.png", 60, 714));
    EXPECT_EQ(dir.Read("storage/settings.dat"), settings);
    DIR* d = opendir(storage.c_str());
    ASSERT_NE(d, nullptr);
    int entries = 0;
    while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(entries, 1) << "nothing but settings.dat";
}

// The language follows the desktop at every start until the player picks
// one: a file from before the choice existed (which stored the desktop's
// language of its first start) forgets it; a choice stays.
TEST(App, LanguageIsKeptOnlyWhenChosen) {
    struct Case {
        const char* file;
        const char* lang;
        const char* kept;
    } cases[] = {
        {nullptr, "de_DE.UTF-8", "<language value=\"\"/>"},
        {"<settings><language value=\"de\"/><music value=\"0.5\"/></settings>", "en_US.UTF-8",
         "<language value=\"\"/>"},
        {"<settings version=\"2\"><language value=\"de\"/></settings>", "en_US.UTF-8", "<language value=\"de\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        TempDir dir;
        mkdir((dir / "storage").c_str(), 0700);
        if (c.file) dir.Write("storage/settings.dat", c.file);
        Result r = RunGame(dir, {"--windowed", "--frames", "3", "--storage", dir / "storage"}, 0, 0,
                           {"LANG", "LC_ALL", "LC_MESSAGES"}, {std::string("LANG=") + c.lang});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::string saved = dir.Read("storage/settings.dat");
        EXPECT_EQ(saved.rfind("<settings version=\"2\">", 0), 0u) << saved;
        EXPECT_NE(saved.find(c.kept), std::string::npos) << saved;
        if (c.file && strstr(c.file, "music")) {
            EXPECT_NE(saved.find("<music value=\"0.5\"/>"), std::string::npos);
        }
    }
}

}  // namespace
