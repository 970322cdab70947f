// SPDX-License-Identifier: GPL-3.0-or-later
// Requests to the X server about an SDL window, as another program or a
// window manager makes them. Xlib stays in XRequests.cpp: its macros (None,
// Status, DisplayWidth, ...) must not reach the engine's headers.
#pragma once

struct SDL_Window;

namespace test {

// Each returns false when the window is not an X11 window.
bool XFocusWindow(SDL_Window* window);    // the window takes the input focus
bool XFocusNowhere(SDL_Window* window);   // no window has the input focus
bool XUnmap(SDL_Window* window);          // taken off the screen
bool XMap(SDL_Window* window);            // back on the screen

}  // namespace test
