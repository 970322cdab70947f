// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/window/DisplayWatch.h"

#include <SDL_syswm.h>

#include <cerrno>
#include <cstdio>

#include "foundation/Log.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace KW {

namespace {

volatile DisplayTrouble trouble = DisplayTrouble_None;

#if defined(SDL_VIDEO_DRIVER_X11)

// A refused request: said once, and the loop ends after this frame. SDL and
// our own code swap in handlers of their own around requests that may fail
// on purpose, so only real faults get here.
int OnXError(Display* display, XErrorEvent* event) {
    if (trouble == DisplayTrouble_None) {
        char text[128] = "";
        XGetErrorText(display, event->error_code, text, sizeof text);
        LogError("the display refused a request (%s, request %d); the game saves and ends", text,
                 int(event->request_code));
        trouble = DisplayTrouble_Error;
    }
    return 0;
}

// Called first when a connection breaks; Xlib then calls the exit handler.
int OnXConnectionLost(Display*) {
    if (trouble != DisplayTrouble_Lost)
        LogError("lost the connection to the display; the game saves and ends");
    trouble = DisplayTrouble_Lost;
    return 0;
}

// Returning (instead of Xlib's exit) leaves the connection marked dead:
// further requests on it fail quietly, and the frame loop ends.
void OnXConnectionLostExit(Display*, void*) { trouble = DisplayTrouble_Lost; }

#endif

}  // namespace

void WatchDisplay(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXConnectionLost);
    XSetIOErrorExitHandler(info.info.x11.display, OnXConnectionLostExit, nullptr);
#else
    (void)window;
#endif
}

DisplayTrouble GetDisplayTrouble() { return trouble; }

}  // namespace KW
