// SPDX-License-Identifier: GPL-3.0-or-later
// A hidden 1024 x 768 window with the render layer's GL context for the
// drawing benchmarks, set up once per program: vsync off (the renderer is
// measured, not the display), a y-down orthographic view of 1024 x 768
// units. Prints the GL renderer once.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>

#include "render/RAL.h"

namespace kwbench {

inline bool OpenGLWindow(const char* title) {
    static SDL_Window* window = nullptr;
    if (window) return true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    KW::RAL::SetContextAttributes();
    window = SDL_CreateWindow(title, 0, 0, 1024, 768, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    KW::RAL::VSync(false);
    if (!KW::RAL::InitRAL(window)) return false;
    fprintf(stderr, "renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    KW::application_width = 1024.0f;
    KW::application_height = 768.0f;
    KW::window_width = 1024;
    KW::window_height = 768;
    KW::BeginFrame(-1.0, false);
    KW::RAL::MatrixMode(KW::RAL::Matrix_Projection);
    KW::RAL::LoadIdentity();
    KW::RAL::Ortho(0, 1024, 768, 0, -1, 1);
    KW::RAL::MatrixMode(KW::RAL::Matrix_ModelView);
    KW::RAL::LoadIdentity();
    return true;
}

}  // namespace kwbench
