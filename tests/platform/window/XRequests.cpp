// SPDX-License-Identifier: GPL-3.0-or-later
#include "XRequests.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace test {

namespace {

// Runs request on the window's own connection and waits until the server
// has handled it.
template <typename Request>
bool OnX(SDL_Window* window, Request request) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo reads the version field to decide which layout of the info union it
    // fills, so it must be set before the call.
    SDL_VERSION(&info.version);
    // Under Wayland or any other window system nothing is sent and the caller gets false.
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
    request(info.info.x11.display, info.info.x11.window);
    // XSync with False discards no events and waits until the server has processed the request, so
    // the effect is in place when the helper returns.
    XSync(info.info.x11.display, False);
    return true;
}

}  // namespace

bool XFocusWindow(SDL_Window* window) {
    return OnX(window, [](Display* d, ::Window w) { XSetInputFocus(d, w, RevertToParent, CurrentTime); });
}
bool XFocusNowhere(SDL_Window* window) {
    // The window argument is unused: focus goes to None, so no window holds it.
    return OnX(window, [](Display* d, ::Window) { XSetInputFocus(d, None, RevertToNone, CurrentTime); });
}
bool XUnmap(SDL_Window* window) {
    return OnX(window, [](Display* d, ::Window w) { XUnmapWindow(d, w); });
}
bool XMap(SDL_Window* window) {
    return OnX(window, [](Display* d, ::Window w) { XMapWindow(d, w); });
}

}  // namespace test
