// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/window/Window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "data/Files.h"
#include "data/Settings.h"
#include "foundation/Hash.h"
#include "foundation/TextTruth.h"
#include "platform/Options.h"
#include "platform/System.h"
#include "platform/sdl2/RawKeys.h"
#include "platform/window/DisplayWatch.h"
#include "platform/window/Screenshot.h"
#include "platform/window/Unmanaged.h"
#include "render/RAL.h"

namespace KW {

GameWindow* current_window = nullptr;

bool InitApp() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    // Without a display SDL falls back to drivers that draw nowhere. A game
    // nobody can see has not started; only an explicit SDL_VIDEODRIVER
    // (tools, tests) may ask for them.
    const char* driver = SDL_GetCurrentVideoDriver();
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

// ---------------------------------------------------------------------------
// Geometry

SDL_Rect ClampWindowRect(const SDL_Rect& wanted, const SDL_Rect* displays, int displayCount,
                             const int borders[4]) {
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
    int top = borders ? borders[0] : 0, left = borders ? borders[1] : 0;
    int bottom = borders ? borders[2] : 0, right = borders ? borders[3] : 0;

    SDL_Rect r = wanted;
    r.w = clamp(r.w, kWindowMinSize, kWindowMaxSize);
    r.h = clamp(r.h, kWindowMinSize, kWindowMaxSize);
    if (!displays || displayCount <= 0) return r;

    // The display the window overlaps most; none at all means the display it
    // was on is gone.
    int best = -1;
    long bestArea = 0;
    SDL_Rect frame = {r.x - left, r.y - top, r.w + left + right, r.h + top + bottom};
    for (int i = 0; i < displayCount; ++i) {
        SDL_Rect overlap;
        if (SDL_IntersectRect(&frame, &displays[i], &overlap) == SDL_TRUE &&
            long(overlap.w) * overlap.h > bestArea) {
            bestArea = long(overlap.w) * overlap.h;
            best = i;
        }
    }
    const SDL_Rect& d = displays[best < 0 ? 0 : best];

    int maxW = d.w - left - right, maxH = d.h - top - bottom;
    if (r.w > maxW) r.w = maxW > kWindowMinSize ? maxW : kWindowMinSize;
    if (r.h > maxH) r.h = maxH > kWindowMinSize ? maxH : kWindowMinSize;
    if (best < 0) {
        r.x = d.x + (d.w - r.w) / 2;
        r.y = d.y + (d.h - r.h) / 2;
    }
    // Frame inside the usable area; where it cannot fit, its top-left
    // corner (title bar and close button) stays reachable.
    r.x = clamp(r.x, d.x + left, d.x + d.w - right - r.w);
    r.y = clamp(r.y, d.y + top, d.y + d.h - bottom - r.h);
    if (r.x < d.x + left) r.x = d.x + left;
    if (r.y < d.y + top) r.y = d.y + top;
    return r;
}

namespace {

int UsableDisplays(SDL_Rect* out, int max) {
    int count = SDL_GetNumVideoDisplays();
    int n = 0;
    for (int i = 0; i < count && n < max; ++i)
        if (SDL_GetDisplayUsableBounds(i, &out[n]) == 0 && out[n].w > 0 && out[n].h > 0) ++n;
    return n;
}

// A stored window rectangle made fit for the displays of now.
bool StoredWindowRect(WindowListener* listener, SDL_Rect& rect, bool& maximized, const int borders[4]) {
    Vector4D<int> stored;
    if (!listener || !listener->RestoreWindowSize(stored, maximized)) return false;
    SDL_Rect wanted = {stored.x, stored.y, stored.z - stored.x, stored.w - stored.y};
    SDL_Rect displays[16];
    rect = ClampWindowRect(wanted, displays, UsableDisplays(displays, 16), borders);
    return true;
}

// Characters of keys that type no text but edit it.
int EditingCharOfKey(int rawKey) {
    switch (rawKey) {
        case RawKey_Backspace: return 8;
        case RawKey_Tab: return 9;
        case RawKey_Return:
        case RawKey_Enter: return 13;
        case RawKey_Delete: return 127;
        default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

GameWindow::GameWindow() { current_window = this; }

GameWindow::~GameWindow() {
    UseSettings(nullptr);
    Destroy();
    joysticks.Clear();
    if (current_window == this) current_window = nullptr;
}

void GameWindow::UseSettings(Settings* store) {
    if (settings) settings->RemoveListener(this);
    settings = store;
    if (settings) settings->AddListener(this);
}

void GameWindow::ApplySetting(const Settings_Value& value) {
    if (value.hash != HashConst("fullscreen") || !window) return;
    int wanted = TextIsTrue(value.value.c_str()) ? 1 : 0;
    int shown = fullscreen_request >= 0 ? fullscreen_request : int(fullscreen);
    if (wanted != shown) fullscreen_request = wanted;
}

// After the frame is shown, so the switch never falls inside a frame.
void GameWindow::SwitchAsRequested() {
    if (fullscreen_request < 0) return;
    bool requested = fullscreen_request == 1;
    fullscreen_request = -1;
    bool ok = ChooseScreenMode(requested);
    // The request is cleared first, so the setting written back (the mode
    // the window ended up in) asks for no new switch.
    if (settings && (!ok || requested)) settings->Set("fullscreen", fullscreen);
    RAL::SetMousePointerMode(RAL::MousePointer_Reapply);
}

void GameWindow::GetToolTypes(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv && argv[i]) ParseDesktopOptionArgument(argv[i]);
    TString showFps = GetDesktopOption("SHOWFPS");
    if (settings) settings->Set("show_fps", showFps.Empty() ? "0" : showFps.c_str());
}

bool GameWindow::Create(const char* name, int width, int height, void*, bool wantFullscreen) {
    Destroy();
    title = name ? name : "";
    if (width <= 0) width = 1024;
    if (height <= 0) height = 768;

    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    bool maximized = false;
    SDL_Rect stored;
    bool restored = !wantFullscreen && StoredWindowRect(listener, stored, maximized, nullptr);
    if (restored) {
        x = stored.x;
        y = stored.y;
        width = stored.w;
        height = stored.h;
    }

    RAL::SetContextAttributes();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (wantFullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
    if (!window) return false;
    SDL_SetWindowMinimumSize(window, kWindowMinSize, kWindowMinSize);
    SDL_SetWindowMaximumSize(window, kWindowMaxSize, kWindowMaxSize);
    if (!RAL::InitRAL(window)) {
        SDL_DestroyWindow(window);
        window = nullptr;
        return false;
    }
    SetAlertParentWindow(window);
    WatchDisplay(window);
    fullscreen = wantFullscreen;
    if (fullscreen) PlaceIfUnmanaged();
    square_pixel_adjust = 1.0f;
    running = true;
    has_focus = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    ClearKeys();
    UpdateScreenInfo();
    if (maximized) SDL_MaximizeWindow(window);

    RAL::SetMousePointerMode(RAL::MousePointer_Reapply);
    RestoreWindowSize(width, height);
    if (listener) listener->FullscreenChanged(fullscreen);
    joysticks.RefreshList();
    StartPacing();
    return true;
}

bool GameWindow::DisplayLost() { return GetDisplayTrouble() == DisplayTrouble_Lost; }

void GameWindow::Destroy() {
    if (!window) return;
    if (GetDisplayTrouble() == DisplayTrouble_Lost) {
        // Every request would wait for an answer from a server that is
        // gone; the process ends without closing anything.
        window = nullptr;
        return;
    }
    SetAlertParentWindow(nullptr);
    RAL::DestroyRAL();
    SDL_DestroyWindow(window);
    window = nullptr;
    outer_width = outer_height = 0;
    inner_width = inner_height = 0;
    has_focus = false;
    ClearKeys();
}

void GameWindow::UpdateScreenInfo() {
    if (!window) return;
    int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) == 0) desktop_mode = mode;
}

// ---------------------------------------------------------------------------
// Size and geometry

float GameWindow::PixelScale() const {
    int w = 0, h = 0;
    if (window) SDL_GetWindowSize(window, &w, &h);
    return w > 0 && inner_width > 0 ? float(inner_width) / float(w) : 1.0f;
}

void GameWindow::ApplySize() {
    if (!window) return;
    SDL_GetWindowSize(window, &outer_width, &outer_height);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    inner_width = w;
    inner_height = h;
    if (w > 0 && h > 0)
        if (listener) listener->DisplayChanged(w, h, application_aspect_ratio, 1.0f, square_pixel_adjust);
}

void GameWindow::Resize(int x, int y, int w, int h, bool move) {
    if (!window) return;
    if (move) {
        SDL_SetWindowSize(window, w, h);
        SDL_SetWindowPosition(window, x, y);
    }
    int drawableW = 0, drawableH = 0;
    SDL_GL_GetDrawableSize(window, &drawableW, &drawableH);
    // The game hears of a size once; a move alone changes nothing for it.
    if (w == outer_width && h == outer_height && drawableW == inner_width && drawableH == inner_height) return;
    ApplySize();
}

void GameWindow::RestoreWindowSize(int w, int h) {
    SDL_Rect rect;
    bool maximized = false;
    if (window && !fullscreen && StoredWindowRect(listener, rect, maximized, nullptr)) {
        // Now the decorations are known, the title bar must fit as well.
        int borders[4] = {0, 0, 0, 0};
        if (SDL_GetWindowBordersSize(window, &borders[0], &borders[1], &borders[2], &borders[3]) == 0) {
            SDL_Rect displays[16];
            SDL_Rect wanted = rect;
            rect = ClampWindowRect(wanted, displays, UsableDisplays(displays, 16), borders);
        }
        if (!maximized) {
            Resize(rect.x, rect.y, rect.w, rect.h, true);
            return;
        }
    }
    (void)w;
    (void)h;
    ApplySize();
}

void GameWindow::StoreGeometry() {
    if (!window || fullscreen) return;
    Uint32 flags = SDL_GetWindowFlags(window);
    if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return;
    bool maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    Vector4D<int> rect;
    bool wasMaximized = false;
    // A maximised window keeps the place it had before, so un-maximising
    // after a restart brings it back there.
    if (!maximized || !(listener && listener->RestoreWindowSize(rect, wasMaximized))) {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window, &x, &y);
        SDL_GetWindowSize(window, &w, &h);
        if (w <= 0 || h <= 0) return;
        rect = {x, y, x + w, y + h};
    }
    if (listener) listener->StoreWindowSize(rect, maximized);
}

// ---------------------------------------------------------------------------
// Screen modes

unsigned GameWindow::ListDisplayModes(unsigned* ids, unsigned maxCount) const {
    int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (display < 0) display = 0;
    unsigned count = 0;
    int modes = SDL_GetNumDisplayModes(display);
    // SDL lists the modes largest first, each size once per refresh rate.
    for (int i = 0; i < modes && count < maxCount; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) continue;
        unsigned id = DisplayModeID(mode.w, mode.h);
        bool seen = false;
        for (unsigned j = 0; j < count && !seen; ++j) seen = ids[j] == id;
        if (!seen) ids[count++] = id;
    }
    return count;
}

bool GameWindow::SetFullscreenMode(bool on) {
    if (!on) {
        if (SDL_SetWindowFullscreen(window, 0) != 0) return false;
        square_pixel_adjust = 1.0f;
        return true;
    }
    UpdateScreenInfo();
    // 0, the desktop's own mode, without settings.
    unsigned wanted = settings ? unsigned(strtoul(settings->Get("display_mode_id").c_str(), nullptr, 10)) : 0;
    unsigned ids[128];
    unsigned count = ListDisplayModes(ids, 128);
    bool listed = false;
    for (unsigned i = 0; i < count && !listed; ++i) listed = wanted != 0 && ids[i] == wanted;

    if (listed) {
        SDL_DisplayMode want = {};
        want.w = int(wanted >> 16);
        want.h = int(wanted & 0xFFFFu);
        want.refresh_rate = desktop_mode.refresh_rate;
        SDL_DisplayMode mode;
        int display = SDL_GetWindowDisplayIndex(window);
        if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &want, &mode) &&
            SDL_SetWindowDisplayMode(window, &mode) == 0 &&
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0) {
            // A mode of another shape than the desktop fills the same
            // monitor: stretch the picture back so circles stay round.
            square_pixel_adjust = 1.0f;
            if (desktop_mode.h > 0 && mode.h > 0 && mode.w > 0) {
                float desktopShape = float(desktop_mode.w) / float(desktop_mode.h);
                float modeShape = float(mode.w) / float(mode.h);
                square_pixel_adjust = 1.0f / (desktopShape / modeShape);
            }
            return true;
        }
    }
    // The desktop's own mode: no mode switch at all.
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
    square_pixel_adjust = 1.0f;
    return true;
}

void GameWindow::PlaceIfUnmanaged() {
    if (!FullscreenUnmanaged(window)) return;
    SDL_Rect rect;
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) {
        int display = SDL_GetWindowDisplayIndex(window);
        if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &rect) != 0) return;
    } else {
        // SDL expects the manager to bring the window back and still takes
        // it for full size: the stored window, or the first run's default.
        bool maximized = false;
        if (!StoredWindowRect(listener, rect, maximized, nullptr)) {
            int display = SDL_GetWindowDisplayIndex(window);
            SDL_Rect bounds;
            if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0) return;
            rect = ClampWindowRect({bounds.x + (bounds.w - 1024) / 2, bounds.y + (bounds.h - 768) / 2, 1024, 768},
                                       &bounds, 1, nullptr);
        }
        SDL_SetWindowSize(window, rect.w, rect.h);
        SDL_SetWindowPosition(window, rect.x, rect.y);
    }
    PlaceUnmanagedWindow(window, rect);
}

bool GameWindow::ChooseScreenMode(bool wantFullscreen) {
    if (!window) return false;
    // Nothing to switch: in particular a window asked to be a window stays
    // as it is.
    if (wantFullscreen == fullscreen) return true;
    if (!fullscreen) StoreGeometry();

    bool ok = SetFullscreenMode(wantFullscreen);
    if (!ok && wantFullscreen) SetFullscreenMode(false);
    fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    PlaceIfUnmanaged();
    // SDL keeps the GL context through the switch: nothing needs waking,
    // only the size changed.
    ApplySize();
    if (listener) listener->FullscreenChanged(fullscreen);
    StartPacing();
    return ok && fullscreen == wantFullscreen;
}

// ---------------------------------------------------------------------------
// Events

void GameWindow::ClearKeys() {
    for (bool& down : key_down) down = false;
    last_command = SpecialCommand_None;
    last_typed[0] = 0;
}

// Typed text reaches the keyboard model only while a layout edits a text,
// and a held key types once per press.
void GameWindow::QueueTyped(const char* utf8) {
    if (!IsKeyboardActive() || !utf8[0] || strcmp(utf8, last_typed) == 0) return;
    snprintf(last_typed, sizeof(last_typed), "%s", utf8);
    // Editing keys arrive as one control byte, which typed text never holds.
    unsigned char first = (unsigned char)utf8[0];
    if (utf8[1] == 0 && (first < ' ' || first == 127)) SetTypedCharacter(first);
    else QueueTypedText(utf8);
}

SpecialCommand GameWindow::CommandOfKey(int rawKey) {
    switch (rawKey) {
        case RawKey_Space:
        case RawKey_Enter:
        case RawKey_Return: return SpecialCommand_Confirm;
        case RawKey_Escape: return SpecialCommand_Back;
        case RawKey_Up: return SpecialCommand_Up;
        case RawKey_Down: return SpecialCommand_Down;
        case RawKey_Right: return SpecialCommand_Right;
        case RawKey_Left: return SpecialCommand_Left;
        case RawKey_Help:
        case RawKey_Pause: return SpecialCommand_Pause;
        case RawKey_WheelUp: return SpecialCommand_Down;
        case RawKey_WheelDown: return SpecialCommand_Up;
        default: return SpecialCommand_None;
    }
}

SpecialCommand GameWindow::HandleKeyEvent(int rawKey, bool pressed, SpecialCommand current) {
    if (rawKey < 0 || rawKey > 255) return current;
    if (!pressed) {
        key_down[rawKey] = false;
        last_command = SpecialCommand_None;
        last_typed[0] = 0;
        return current;
    }

    key_down[rawKey] = true;
    SpecialCommand command = current;
    if (current == SpecialCommand_None) {
        SpecialCommand keyCommand = CommandOfKey(rawKey);
        // While a text is edited, Space types a blank instead of confirming.
        if (rawKey == RawKey_Space && IsKeyboardActive()) keyCommand = SpecialCommand_None;
        bool wheel = rawKey == RawKey_WheelUp || rawKey == RawKey_WheelDown;
        if (keyCommand != last_command || wheel) command = keyCommand;
        last_command = keyCommand;
    }
    if (rawKey == RawKey_F11 && settings) settings->Set("fullscreen", !(fullscreen_request >= 0 ? fullscreen_request == 1 : fullscreen));
    if (rawKey == RawKey_F12) RequestScreenshot();

    if (!input) return command;
    InputTriggerMappingInfo mapping;
    if (input->IsConfiguring()) {
        // The key becomes the binding; holding it must not report it again.
        key_down[rawKey] = false;
        mapping = InputTriggerMappingInfo::Key((unsigned char)rawKey);
    } else {
        mapping.code[0] = uint32_t(rawKey);
        for (int i = 0; i < 3; ++i) mapping.code[i + 1] = InputTriggerMappingInfo::kKeyboard[i];
    }
    input->QueueTriggerInput(mapping);

    // Keys that edit text without typing it; typed text arrives as
    // SDL_TEXTINPUT.
    if (int c = EditingCharOfKey(rawKey)) {
        const char editing[2] = {char(c), 0};
        QueueTyped(editing);
    }
    return command;
}

void GameWindow::ReportHeldKeys() {
    if (!input) return;
    for (int code = 0; code < 256; ++code) {
        if (!key_down[code]) continue;
        InputTriggerMappingInfo mapping;
        mapping.code[0] = uint32_t(code);
        for (int i = 0; i < 3; ++i) mapping.code[i + 1] = InputTriggerMappingInfo::kKeyboard[i];
        input->QueueTriggerInput(mapping);
    }
}

void GameWindow::WarpMouse(int x, int y) {
    if (!window || !has_focus) return;
    SDL_WarpMouseInWindow(window, x, y);
}

void GameWindow::HandleMouseEvent(int x, int y, int phase, int button, bool leftHeld) {
    // Touches are in drawable pixels, which differ from window coordinates
    // on high-density displays.
    float scale = PixelScale();
    TouchInput touch;
    touch.time = -1.0;
    if (phase == TouchPhase_Released || phase == TouchPhase_Pressed) {
        if (button == SDL_BUTTON_LEFT) touch.id = 1;
        else if (button == SDL_BUTTON_RIGHT) touch.id = 2;
        else return;
        touch.x = float(x) * scale;
        touch.y = float(y) * scale;
        touch.phase = phase;
        if (input) input->QueueTouchInput(touch);
        return;
    }
    if (phase != TouchPhase_Dragged) return;

    if (RAL::GetMousePointerMode() == RAL::MousePointer_Relative) {
        if (x == last_mouse_x && y == last_mouse_y) return;
        touch.x = float(x - last_mouse_x) * scale;
        touch.y = float(y - last_mouse_y) * scale;
        touch.phase = TouchPhase_Relative;
        touch.id = -1;
        if (input) input->QueueTouchInput(touch);
        if (has_focus && window) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            WarpMouse(w / 2, h / 2);
            last_mouse_x = w / 2;
            last_mouse_y = h / 2;
        } else {
            last_mouse_x = x;
            last_mouse_y = y;
        }
        return;
    }
    last_mouse_x = x;
    last_mouse_y = y;
    if (leftHeld) {
        touch.x = float(x) * scale;
        touch.y = float(y) * scale;
        touch.phase = TouchPhase_Dragged;
        touch.id = 1;
        if (input) input->QueueTouchInput(touch);
    }
}

SpecialCommand GameWindow::HandleEvent(const SDL_Event& event, SpecialCommand current) {
    switch (event.type) {
        case SDL_QUIT:
            running = false;
            break;
        case SDL_WINDOWEVENT:
            if (window && event.window.windowID != SDL_GetWindowID(window)) break;
            switch (event.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    resize_in_progress = false;
                    Resize(0, 0, event.window.data1, event.window.data2, false);
                    StoreGeometry();
                    break;
                case SDL_WINDOWEVENT_MOVED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_RESTORED:
                    resize_in_progress = false;
                    StoreGeometry();
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    has_focus = true;
                    RAL::SetMousePointerMode(RAL::MousePointer_Reapply);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // Keys released in another program never report their
                    // release here: forget them all.
                    has_focus = false;
                    ClearKeys();
                    if (listener) listener->FocusLost();
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    // Out of sight (minimised, or unmapped where no window
                    // manager minimises): a game must not go on unseen.
                    if (listener) listener->FocusLost();
                    break;
                case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                    UpdateScreenInfo();
                    StartPacing();
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    running = false;
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Auto-repeat is no new press.
            if (event.key.repeat) break;
            // M (the key marked M, whatever the layout) mutes and unmutes
            // everywhere, except while a text is typed or a key is bound.
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_m &&
                !(event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) && !IsKeyboardActive() &&
                !(input && input->IsConfiguring()))
                if (settings) settings->ToggleMute();
            current = HandleKeyEvent(RawKeyFromScancode(int(event.key.keysym.scancode)),
                                     event.type == SDL_KEYDOWN, current);
            break;
        case SDL_TEXTINPUT:
            QueueTyped(event.text.text);
            break;
        case SDL_MOUSEWHEEL: {
            int y = event.wheel.y;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
            if (y == 0) break;
            // The wheel has no release of its own: a notch is a press and a
            // release, so no key stays held.
            int code = y > 0 ? RawKey_WheelUp : RawKey_WheelDown;
            current = HandleKeyEvent(code, true, current);
            HandleKeyEvent(code, false, current);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            HandleMouseEvent(event.button.x, event.button.y,
                             event.type == SDL_MOUSEBUTTONDOWN ? TouchPhase_Pressed : TouchPhase_Released,
                             event.button.button, false);
            break;
        case SDL_MOUSEMOTION:
            HandleMouseEvent(event.motion.x, event.motion.y, TouchPhase_Dragged, 0,
                             (event.motion.state & SDL_BUTTON_LMASK) != 0);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            // A pad's M: the right stick pressed in, a button nothing else
            // uses (the others fly, confirm, go back and pause).
            if (event.cbutton.button == SDL_CONTROLLER_BUTTON_RIGHTSTICK &&
                !(input && input->IsConfiguring()))
                if (settings) settings->ToggleMute();
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            joysticks.RefreshList();
            break;
        default:
            break;
    }
    return current;
}

bool GameWindow::HandleEvents() {
    running = true;
    SetTypedCharacter(0);
    if (!window) return false;
    // Text input (and an input method with it) runs only while a layout
    // edits a text; otherwise every key goes straight to the game.
    bool typing = IsKeyboardActive();
    if (typing != (SDL_IsTextInputActive() == SDL_TRUE)) {
        if (typing) SDL_StartTextInput();
        else SDL_StopTextInput();
    }
    SpecialCommand current = SpecialCommand_None;
    SDL_Event event;
    while (SDL_PollEvent(&event)) current = HandleEvent(event, current);

    if (input) current = joysticks.Update(*input, current);
    if (listener) listener->CommandGiven(current);
    ReportHeldKeys();
    // Trouble with the display ends the game as closing the window does.
    if (GetDisplayTrouble() != DisplayTrouble_None) running = false;
    return running;
}

// ---------------------------------------------------------------------------
// Frames

bool GameWindow::SaveScreenshot(const char* path) {
    if (!window) return false;
    return SaveFrameAsPNG(path, PathID_AsIs);
}

void GameWindow::StartPacing() {
    if (!window) return;
    // Ask for vsync; a driver that refuses leaves the pacer sleeping.
    RAL::VSync(true);
    vsync_on = SDL_GL_GetSwapInterval() != 0;
    SDL_DisplayMode mode;
    int rate = SDL_GetWindowDisplayMode(window, &mode) == 0 ? mode.refresh_rate : 0;
    if (rate <= 0) rate = desktop_mode.refresh_rate;
    pacer.Start(GetTimeSinceBoot(), rate, vsync_on);
}

void GameWindow::PaceFrame() {
    Uint32 flags = SDL_GetWindowFlags(window);
    bool visible = !(flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));
    double wait = pacer.FrameShown(GetTimeSinceBoot(), visible);
    if (vsync_on && !pacer.VSyncTrusted()) {
        // The swap does not wait for the display; the pacer sleeps instead
        // and two clocks must not fight over the frames.
        RAL::VSync(false);
        vsync_on = false;
    }
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

void GameWindow::SwapRenderBuffers() {
    if (!window) return;
    if (screenshot_requested) {
        screenshot_requested = false;
        TString name = NewScreenshotName();
        TString path(PathBuilder::Access().BuildCPath(name.c_str(), PathID_Storage));
        if (SaveFrameAsPNG(path.c_str(), PathID_AsIs)) {
            last_screenshot = path;
        } else {
            TString reason;
            reason.Printf("cannot save the screenshot %s: %s", path.c_str(),
                          *LastFileError() ? LastFileError() : "the picture could not be read");
            if (listener) listener->ScreenshotFailed(reason.c_str());
        }
    }
    RAL::SwapBuffers();

    SwitchAsRequested();
    if (pacing) PaceFrame();
}

}  // namespace KW
