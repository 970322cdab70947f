// SPDX-License-Identifier: GPL-3.0-or-later
// The connection to the display, watched.
//
// Xlib's answer to a protocol error or a lost connection is to print a few
// lines and exit() in the middle of whatever call noticed it, which would
// drop everything not yet saved. Instead the window notes the trouble, says
// so in one line, and ends the frame loop the way closing the window does,
// so the game saves on its way out. After a lost connection nothing may
// talk to the display any more (SDL would wait for answers forever): the
// program saves and leaves without closing the window.
#pragma once

#include <SDL.h>

namespace KW {

enum DisplayTrouble {
    DisplayTrouble_None = 0,
    // The server refused a request: the connection still works.
    DisplayTrouble_Error,
    // The connection is gone (the server ended, or closed it on us).
    DisplayTrouble_Lost,
};

// Starts watching the display of the window (X11 only; elsewhere nothing is
// needed or done). Safe to call for every window that is made.
void WatchDisplay(SDL_Window* window);
DisplayTrouble GetDisplayTrouble();

}  // namespace KW
