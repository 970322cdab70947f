// SPDX-License-Identifier: GPL-3.0-or-later
// KW::GameWindow: the game's window on SDL2 with its GL context.
//
// Creates the window and the render context, turns the window system's
// events into what the game manager and the input need (display size,
// special commands, touches, trigger input, typed characters, window
// geometry), shows each frame, paces the frames to the display, and switches
// between a window and full screen. The name is the engine's own for its
// window class on every platform.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "data/Settings.h"
#include "foundation/TString.h"
#include "foundation/Vector.h"
#include "input/Input.h"
#include "platform/sdl2/FramePacer.h"
#include "platform/window/Joystick.h"

namespace KW {

// Opens and closes the platform libraries (SDL's video, events and game
// controllers). InitApp fails when no display can be opened.
bool InitApp();
void UnInitApp();

// The size limits of the window, in window coordinates.
constexpr int kWindowMinSize = 128;
constexpr int kWindowMaxSize = 4096;

// A stored window rectangle made fit for the displays: the size limited to
// kWindowMinSize..kWindowMaxSize and to the display, the frame (the
// rectangle grown by the decorations: top, left, bottom, right) moved inside
// the usable area of the display it overlaps most. A rectangle on no display
// (one unplugged since) is centred on the first. With no display the size is
// still limited and the position kept.
SDL_Rect ClampWindowRect(const SDL_Rect& wanted, const SDL_Rect* displays, int displayCount,
                             const int borders[4]);

// "display_mode_id" of a full-screen mode: width << 16 | height. 0 stands for
// the desktop's own mode.
inline unsigned DisplayModeID(int width, int height) {
    return (unsigned(width) & 0xFFFFu) << 16 | (unsigned(height) & 0xFFFFu);
}

// What the window tells the game it drives. The program hands one to the
// window (GameManagerLink passes everything to the game manager).
class WindowListener {
public:
    virtual ~WindowListener() = default;
    // The drawable size in pixels and how to fit the design into it.
    virtual void DisplayChanged(int w, int h, float aspect, float value, float pixel_adjust) = 0;
    virtual void FullscreenChanged(bool fullscreen) = 0;
    // The window lost the input focus or was minimised.
    virtual void FocusLost() = 0;
    // The command the window's keys and the pads gave this round.
    virtual void CommandGiven(SpecialCommand command) = 0;
    virtual void ScreenshotFailed(const char* reason) = 0;
    // The window's place (left, top, right, bottom) kept between runs.
    virtual bool RestoreWindowSize(Vector4D<int>& rect, bool& maximized) = 0;
    virtual void StoreWindowSize(const Vector4D<int>& rect, bool maximized) = 0;
};

class GameWindow;
// The single window object (null when there is none).
extern GameWindow* current_window;

class GameWindow : private SettingsListener {
public:
    GameWindow();
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // The settings the window reads and writes (F11 and "fullscreen", the
    // mute keys, "show_fps", "display_mode_id"); the window listens to
    // "fullscreen" and switches after the next shown frame. Without a store
    // those keys and options do nothing. The store must outlive the window.
    void UseSettings(Settings* store);
    // The input the window's events go to and the listener it tells about
    // the display, the focus and the commands; the program hands both in
    // before Create and keeps them alive. Without them events only move
    // the window.
    void UseInput(Input* events_to) { input = events_to; }
    void SetListener(WindowListener* told) { listener = told; }

    // Reads the desktop options (NAME=value arguments) of the command line
    // and copies "SHOWFPS" into the setting "show_fps".
    void GetToolTypes(int argc, char** argv);

    // Opens the window with a GL context: full screen on the desktop's mode,
    // or a resizable window at its stored place and size (else centred at
    // width x height). Hands the drawable size to the game manager. Returns
    // false (with nothing left open) on failure. screen is not used here.
    bool Create(const char* title, int width, int height, void* screen, bool fullscreen);
    void Destroy();

    // Handles every pending event; false once the window was closed.
    bool HandleEvents();
    // One event; returns the special command found so far in this round.
    SpecialCommand HandleEvent(const SDL_Event& event, SpecialCommand current);

    // Shows the frame, takes a requested screenshot first, carries out a
    // pending full-screen request and paces the frames.
    void SwapRenderBuffers();
    // Switches between a window and full screen; true when the requested
    // mode is active. Full screen uses the setting "display_mode_id": 0 (or
    // a mode the display lacks) keeps the desktop's mode, else that mode is
    // set and the square-pixel adjustment keeps the picture undistorted.
    bool ChooseScreenMode(bool fullscreen);
    // Applies a new outer size; with move also places the window at x, y.
    void Resize(int x, int y, int w, int h, bool move);
    // A window with a stored geometry goes back there; otherwise the game
    // gets the size w x h.
    void RestoreWindowSize(int w, int h);
    // Moves the pointer to x, y in window coordinates, only while the window
    // has the focus (the player may be using another program).
    void WarpMouse(int x, int y);
    // Remembers the mode of the desktop the window is on.
    void UpdateScreenInfo();

    // One key: a raw key code pressed or released. Returns the special
    // command found so far. Key repeat never comes here.
    SpecialCommand HandleKeyEvent(int rawKey, bool pressed, SpecialCommand current);
    // Re-reports every held key as trigger input.
    void ReportHeldKeys();
    // One pointer event at x, y (window coordinates): phase 0 release, 3
    // press (button 1 left, 3 right), 4 move.
    void HandleMouseEvent(int x, int y, int phase, int button, bool leftHeld);

    // The full-screen modes of the window's display, as display mode ids,
    // largest first, without repeats. Returns the count.
    unsigned ListDisplayModes(unsigned* ids, unsigned maxCount) const;

    // Saves the frame drawn but not yet shown as PNG. The file name is used
    // as given.
    bool SaveScreenshot(const char* path);
    // F12: the next SwapRenderBuffers saves a screenshot into the storage
    // directory.
    void RequestScreenshot() { screenshot_requested = true; }
    const TString& LastScreenshot() const { return last_screenshot; }

    // Tests and benchmarks measure frames without the pacer.
    void SetFramePacing(bool on) { pacing = on; }

    bool IsResizing() const { return resize_in_progress; }
    // The connection to the display broke: nothing may be closed any more.
    static bool DisplayLost();
    bool IsOpen() const { return window != nullptr; }
    bool IsFullscreen() const { return fullscreen; }
    bool HasFocus() const { return has_focus; }
    bool IsKeyDown(int rawKey) const { return rawKey >= 0 && rawKey < 256 && key_down[rawKey]; }
    int InnerWidth() const { return inner_width; }
    int InnerHeight() const { return inner_height; }
    float SquarePixelAdjust() const { return square_pixel_adjust; }
    SDL_Window* GetSDLWindow() const { return window; }
    JoystickList& Joysticks() { return joysticks; }
    const FramePacer& Pacer() const { return pacer; }

private:
    void ApplySize();
    // Where no window manager carries out full screen, the window is put
    // over its display (or back where it was as a window) by the game.
    void PlaceIfUnmanaged();
    void StoreGeometry();
    void ClearKeys();
    void QueueTyped(const char* utf8);
    void StartPacing();
    void PaceFrame();
    float PixelScale() const;
    bool SetFullscreenMode(bool on);
    static SpecialCommand CommandOfKey(int rawKey);
    void ApplySetting(const Settings_Value& value) override;
    // Carries out the full-screen switch the setting asked for.
    void SwitchAsRequested();

    SDL_Window* window = nullptr;
    TString title;
    int outer_width = 0;
    int outer_height = 0;
    int inner_width = 0;
    int inner_height = 0;
    bool key_down[256] = {};
    bool running = true;
    bool fullscreen = false;
    // The mode "fullscreen" asked for and the window has not switched to
    // yet: -1 none, 0 windowed, 1 full screen.
    int fullscreen_request = -1;
    Settings* settings = nullptr;
    Input* input = nullptr;
    WindowListener* listener = nullptr;
    SDL_DisplayMode desktop_mode = {};
    float square_pixel_adjust = 1.0f;
    bool resize_in_progress = false;
    bool has_focus = false;
    int last_mouse_x = 0;
    int last_mouse_y = 0;
    SpecialCommand last_command = SpecialCommand_None;
    // The last typed text (an editing key as its control byte) until a key
    // is released: a held key types once per press.
    char last_typed[32] = {0};
    JoystickList joysticks;
    FramePacer pacer;
    bool pacing = true;
    bool vsync_on = false;
    bool screenshot_requested = false;
    TString last_screenshot;
};

}  // namespace KW
