// SPDX-License-Identifier: GPL-3.0-or-later
// A hidden window with the render layer's GL context for the drawing
// benchmarks, set up once per program: vsync off (the renderer is measured,
// not the display), a y-down orthographic view of one unit a pixel. It opens
// at 1024 x 768; SizeGLWindow gives it another size (1920 x 1080 for the
// full-screen figures). Prints the GL renderer once.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>

#include "render/RAL.h"

namespace kwbench {

inline SDL_Window*& BenchWindow() {
    static SDL_Window* window = nullptr;
    return window;
}

// Sets the display globals and the frame's view to a drawable of w x h.
inline void UseWholeWindow(int w, int h) {
    KW::application_width = float(w);
    KW::application_height = float(h);
    KW::window_width = w;
    KW::window_height = h;
    KW::BeginFrame(-1.0, false);
    KW::RAL::MatrixMode(KW::RAL::Matrix_Projection);
    KW::RAL::LoadIdentity();
    KW::RAL::Ortho(0, float(w), float(h), 0, -1, 1);
    KW::RAL::MatrixMode(KW::RAL::Matrix_ModelView);
    KW::RAL::LoadIdentity();
}

inline bool OpenGLWindow(const char* title) {
    SDL_Window*& window = BenchWindow();
    if (window) return true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    KW::RAL::SetContextAttributes();
    window = SDL_CreateWindow(title, 0, 0, 1024, 768, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    KW::RAL::VSync(false);
    if (!KW::RAL::InitRAL(window)) return false;
    fprintf(stderr, "renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    UseWholeWindow(1024, 768);
    return true;
}

// Opens the window if need be and gives its drawable w x h pixels (the X
// server need not be as large: the window is never shown). False when the
// drawable did not take the size, found by clearing it and reading its far
// corner back.
inline bool SizeGLWindow(const char* title, int w, int h) {
    if (!OpenGLWindow(title)) return false;
    SDL_Window* window = BenchWindow();
    int now_w = 0, now_h = 0;
    SDL_GetWindowSize(window, &now_w, &now_h);
    if (now_w != w || now_h != h) {
        SDL_SetWindowSize(window, w, h);
        // The software renderer looks at the window's size again after a
        // swap.
        SDL_GL_SwapWindow(window);
    }
    UseWholeWindow(w, h);
    KW::RAL::ClearColor4f(1, 0, 0, 1);
    KW::RAL::Clear(KW::RAL::ClearBit_Color);
    unsigned char corner[3] = {};
    const bool sized = KW::RAL::ReadPixels(w - 1, h - 1, 1, 1, corner) && corner[0] == 255;
    KW::RAL::ClearColor4f(0, 0, 0, 0);
    return sized;
}

}  // namespace kwbench
