// SPDX-License-Identifier: GPL-3.0-or-later
// What the end-to-end tests share: the real program on the test's own X
// server, driven with real X input events (xdotool), and what is on screen
// read from the game's own screenshots (F12), so every step waits for the
// screen it needs instead of for a time.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "data/TempDir.h"
#include "kwtool/ToolRun.h"
#include "platform/PngRead.h"

// Long enough for a busy machine; a step that takes longer is broken.
inline constexpr double kScreenTimeout = 60.0;
// A whole flight to its end: a bird left alone loses within 40 s of game
// time, and the game counts frames, not seconds, so a software renderer on
// a loaded machine may take many times that in wall time.
inline constexpr double kFlightTimeout = 600.0;

// Finished screenshots only, not the temporary file one is written to.
inline bool IsPng(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0; }

inline double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline void Pause(double seconds) {
    timespec t{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    nanosleep(&t, nullptr);
}

struct Shot {
    std::string path;
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Whether the pixel at design position x, y (1024 x 768) is near colour.
    bool Near(int x, int y, int r, int g, int b, int tolerance = 48) const {
        if (width <= 0 || height <= 0) return false;
        int px = x * width / 1024, py = y * height / 768;
        const unsigned char* p = &rgb[size_t(py * width + px) * 3];
        return abs(p[0] - r) <= tolerance && abs(p[1] - g) <= tolerance && abs(p[2] - b) <= tolerance;
    }
    unsigned Colours() const {
        std::set<unsigned> seen;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3 * 7) seen.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
        return unsigned(seen.size());
    }
};

// What the screens look like at a few places of the 1024 x 768 design.
inline bool Cream(const Shot& s, int x, int y) { return s.Near(x, y, 255, 243, 214, 24); }
inline bool Gold(const Shot& s, int x, int y) { return s.Near(x, y, 255, 205, 70, 50); }
inline bool TitleMenu(const Shot& s) { return Gold(s, 350, 560) && Gold(s, 40, 645) && !Cream(s, 150, 330); }
inline bool Welcome(const Shot& s) { return Cream(s, 150, 330) && Cream(s, 870, 330) && !Gold(s, 40, 645); }
inline bool GameOver(const Shot& s) { return Cream(s, 245, 400) && Cream(s, 775, 400) && !Cream(s, 150, 400); }
inline bool Highscores(const Shot& s) { return Cream(s, 150, 400) && Cream(s, 150, 700) && Cream(s, 870, 400); }
inline bool Options(const Shot& s) { return Cream(s, 165, 600) && Cream(s, 920, 450) && !Cream(s, 60, 600); }
inline bool Flight(const Shot& s) { return !TitleMenu(s) && !Cream(s, 245, 400) && !Cream(s, 150, 330); }

class GameTest : public ::testing::Test {
protected:
    // Starts the game in a window with the test's data and storage, and
    // the extra arguments, and waits for its window.
    void Launch(const std::vector<std::string>& extra = {}) {
        game = Spawn(dir.path + "/game.log", extra);
        ASSERT_GT(game, 0);
        ToolRun found = RunProgram({"timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--name", "Pipwhirl"});
        ASSERT_EQ(found.status, 0) << "no window named Pipwhirl: " << found.err;
        window = found.out.substr(0, found.out.find('\n'));
        Xdo({"windowfocus", "--sync", window});
    }
    // Starts a copy of the game on the test's data and storage with its
    // output in log and the extra arguments; its pid, or -1.
    pid_t Spawn(const std::string& log, const std::vector<std::string>& extra = {}) {
        storage = dir.path + "/storage";
        // A test may have put files there (settings) before.
        EXPECT_TRUE(mkdir(storage.c_str(), 0700) == 0 || errno == EEXIST);
        std::vector<std::string> args = {PIPWHIRL_GAME, "--windowed", "--data", PIPWHIRL_ASSETS_DIR, "--storage",
                                         storage};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        setenv("ALSOFT_DRIVERS", "null", 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, PIPWHIRL_GAME, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    // Waits for a game to end by itself: its exit status, or -1 when it did
    // not exit normally (or not within the time-out, when it is killed).
    int WaitForExit(pid_t& pid) {
        int status = 0;
        for (double start = Now(); Now() - start < kScreenTimeout; Pause(0.05))
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
    }
    std::string GameLog() const { return dir.Read("game.log"); }

    // From the intro over the welcome greeting (on the first start of a
    // storage only) to the title menu.
    void ToTitle() {
        WaitFor("the intro", [](const Shot& s) { return s.Near(20, 20, 79, 179, 255, 60); });
        Key("Return");
        Shot next = WaitFor("the welcome dialog or the title", [](const Shot& s) { return Welcome(s) || TitleMenu(s); });
        if (!TitleMenu(next)) Until("the title menu", [this] { Key("Escape"); }, TitleMenu);
    }

    // What kwtool reads from the storage directory now: its settings as
    // "\nname\tvalue" lines, its score tables as kwtool prints them.
    std::string SettingsNow() {
        ToolRun run = Kwtool({"settings", "show", storage + "/settings.dat"});
        return run.status == 0 ? "\n" + run.out : "";
    }
    std::string ScoresNow() {
        ToolRun run = Kwtool({"scores", "show", storage + "/leaderboards.dat"});
        return run.status == 0 ? run.out : "";
    }
    // Polls until the condition holds; false after the time-out.
    bool Eventually(const std::function<bool()>& condition, double timeout = kScreenTimeout) {
        for (double start = Now(); Now() - start < timeout; Pause(0.05))
            if (condition()) return true;
        return false;
    }
    void TearDown() override {
        if (game > 0 && waitpid(game, nullptr, WNOHANG) == 0) {
            kill(game, SIGKILL);
            waitpid(game, nullptr, 0);
        }
    }

    void Xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ToolRun run = RunProgram(args);
        EXPECT_EQ(run.status, 0) << args[1] << ": " << run.err;
    }
    void Key(const char* key) { Xdo({"key", "--delay", "80", key}); }
    void Click(int x, int y) {
        Xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        Xdo({"mousedown", "1"});
        TakeShot();  // held for a few frames, as a hand does
        Xdo({"mouseup", "1"});
    }

    std::vector<std::string> Screenshots() {
        std::vector<std::string> names;
        if (DIR* d = opendir(storage.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).rfind("screenshot-", 0) == 0 && IsPng(e->d_name)) names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    // F12, then the new picture once the game has written it.
    Shot TakeShot() {
        std::vector<std::string> before = Screenshots();
        Xdo({"key", "F12"});
        Shot shot;
        for (double start = Now(); Now() - start < kScreenTimeout;) {
            std::vector<std::string> after = Screenshots();
            for (const std::string& name : after) {
                bool fresh = true;
                for (const std::string& old : before) fresh &= old != name;
                if (fresh && test::ReadPNG(storage + "/" + name, shot.width, shot.height, shot.rgb)) {
                    shot.path = name;
                    shots.push_back(shot);
                    return shot;
                }
            }
            Pause(0.05);
        }
        ADD_FAILURE() << "F12 wrote no screenshot";
        return shot;
    }
    // Screenshots until the screen matches; the last one is returned.
    Shot WaitFor(const char* what, const std::function<bool(const Shot&)>& screen, double timeout = kScreenTimeout) {
        Shot shot;
        for (double start = Now(); Now() - start < timeout;) {
            shot = TakeShot();
            if (shot.width == 0) break;
            if (screen(shot)) {
                screens.push_back(shot);
                return shot;
            }
        }
        ADD_FAILURE() << "never saw " << what << " (last: " << shot.path << ")";
        return shot;
    }
    // From the title with Play focused: Return starts a game, Space flaps
    // three times, and without more flaps the bird comes down, burns its
    // energy and bursts.
    void FlyToGameOver() {
        Key("Return");
        WaitFor("the flight", Flight);
        for (int flap = 0; flap < 3; ++flap) {
            Key("space");
            TakeShot();
        }
        WaitFor("game over", GameOver, kFlightTimeout);
    }
    // Repeats an action that is harmless on the screen it leads to (a key
    // pressed while a dialog was still fading is lost) until that screen
    // shows.
    void Until(const char* what, const std::function<void()>& action, const std::function<bool(const Shot&)>& screen) {
        for (int attempt = 0; attempt < 6; ++attempt) {
            action();
            for (int look = 0; look < 6; ++look) {
                Shot shot = TakeShot();
                if (screen(shot)) {
                    screens.push_back(shot);
                    return;
                }
            }
        }
        ADD_FAILURE() << "never saw " << what;
    }
    std::string Setting(const std::string& text, const std::string& name) {
        size_t at = text.find("\n" + name + "\t");
        if (at == std::string::npos) return "(none)";
        at += name.size() + 2;
        return text.substr(at, text.find('\n', at) - at);
    }

    TempDir dir;
    std::string storage;
    pid_t game = -1;
    std::string window;
    std::vector<Shot> shots;
    // The shots in which a screen was recognised.
    std::vector<Shot> screens;
};
