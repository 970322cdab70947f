// Program entry: opens the platform, builds the game manager, runs the frame
// loop, and saves everything on the way out.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <SDL.h>

#include "core/GameManager.h"
#include "core/GameHooks.h"
#include "core/Settings.h"
#include "game/GameSetup.h"
#include "platform/Options.h"
#include "platform/sdl2/Window.h"

namespace {

volatile std::sig_atomic_t g_stop_requested = 0;

// SIGINT and SIGTERM end the loop like closing the window does, so the
// settings and scores are saved.
void RequestStop(int) { g_stop_requested = 1; }

struct Options {
    long frames = 0;  // 0: run until closed
    std::vector<std::string> desktop;
};

// Returns -1 to go on, otherwise the exit code (after --help or a bad
// argument).
int ParseCommandLine(int argc, char** argv, Options& options) {
    CLI::App app{"Pipwhirl: keep the bird flying through an endless voxel world."};
    app.set_version_flag("--version", std::string("pipwhirl ") + PIPWHIRL_VERSION);
    app.add_option("--frames", options.frames, "Exit cleanly after N frames")->check(CLI::PositiveNumber);
    app.add_option("options", options.desktop,
                   "Desktop options as NAME=value (SHOWFPS=1, FORCE_POT=1, NO_MIPMAPPING=1, ...)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    for (const std::string& option : options.desktop) {
        if (!KW::ParseDesktopOptionArgument(option.c_str())) {
            fprintf(stderr, "pipwhirl: not a NAME=value option: %s\n", option.c_str());
            return 2;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int parsed = ParseCommandLine(argc, argv, options);
    if (parsed >= 0) return parsed;

    Pipwhirl::InstallGameHooks();
    if (!KW::InitApp()) {
        fprintf(stderr, "pipwhirl: cannot open a display: %s\n", SDL_GetError());
        return 1;
    }
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);

    KW::GameManager& manager = KW::GameManager::Access();
    KW::RegisterStates(manager);
    KW::Settings::Access().Load();

    int status = 0;
    {
        KW::OS4Window window;
        if (window.Create("Pipwhirl", 1024, 768, nullptr, KW::Settings::Access().GetBool("fullscreen"))) {
            long frame = 0;
            while (window.HandleEvents() && !g_stop_requested) {
                if (!window.IsResizing()) {
                    manager.Update();
                    manager.Render();
                }
                if (!manager.IsRunning()) break;
                if (!window.IsResizing()) window.SwapRenderBuffers();
                if (options.frames > 0 && ++frame >= options.frames) break;
            }
        } else {
            fprintf(stderr, "pipwhirl: cannot open the game window: %s\n", SDL_GetError());
            status = 1;
        }
        manager.Exit(false);
        manager.Sleep();
    }
    KW::GameManager::Destroy();
    KW::UnInitApp();
    return status;
}
