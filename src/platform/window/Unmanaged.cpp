// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/window/Unmanaged.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace KW {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

bool X11Of(SDL_Window* window, Display*& display, Window& xwindow) {
    if (!window) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    xwindow = info.info.x11.window;
    return display != nullptr && xwindow != 0;
}

// A window named in a property of a vanished window (a manager that has
// died leaves its check window behind) is an error, not a crash.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The values of a property of 32-bit items (longs in Xlib) of the given
// type; count is how many were read (at most max).
int ReadLongProperty(Display* display, Window w, Atom property, Atom type, long* out, int max) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int n = 0;
    if (XGetWindowProperty(display, w, property, 0, max, False, type, &actualType, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (actualType == type && format == 32)
            for (unsigned long i = 0; i < count && n < max; ++i) out[n++] = reinterpret_cast<long*>(data)[i];
        XFree(data);
    }
    return n;
}

}  // namespace

bool FullscreenUnmanaged(SDL_Window* window) {
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11Of(window, display, xwindow)) return false;
    Window root = DefaultRootWindow(display);
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);

    XSync(display, False);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(IgnoreXError);
    // A running manager names its check window on the root, and the check
    // window names itself; a stale root property points to nothing.
    long manager = 0, self = 0;
    bool running = ReadLongProperty(display, root, check, XA_WINDOW, &manager, 1) == 1 &&
                   ReadLongProperty(display, Window(manager), check, XA_WINDOW, &self, 1) == 1 && self == manager;
    bool handles = false;
    if (running) {
        long atoms[1024];
        int n = ReadLongProperty(display, root, supported, XA_ATOM, atoms, 1024);
        for (int i = 0; i < n && !handles; ++i) handles = Atom(atoms[i]) == fullscreen;
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return !handles;
}

bool PlaceUnmanagedWindow(SDL_Window* window, const SDL_Rect& rect) {
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11Of(window, display, xwindow) || rect.w <= 0 || rect.h <= 0) return false;
    XMoveResizeWindow(display, xwindow, rect.x, rect.y, unsigned(rect.w), unsigned(rect.h));
    XRaiseWindow(display, xwindow);
    XSync(display, False);
    return true;
}

#else

bool FullscreenUnmanaged(SDL_Window*) { return false; }
bool PlaceUnmanagedWindow(SDL_Window*, const SDL_Rect&) { return false; }

#endif

}  // namespace KW
