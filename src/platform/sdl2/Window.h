// KW::OS4Window: the game's window on SDL2 with its GL context.
//
// Creates the window and the render context, turns the window system's
// events into what the game manager and the input need, shows each frame and
// carries out full-screen requests. The name is the engine's own for its
// window class on every platform.
#pragma once

#include <cstdint>

#include "foundation/TString.h"

struct SDL_Window;
union SDL_Event;

namespace KW {

// Opens and closes the platform libraries (SDL's video, events and game
// controllers). InitApp fails when no display can be opened.
bool InitApp();
void UnInitApp();

class OS4Window {
public:
    OS4Window();
    ~OS4Window();

    // Reads the desktop options (NAME=value arguments) of the command line.
    void GetToolTypes(int argc, char** argv);
    // Opens the window with a GL context and hands its size to the game
    // manager. Returns false (with nothing left open) on failure.
    bool Create(const char* title, int width, int height, void* screen, bool fullscreen);
    void Destroy();

    // Handles every pending event; false once the window was closed.
    bool HandleEvents();
    void HandleEvent(const SDL_Event& event);
    // Shows the frame.
    void SwapRenderBuffers();
    bool IsResizing() const { return resize_in_progress; }
    bool IsOpen() const { return window != nullptr; }
    SDL_Window* GetSDLWindow() const { return window; }

private:
    void ApplySize();

    SDL_Window* window = nullptr;
    int inner_width = 0;
    int inner_height = 0;
    bool running = true;
    bool resize_in_progress = false;
    float square_pixel_adjust = 1.0f;
};

}  // namespace KW
