// SPDX-License-Identifier: GPL-3.0-or-later
// Full screen where no window manager carries it out.
//
// On X11, SDL asks the window manager for full screen (the EWMH state
// "_NET_WM_STATE_FULLSCREEN") and takes the window to be the size of the
// display from then on. Without a manager that understands the request (a
// bare X server, a kiosk, a minimal manager) nobody acts on it: the window
// keeps its old size and position while the game draws for the whole
// display, so only a corner of the picture is seen. There the game moves and
// sizes the window itself, which an unmanaged X server does at once.
#pragma once

#include <SDL.h>

namespace KW {

// Whether the window's full-screen requests go unanswered: an X11 window
// whose screen has no running EWMH window manager supporting full screen.
// False on other window systems and when the X connection cannot be read.
bool FullscreenUnmanaged(SDL_Window* window);

// Moves and sizes the X11 window to rect (screen coordinates) and raises it;
// waits until the server has done so. False on other window systems.
bool PlaceUnmanagedWindow(SDL_Window* window, const SDL_Rect& rect);

}  // namespace KW
