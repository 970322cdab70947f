/*
 * Starts SDL and owns the game's OpenGL window. InitApp must run first and UnInitApp last.
 * OS4Window::Create opens the window, gives it to RAL and to the alert code, and reports its
 * drawable size to GameManager. HandleEvents drains SDL's queue once a frame and tells the main
 * loop whether to go on. Destroy undoes Create, and the destructor calls it.
 */
#include "platform/sdl2/Window.h"

#include <SDL.h>

#include "core/GameManager.h"
#include "platform/Options.h"
#include "platform/System.h"
#include "render/RAL.h"

namespace KW {

bool InitApp() {
    // SDL installs no handlers of its own for SIGINT or SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    // Without a display SDL falls back to drivers that draw nowhere. A game
    // nobody can see has not started; only an explicit SDL_VIDEODRIVER
    // (tools, tests) may ask for them.
    const char* driver = SDL_GetCurrentVideoDriver();
    // Checks the driver SDL actually chose, after SDL_Init.
    bool invisible = driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
    if (invisible && !SDL_getenv("SDL_VIDEODRIVER")) {
        SDL_Quit();
        SDL_SetError("no display available");
        return false;
    }
    // Controllers are welcome but not required.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    return true;
}

void UnInitApp() { SDL_Quit(); }

OS4Window::OS4Window() = default;

OS4Window::~OS4Window() { Destroy(); }

void OS4Window::GetToolTypes(int argc, char** argv) {
    // argv[0] is skipped. Each argument shaped name=value becomes a desktop option; other
    // arguments are ignored.
    for (int i = 1; i < argc; ++i) ParseDesktopOptionArgument(argv[i]);
}

bool OS4Window::Create(const char* title, int width, int height, void*, bool fullscreen) {
    // A second Create keeps the existing window and returns true whatever its arguments.
    if (window) return true;
    RAL::SetContextAttributes();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!window) return false;
    // On failure the window is destroyed and window reset, so a later Create can try again.
    if (!RAL::InitRAL(window)) {
        SDL_DestroyWindow(window);
        window = nullptr;
        return false;
    }
    SetAlertParentWindow(window);
    RAL::NoteFullscreenState(fullscreen);
    running = true;
    // Runs after RAL has the window, so GameManager learns the drawable size before the first
    // frame.
    ApplySize();
    GameManager::Access().OnFullscreenChange(fullscreen);
    return true;
}

void OS4Window::Destroy() {
    if (!window) return;
    SetAlertParentWindow(nullptr);
    RAL::DestroyRAL();
    SDL_DestroyWindow(window);
    window = nullptr;
}

void OS4Window::ApplySize() {
    int w = 0, h = 0;
    // The drawable is in pixels; with SDL_WINDOW_ALLOW_HIGHDPI it can be larger than the window's
    // size in points.
    SDL_GL_GetDrawableSize(window, &w, &h);
    inner_width = w;
    inner_height = h;
    // A zero size, as for a minimised window, skips SetDisplay and keeps the last display.
    if (w > 0 && h > 0)
        GameManager::Access().SetDisplay(w, h, application_aspect_ratio, 1.0f, square_pixel_adjust);
}

void OS4Window::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            running = false;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) ApplySize();
            // Closing the window ends the loop just as SDL_QUIT does.
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
            break;
        default:
            break;
    }
}

bool OS4Window::HandleEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
    return running;
}

void OS4Window::SwapRenderBuffers() { RAL::SwapBuffers(); }

}  // namespace KW
