// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: reads the command line, opens the platform, builds the game
// manager, runs the frame loop, and saves everything on the way out.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>
#include <SDL.h>

#include "core/GameHooks.h"
#include "core/GameManager.h"
#include "data/Paths.h"
#include "data/Settings.h"
#include "foundation/Log.h"
#include "game/GameSetup.h"
#include "game/Replay.h"
#include "layout/LocaleManager.h"
#include "online/ReplayUpload.h"
#include "platform/Options.h"
#include "platform/StorageLock.h"
#include "platform/System.h"
#include "platform/window/DisplayWatch.h"
#include "platform/window/GameManagerLink.h"
#include "platform/window/Window.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

// SIGINT, SIGTERM and SIGHUP end the loop like closing the window does, so
// the settings and scores are saved.
void RequestStop(int) { stop_requested = 1; }

struct Options {
    bool windowed = false;
    bool fullscreen = false;
    std::string data_dir;
    std::string storage_dir;
    long frames = 0;  // 0: run until closed
    std::string screenshot;
    std::string record;
    std::string replay;
    std::string link;  // a pipwhirl:// link to a stored replay
    std::vector<std::string> desktop;
    bool verbose = false;
};

// Errors are one line on stderr.
int Fail(const std::string& message) {
    std::string line = message;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    KW::LogError("%s", line.c_str());
    return 1;
}

// An argument is a link when a "://" comes before any '=' (a desktop option
// NAME=value may hold one in its value). Only pipwhirl:// links are
// followed; any other scheme, a file one included, is refused.
bool IsLink(const std::string& argument) {
    size_t scheme = argument.find("://");
    return scheme != std::string::npos && scheme < argument.find('=');
}

// The games of a pipwhirl:// link, fetched from the server it names.
bool LoadReplayLink(const std::string& link, std::vector<Pipwhirl::ReplayGame>& games, std::string& error) {
    std::string url, bytes;
    if (!KW::ReplayLinkToURL(link.c_str(), url, error)) return false;
    if (!KW::DownloadReplay(url.c_str(), bytes, error)) {
        error = "cannot download the replay " + url + ": " + error;
        return false;
    }
    return Pipwhirl::ReadReplay(bytes.data(), bytes.size(), url.c_str(), games, error);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns -1 to go on, otherwise the exit code (0 after --help or
// --version, 1 for a bad argument).
int ParseCommandLine(int argc, char** argv, Options& options) {
    CLI::App app{"Pipwhirl: keep the bird flying through an endless voxel world."};
    app.name("pipwhirl");
    app.set_version_flag("--version", std::string("pipwhirl ") + PIPWHIRL_VERSION);
    CLI::Option* windowed = app.add_flag("--windowed", options.windowed, "Play in a window (remembered)");
    app.add_flag("--fullscreen", options.fullscreen, "Play on the full screen (remembered)")->excludes(windowed);
    app.add_option("--data", options.data_dir, "Game data directory (instead of the one beside the program)")
        ->type_name("DIR");
    app.add_option("--storage", options.storage_dir,
                   "Directory for settings, scores and screenshots (created if missing)")
        ->type_name("DIR");
    app.add_option("--frames", options.frames, "Exit cleanly after N frames")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& text) {
                return !text.empty() && text.size() < 10 &&
                               text.find_first_not_of("0123456789") == std::string::npos && std::stol(text) > 0
                           ? std::string()
                           : std::string("N must be a whole number from 1 to 999999999");
            },
            "", "count"));
    app.add_option("--screenshot", options.screenshot, "Write the last frame as PNG to FILE before exiting")
        ->type_name("FILE");
    app.add_option("--record", options.record, "Write every game played to FILE, to replay it later")
        ->type_name("FILE");
    app.add_option("--replay", options.replay, "Play the games recorded in FILE back (Esc ends)")
        ->type_name("FILE");
    app.add_flag("--verbose", options.verbose, "Tell on stderr which files the game reads and where");
    app.add_option("options", options.desktop,
                   "Desktop options as NAME=value (SHOWFPS=1, FORCE_POT=1, NO_MIPMAPPING=1), or a "
                   "pipwhirl://HOST[:PORT]/replay?id=N link: the replay stored there is downloaded and played")
        ->type_name("NAME=value|LINK");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        printf("%s", app.help().c_str());
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        printf("%s", app.help().c_str());
        return 0;
    } catch (const CLI::CallForVersion&) {
        printf("pipwhirl %s\n", PIPWHIRL_VERSION);
        return 0;
    } catch (const CLI::ParseError& e) {
        return Fail(e.what());
    }
    if (options.verbose) KW::SetLogLevel(KW::LogLevel_Info);

    for (const std::string& option : options.desktop) {
        if (IsLink(option)) {
            if (!options.link.empty()) return Fail("give one pipwhirl:// link at a time");
            options.link = option;
        } else if (!KW::ParseDesktopOptionArgument(option.c_str())) {
            return Fail("not a NAME=value option: " + option);
        }
    }
    if (!options.link.empty() && !options.replay.empty())
        return Fail("give --replay FILE or a pipwhirl:// link, not both");
    if (!options.data_dir.empty() && !IsDirectory(options.data_dir))
        return Fail("no such data directory: " + options.data_dir);
    if (!options.replay.empty() || !options.link.empty()) {
        Pipwhirl::ReplaySession& session = Pipwhirl::GameReplaySession();
        std::string error;
        const std::string& source = options.link.empty() ? options.replay : options.link;
        bool loaded = options.link.empty() ? Pipwhirl::LoadReplay(source.c_str(), session.playback, error)
                                           : LoadReplayLink(source, session.playback, error);
        if (!loaded) return Fail(error);
        if (session.playback.empty()) return Fail("the replay " + source + " holds no game");
        session.replaying = true;
    }
    Pipwhirl::GameReplaySession().record_file = options.record;
    if (!options.storage_dir.empty()) {
        KW::mkpath(options.storage_dir.c_str(), 0700);
        if (!IsDirectory(options.storage_dir))
            return Fail("cannot use the storage directory: " + options.storage_dir);
    }
    return -1;
}

void ApplyDirectories(const Options& options) {
    KW::PathBuilder& paths = KW::PathBuilder::Access();
    if (!options.data_dir.empty()) {
        paths.SetPrefix(KW::PathID_Resources, options.data_dir.c_str());
        paths.SetPrefix(KW::PathID_Data, options.data_dir.c_str());
    }
    if (!options.storage_dir.empty()) {
        paths.SetPrefix(KW::PathID_Persistent, options.storage_dir.c_str());
        paths.SetPrefix(KW::PathID_Storage, options.storage_dir.c_str());
    }
    KW::LogInfo("game data in '%s', the player's files in '%s'", paths.PeekPrefix(KW::PathID_Resources).c_str(),
                paths.PeekPrefix(KW::PathID_Persistent).c_str());
}

// Takes the storage directory for this copy of the game. A second copy on
// the same storage says so in one line and a dialog and quits (false):
// running on without saving would let the player earn a score nobody
// keeps, and two copies of a single-player game have nothing to share. A
// storage that cannot be written is said at once, before anything is
// played, and the game goes on.
bool ClaimStorage(KW::GameManager& manager) {
    KW::PathBuilder& paths = KW::PathBuilder::Access();
    KW::TString dir(paths.Prefix(KW::PathID_Storage));
    KW::StorageCheck check = KW::LockStorageDirectory(dir.c_str());
    if (check.busy) {
        Fail(std::string(check.problem.c_str()) + "; this copy quits");
        KW::LocaleManager& locale = KW::LocaleManager::Access();
        locale.Refresh();
        KW::ShowAlert(KW::application_name, locale.GetByNameDirect("alert_already_running").c_str(),
                      KW::AlertType_Error, KW::AlertMode_Okay, KW::AlertAnswer_Yes);
        return false;
    }
    if (paths.StorageIsTemporary())
        manager.ReportSaveFailure("there is no home directory to keep scores and settings in");
    else if (!check.writable)
        manager.ReportSaveFailure(check.problem.c_str());
    return true;
}

// How the frames went, for --verbose: the time from one shown frame to the
// next as the player sees it (median and 99th percentile) and the process's
// CPU time a frame over all its threads (the software renderer's too),
// leaving out the first second (loading, first uploads).
class FrameTiming {
public:
    static constexpr long kSkipped = 60;

    void Shown() {
        if (!KW::LogLevelEnabled(KW::LogLevel_Info)) return;
        const double now = MonotonicSeconds();
        if (++shown == kSkipped) {
            start_cpu = ProcessCpuSeconds();
        } else if (shown > kSkipped) {
            periods.push_back((now - last) * 1000.0);
        }
        last = now;
    }

    void Report() {
        if (periods.empty()) return;
        const double cpu_ms = (ProcessCpuSeconds() - start_cpu) * 1000.0 / double(periods.size());
        std::sort(periods.begin(), periods.end());
        const size_t n = periods.size();
        KW::LogInfo("%zu frames after the first %ld: %.1f ms from frame to frame (median), %.1f ms (99th "
                    "percentile), %.1f ms of CPU a frame over all threads",
                    n, kSkipped, periods[n / 2], periods[std::min(n - 1, n * 99 / 100)], cpu_ms);
    }

private:
    static double MonotonicSeconds() {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }
    static double ProcessCpuSeconds() {
        rusage usage;
        if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }

    long shown = 0;
    double last = 0.0, start_cpu = 0.0;
    std::vector<double> periods;
};

// The frame loop: update, draw and show frames until the game ends, the
// window closes, a stop is requested or --frames is reached; the last frame
// drawn goes to --screenshot. Returns the program's exit status.
int RunFrames(KW::GameWindow& window, KW::GameManager& manager, const Options& options) {
    long frame = 0;
    bool captured = false;
    bool shot_ok = true;
    const bool timed_to_title = Pipwhirl::TimedToTitle();
    FrameTiming timing;
    while (window.HandleEvents() && !stop_requested) {
        bool resizing = window.IsResizing();
        if (!resizing) {
            manager.Update();
            manager.Render();
        }
        bool last = !manager.IsRunning() || stop_requested ||
                    (options.frames > 0 && ++frame >= options.frames);
        if (last && !resizing && !options.screenshot.empty()) {
            // The frame just drawn, before the swap leaves the back
            // buffer undefined.
            shot_ok = window.SaveScreenshot(options.screenshot.c_str());
            captured = true;
        }
        if (!manager.IsRunning()) break;
        if (!resizing) {
            window.SwapRenderBuffers();
            timing.Shown();
        }
        if (last) break;
        // A timed launch reports the moment its first title frame was
        // shown on the system-wide monotonic clock, which its launcher
        // reads too.
        if (timed_to_title && !resizing && Pipwhirl::ShowsTitle(manager)) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            printf("first title frame at %.6f\n", double(now.tv_sec) + double(now.tv_nsec) * 1e-9);
            fflush(stdout);
            break;
        }
    }
    timing.Report();
    // A refused request to the display ended the game: a fault, said
    // already in its own line.
    if (KW::GetDisplayTrouble() == KW::DisplayTrouble_Error) return 1;
    // Closed or stopped between frames: the frame on screen cannot be
    // read back everywhere, so the same picture is drawn once more.
    if (!options.screenshot.empty() && !captured && !KW::GameWindow::DisplayLost()) {
        manager.Render();
        shot_ok = window.SaveScreenshot(options.screenshot.c_str());
    }
    return shot_ok ? 0 : Fail("cannot write the screenshot: " + options.screenshot);
}

}  // namespace

int main(int argc, char** argv) {
    // Set-up: options, directories, signals, the engine and the settings.
    Options options;
    int parsed = ParseCommandLine(argc, argv, options);
    if (parsed >= 0) return parsed;
    ApplyDirectories(options);
    // From here on a stop request is a clean exit, also while starting up.
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGHUP, RequestStop);

    Pipwhirl::InstallGameHooks();
    if (!KW::InitApp()) return Fail(std::string("cannot open a display: ") + SDL_GetError());

    KW::GameManager& manager = KW::GameManager::Access();
    KW::RegisterStates(manager);
    KW::Settings& settings = KW::Settings::Access();
    settings.Load();
    if (options.windowed) settings.Set("fullscreen", false);
    if (options.fullscreen) settings.Set("fullscreen", true);
    if (!ClaimStorage(manager)) {
        KW::GameManager::Destroy();
        KW::UnInitApp();
        return 1;
    }

    // The loop, in a window of its own.
    int status = 0;
    {
        KW::GameWindow window;
        KW::GameManagerLink link(manager);
        window.UseSettings(&settings);
        window.UseInput(&manager.GetInput());
        window.SetListener(&link);
        // The desktop options were read with the command line above.
        window.GetToolTypes(0, nullptr);
        if (window.Create(KW::application_name, 1024, 768, nullptr, settings.GetBool("fullscreen")))
            status = RunFrames(window, manager, options);
        else
            status = Fail(std::string("cannot open the game window: ") + SDL_GetError());
        manager.Exit(false);
        if (KW::GameWindow::DisplayLost()) {
            // Hack: with the display gone, closing the window or SDL would
            // wait forever for the server's answers. Everything is saved
            // (Exit waits for the writer), so the process ends here.
            fflush(nullptr);
            _exit(status);
        }
        manager.Sleep();
    }

    // Tear-down: the game manager and the engine, after the window.
    KW::GameManager::Destroy();
    KW::UnInitApp();
    return status;
}
