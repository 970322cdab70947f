// SPDX-License-Identifier: GPL-3.0-or-later
// GameWindow on a real SDL window with a GL context (Mesa under Xvfb). Input
// is driven by synthetic SDL events pushed into SDL's own queue, so they
// take the same path as the player's; what reaches KW::Input is checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "XRequests.h"
#include "core/GameManager.h"
#include "core/StateProbe.h"
#include "data/Paths.h"
#include "data/Settings.h"
#include "data/TempDir.h"
#include "input/Input.h"
#include "layout/Layout.h"
#include "layout/LayoutAnimation.h"
#include "layout/LayoutFromXML.h"
#include "platform/Options.h"
#include "platform/PngRead.h"
#include "platform/sdl2/RawKeys.h"
#include "platform/window/GameManagerLink.h"
#include "platform/window/Joystick.h"
#include "platform/window/Window.h"
#include "render/RAL.h"

using namespace KW;

namespace {

using WindowTestFrame = std::function<void()>;

// Every program of this file writes into one scratch storage directory.
TempDir* test_storage = nullptr;

class StorageEnvironment : public testing::Environment {
public:
    void SetUp() override {
        test_storage = new TempDir;
        setenv("PIPWHIRL_STORAGE_DIR", test_storage->path.c_str(), 1);
        PathBuilder::Access().SetPrefix(PathID_Persistent, test_storage->path.c_str());
        PathBuilder::Access().SetPrefix(PathID_Storage, test_storage->path.c_str());
        // Questions never wait for a click.
        setenv("PIPWHIRL_ALERT_ANSWER", "no", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
    }
    void TearDown() override {
        delete test_storage;
        test_storage = nullptr;
    }
};
const testing::Environment* const storage_environment = testing::AddGlobalTestEnvironment(new StorageEnvironment);

struct Rgb {
    int r, g, b;
};

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        GameManager::Destroy();
        Settings::Access().Defaults();
        manager = &GameManager::Access();
        manager->SetFixedFrameTime(1.0 / 60.0);
        ASSERT_TRUE(InitApp()) << SDL_GetError();
        window = new GameWindow;
        link = new GameManagerLink(*manager);
        window->UseSettings(&Settings::Access());
        window->UseInput(&manager->GetInput());
        window->SetListener(link);
        window->SetFramePacing(false);
        ASSERT_TRUE(window->Create("window test", 640, 480, nullptr, false)) << SDL_GetError();
        // Start-up events (shown, exposed, focus) are out of the way.
        for (int i = 0; i < 5; ++i) window->HandleEvents();
        Focus(true);
        ShowKeyboard(0);
        RAL::SetMousePointerMode(RAL::MousePointer_Shown);
    }

    void TearDown() override {
        delete window;
        window = nullptr;
        delete link;
        link = nullptr;
        GameManager::Destroy();
        Settings::Access().Defaults();
        UnInitApp();
    }

    Input& input() { return manager->GetInput(); }
    Uint32 WindowID() const { return SDL_GetWindowID(window->GetSDLWindow()); }

    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    void Key(SDL_Scancode scancode, bool down, bool repeat = false) {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = WindowID();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        Push(e);
    }
    void WindowEvent(Uint8 what, int data1 = 0, int data2 = 0) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = WindowID();
        e.window.event = what;
        e.window.data1 = data1;
        e.window.data2 = data2;
        Push(e);
    }
    void Focus(bool gained) {
        WindowEvent(gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
        window->HandleEvents();
    }
    void Button(Uint8 button, bool down, int x, int y) {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = WindowID();
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        Push(e);
    }
    void Motion(int x, int y, Uint32 buttons) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = WindowID();
        e.motion.x = x;
        e.motion.y = y;
        e.motion.state = buttons;
        Push(e);
    }
    void Wheel(int y) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = WindowID();
        e.wheel.y = y;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        Push(e);
    }
    void Text(const char* utf8) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = WindowID();
        snprintf(e.text.text, sizeof(e.text.text), "%s", utf8);
        Push(e);
    }

    // One frame as the program runs it: events, then the game's update.
    bool Frame() {
        bool open = window->HandleEvents();
        manager->Update();
        return open;
    }

    unsigned BindKey(int rawKey, bool singleShot) {
        unsigned id = input().GetInputTriggerByID(0) ? 1 : 0;
        while (input().GetInputTriggerByID(id)) ++id;
        InputTrigger* trigger = new InputTrigger(id, "", "", 0, singleShot);
        trigger->mapping = InputTriggerMappingInfo::Key((unsigned char)rawKey);
        input().RegisterInputTrigger(trigger);
        return id;
    }

    // Fills the frame: the upper half red, the lower half green.
    void DrawHalves() {
        int w = window->InnerWidth(), h = window->InnerHeight();
        RAL::Viewport(0, 0, w, h);
        RAL::DisableRenderFlag(RAL::RenderFlag_ScissorTest);
        RAL::ApplyCurrentStates();
        RAL::ClearColor4f(1, 0, 0, 1);
        RAL::Clear(1);
        RAL::EnableRenderFlag(RAL::RenderFlag_ScissorTest);
        RAL::ApplyCurrentStates();
        RAL::ScissorScreen(0, 0, w, h / 2);  // GL counts rows from the bottom
        RAL::ClearColor4f(0, 1, 0, 1);
        RAL::Clear(1);
        RAL::DisableRenderFlag(RAL::RenderFlag_ScissorTest);
        RAL::ApplyCurrentStates();
    }

    void ExpectHalves(const std::string& path) {
        SCOPED_TRACE(path);
        int w = 0, h = 0;
        std::vector<unsigned char> rgb;
        ASSERT_TRUE(test::ReadPNG(path, w, h, rgb)) << path;
        EXPECT_EQ(w, window->InnerWidth());
        EXPECT_EQ(h, window->InnerHeight());
        auto at = [&](int x, int y) {
            const unsigned char* p = &rgb[(size_t(y) * w + x) * 3];
            return Rgb{p[0], p[1], p[2]};
        };
        for (int y : {0, h / 2 - 1}) {
            Rgb c = at(w / 2, y);
            EXPECT_TRUE(c.r == 255 && c.g == 0 && c.b == 0) << "row " << y << ": " << c.r << "," << c.g << "," << c.b;
        }
        for (int y : {h / 2 + 1, h - 1}) {
            Rgb c = at(w - 1, y);
            EXPECT_TRUE(c.r == 0 && c.g == 255 && c.b == 0) << "row " << y << ": " << c.r << "," << c.g << "," << c.b;
        }
    }

    GameManager* manager = nullptr;
    GameManagerLink* link = nullptr;
    GameWindow* window = nullptr;
};

// ---------------------------------------------------------------------------
// Keys and commands

TEST_F(WindowTest, HeldReturnConfirmsOnceAndRepeatsNeverPressAgain) {
    Key(SDL_SCANCODE_RETURN, true);
    Frame();
    EXPECT_EQ(input().GetSpecialCommand(), SpecialCommand_Confirm);
    Key(SDL_SCANCODE_RETURN, true, true);  // auto-repeat
    Frame();
    EXPECT_EQ(input().GetSpecialCommand(), SpecialCommand_None);
    EXPECT_TRUE(window->IsKeyDown(RawKey_Return));

    // Another key pressed and released meanwhile; Return's repeats still do
    // not confirm a second time.
    Key(SDL_SCANCODE_UP, true);
    Frame();
    EXPECT_EQ(input().GetSpecialCommand(), SpecialCommand_Up);
    Key(SDL_SCANCODE_UP, false);
    Frame();
    Key(SDL_SCANCODE_RETURN, true, true);
    Frame();
    EXPECT_EQ(input().GetSpecialCommand(), SpecialCommand_None);

    Key(SDL_SCANCODE_RETURN, false);
    Frame();
    Key(SDL_SCANCODE_RETURN, true);
    Frame();
    EXPECT_EQ(input().GetSpecialCommand(), SpecialCommand_Confirm);
}

TEST_F(WindowTest, CommandKeys) {
    struct Case {
        SDL_Scancode key;
        SpecialCommand command;
    } cases[] = {
        {SDL_SCANCODE_SPACE, SpecialCommand_Confirm}, {SDL_SCANCODE_KP_ENTER, SpecialCommand_Confirm},
        {SDL_SCANCODE_ESCAPE, SpecialCommand_Back},   {SDL_SCANCODE_UP, SpecialCommand_Up},
        {SDL_SCANCODE_DOWN, SpecialCommand_Down},     {SDL_SCANCODE_LEFT, SpecialCommand_Left},
        {SDL_SCANCODE_RIGHT, SpecialCommand_Right},   {SDL_SCANCODE_PAUSE, SpecialCommand_Pause},
        {SDL_SCANCODE_A, SpecialCommand_None},
    };
    for (const Case& c : cases) {
        Key(c.key, true);
        Frame();
        EXPECT_EQ(input().GetSpecialCommand(), c.command) << SDL_GetScancodeName(c.key);
        Key(c.key, false);
        Frame();
    }
}

TEST_F(WindowTest, HeldKeysDriveTriggersUntilReleaseOrFocusLoss) {
    unsigned held = BindKey(0x20, false);  // A
    unsigned once = BindKey(0x20, true);
    Key(SDL_SCANCODE_A, true);
    Frame();
    EXPECT_TRUE(input().IsTriggered(held));
    EXPECT_TRUE(input().IsTriggered(once));
    Frame();
    EXPECT_TRUE(input().IsTriggered(held));
    EXPECT_FALSE(input().IsTriggered(once));  // a one-shot fires once per press

    // The release happens in another program: the window forgets the key.
    WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Frame();
    Frame();
    EXPECT_FALSE(window->IsKeyDown(0x20));
    EXPECT_FALSE(input().IsTriggered(held));
}

TEST_F(WindowTest, ConfiguringBindsTheKeyByName) {
    unsigned id = BindKey(0x20, false);
    input().ConfigureTrigger(id);
    // A whole frame without input readies the binding.
    Frame();
    Frame();
    Key(SDL_SCANCODE_F12, true);
    Frame();
    EXPECT_FALSE(input().IsConfiguring());
    const InputTriggerMappingInfo& mapping = input().GetInputTriggerByID(id)->mapping;
    EXPECT_EQ(mapping.code[0], unsigned(RawKey_F12));
    EXPECT_EQ(mapping.code[1], InputTriggerMappingInfo::kKeyboard[0]);
    EXPECT_STREQ(mapping.text, "Key 6F");
    // Held during configuration, the key is not reported again.
    EXPECT_FALSE(window->IsKeyDown(RawKey_F12));
    Key(SDL_SCANCODE_F12, false);
    Frame();
}

TEST_F(WindowTest, WheelNotchesAreAPressAndARelease) {
    Wheel(1);
    Frame();
    EXPECT_EQ(input().GetSpecialCommand(), SpecialCommand_Down);
    EXPECT_FALSE(window->IsKeyDown(RawKey_WheelUp));
    Frame();
    Wheel(-2);
    Frame();
    EXPECT_EQ(input().GetSpecialCommand(), SpecialCommand_Up);
    EXPECT_FALSE(window->IsKeyDown(RawKey_WheelDown));
}

TEST_F(WindowTest, TypedTextReachesTheKeyboardAsUtf8) {
    TString text;
    ShowKeyboard(1);
    SetKeyboardText(TString(""));
    struct Case {
        const char* utf8;
        int last;  // the key GetKeyboardState reports
        const char* text;
    } cases[] = {
        {"J", 'J', "J"},
        {"\xC3\xBC", 0xFC, "J\xC3\xBC"},                // ü
        {"rgen", 'n', "J\xC3\xBCrgen"},                   // several characters in one event
        {"\xE2\x82\xAC", 0x20AC, "J\xC3\xBCrgen\xE2\x82\xAC"},  // € lies outside Latin-1
        {"\xF0\x9F\x90\xA6", 0x1F426, "J\xC3\xBCrgen\xE2\x82\xAC\xF0\x9F\x90\xA6"},  // a bird
        {"\xC3", 0, "J\xC3\xBCrgen\xE2\x82\xAC\xF0\x9F\x90\xA6"},  // half a character types nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        Text(c.utf8);
        window->HandleEvents();
        EXPECT_EQ(GetKeyboardState(text), c.last);
        EXPECT_STREQ(text.c_str(), c.text);
        Key(SDL_SCANCODE_A, false);  // a release lets the same text come again
        window->HandleEvents();
    }
    // Backspace types no text but removes whole characters: the bird, then €.
    for (const char* left : {"J\xC3\xBCrgen\xE2\x82\xAC", "J\xC3\xBCrgen"}) {
        Key(SDL_SCANCODE_BACKSPACE, true);
        window->HandleEvents();
        EXPECT_EQ(GetKeyboardState(text), 8);
        EXPECT_STREQ(text.c_str(), left);
        Key(SDL_SCANCODE_BACKSPACE, false);
        window->HandleEvents();
    }

    // While a text is edited Space types a blank and confirms nothing;
    // Return both ends the text and confirms.
    Key(SDL_SCANCODE_SPACE, true);
    Text(" ");
    window->HandleEvents();
    EXPECT_EQ(input().GetSpecialCommand(), SpecialCommand_None);
    EXPECT_EQ(GetKeyboardState(text), ' ');
    Key(SDL_SCANCODE_SPACE, false);
    Key(SDL_SCANCODE_RETURN, true);
    window->HandleEvents();
    EXPECT_EQ(input().GetSpecialCommand(), SpecialCommand_Confirm);
    EXPECT_EQ(GetKeyboardState(text), 13);
    Key(SDL_SCANCODE_RETURN, false);
    window->HandleEvents();

    // Without an active keyboard nothing is typed and Space confirms.
    ShowKeyboard(0);
    Text("x");
    Key(SDL_SCANCODE_SPACE, true);
    window->HandleEvents();
    EXPECT_EQ(GetKeyboardState(text), 0);
    EXPECT_EQ(input().GetSpecialCommand(), SpecialCommand_Confirm);
    Key(SDL_SCANCODE_SPACE, false);
    window->HandleEvents();
}

TEST_F(WindowTest, HeldCharacterIsTypedOncePerPress) {
    TString text;
    ShowKeyboard(1);
    Text("q");
    window->HandleEvents();
    EXPECT_EQ(GetKeyboardState(text), 'q');
    Text("q");  // the window system's repeat
    window->HandleEvents();
    EXPECT_EQ(GetKeyboardState(text), 0);
    Key(SDL_SCANCODE_Q, false);
    Text("q");
    window->HandleEvents();
    EXPECT_EQ(GetKeyboardState(text), 'q');
}

// ---------------------------------------------------------------------------
// Pointer

TEST_F(WindowTest, LeftDragGivesPressDragRelease) {
    Motion(10, 10, 0);  // moving without a button: nothing
    window->HandleEvents();
    EXPECT_EQ(input().GetByID(1), nullptr);

    Button(SDL_BUTTON_LEFT, true, 100, 50);
    window->HandleEvents();
    const TouchHandler* touch = input().GetByID(1);
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->last_phase, TouchPhase_Pressed);
    EXPECT_TRUE(touch->active);

    Motion(120, 60, SDL_BUTTON_LMASK);
    window->HandleEvents();
    EXPECT_EQ(touch->last_phase, TouchPhase_Dragged);
    EXPECT_GT(touch->latest[TouchPhase_Dragged].x, touch->latest[TouchPhase_Pressed].x);

    Button(SDL_BUTTON_LEFT, false, 120, 60);
    window->HandleEvents();
    EXPECT_EQ(touch->last_phase, TouchPhase_Released);
    EXPECT_FALSE(touch->active);

    Button(SDL_BUTTON_RIGHT, true, 5, 5);
    Button(SDL_BUTTON_MIDDLE, true, 5, 5);
    window->HandleEvents();
    ASSERT_NE(input().GetByID(2), nullptr);
    EXPECT_EQ(input().GetByID(2)->last_phase, TouchPhase_Pressed);
    EXPECT_EQ(input().GetByID(3), nullptr);
}

TEST_F(WindowTest, RelativeMotionReportsDeltasAndWarpsOnlyWithFocus) {
    RAL::SetMousePointerMode(RAL::MousePointer_Relative);
    int w = 0, h = 0;
    SDL_GetWindowSize(window->GetSDLWindow(), &w, &h);
    int cx = w / 2, cy = h / 2;

    // With the focus the pointer goes back to the centre after each move:
    // the next delta counts from there.
    Motion(cx, cy, 0);
    window->HandleEvents();
    Motion(cx + 10, cy - 4, 0);
    window->HandleEvents();
    const TouchHandler* relative = input().GetByID(-1);
    ASSERT_NE(relative, nullptr);
    EXPECT_EQ(relative->last_phase, TouchPhase_Relative);
    EXPECT_NEAR(relative->latest[TouchPhase_Relative].x, 10 * 0.002f, 1e-5);
    EXPECT_NEAR(relative->latest[TouchPhase_Relative].y, -4 * 0.002f, 1e-5);
    Motion(cx + 3, cy, 0);
    window->HandleEvents();
    EXPECT_NEAR(relative->latest[TouchPhase_Relative].x, 3 * 0.002f, 1e-5);

    // Without the focus the pointer is left where the player put it.
    Focus(false);
    Motion(cx + 50, cy + 50, 0);
    window->HandleEvents();
    Motion(cx + 55, cy + 50, 0);
    window->HandleEvents();
    EXPECT_NEAR(relative->latest[TouchPhase_Relative].x, 5 * 0.002f, 1e-5);
    EXPECT_NEAR(relative->latest[TouchPhase_Relative].y, 0, 1e-5);
    RAL::SetMousePointerMode(RAL::MousePointer_Shown);
}

// ---------------------------------------------------------------------------
// Window, screen modes, geometry

TEST_F(WindowTest, ClosingEndsTheLoop) {
    EXPECT_TRUE(Frame());
    WindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_FALSE(Frame());
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    Push(quit);
    EXPECT_FALSE(window->HandleEvents());
}

TEST_F(WindowTest, CreateHandsTheDrawableSizeToTheGame) {
    EXPECT_EQ(window->InnerWidth(), 640);
    EXPECT_EQ(window->InnerHeight(), 480);
    EXPECT_EQ(window_width, 640);
    EXPECT_EQ(window_height, 480);
    EXPECT_EQ(manager->DisplayWidth(), 640);
    EXPECT_EQ(current_window, window);
}

TEST_F(WindowTest, ShowFpsFollowsTheDesktopOption) {
    SetDesktopOption("SHOWFPS", "1");
    window->GetToolTypes(0, nullptr);
    EXPECT_TRUE(Settings::Access().GetBool("show_fps"));
    ClearDesktopOptions();
    window->GetToolTypes(0, nullptr);
    EXPECT_FALSE(Settings::Access().GetBool("show_fps"));
}

TEST_F(WindowTest, WindowedStaysWindowedWithoutAnySwitch) {
    void* context = RAL::glContext;
    EXPECT_TRUE(window->ChooseScreenMode(false));
    EXPECT_EQ(RAL::glContext, context);
    EXPECT_EQ(manager->SleepPhase(), 0);
    EXPECT_FALSE(window->IsFullscreen());
}

TEST_F(WindowTest, F11TogglesFullScreenAndBackWithoutACommand) {
    Key(SDL_SCANCODE_F11, true);
    Frame();
    EXPECT_EQ(input().GetSpecialCommand(), SpecialCommand_None);
    EXPECT_STREQ(Settings::Access().Get("fullscreen").c_str(), "1");
    window->SwapRenderBuffers();
    EXPECT_TRUE(window->IsFullscreen());
    EXPECT_NE(RAL::glContext, nullptr);
    // The setting written back did not ask for a second switch.
    window->SwapRenderBuffers();
    EXPECT_TRUE(window->IsFullscreen());

    Key(SDL_SCANCODE_F11, false);
    Key(SDL_SCANCODE_F11, true);
    Frame();
    EXPECT_STREQ(Settings::Access().Get("fullscreen").c_str(), "0");
    window->SwapRenderBuffers();
    EXPECT_FALSE(window->IsFullscreen());

    // Pressed twice before the frame is shown: the second press takes the
    // first back, and nothing switches.
    for (int press = 0; press < 2; ++press) {
        Key(SDL_SCANCODE_F11, true);
        Frame();
        Key(SDL_SCANCODE_F11, false);
    }
    EXPECT_STREQ(Settings::Access().Get("fullscreen").c_str(), "0");
    window->SwapRenderBuffers();
    EXPECT_FALSE(window->IsFullscreen());
}

// The test's X server runs no window manager, so nobody acts on SDL's
// full-screen request: the game places the window itself. A frame drawn
// after the switch fills the whole display (a window left at its old size
// would leave the upper rows unwritten), and back in a window the size SDL
// and the game know is the window's again.
TEST_F(WindowTest, FullScreenCoversTheDisplayWithoutAWindowManager) {
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    std::string shot = *test_storage / "full.png";
    auto expectCovered = [&] {
        EXPECT_EQ(window->InnerWidth(), bounds.w);
        EXPECT_EQ(window->InnerHeight(), bounds.h);
        // The GL drawable follows the X window from the next swap on.
        window->SwapRenderBuffers();
        DrawHalves();
        ASSERT_TRUE(window->SaveScreenshot(shot.c_str()));
        ExpectHalves(shot);
    };
    {
        SCOPED_TRACE("switched with F11's request");
        ASSERT_TRUE(window->ChooseScreenMode(true));
        expectCovered();
    }
    ASSERT_TRUE(window->ChooseScreenMode(false));
    int w = 0, h = 0;
    SDL_GetWindowSize(window->GetSDLWindow(), &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(window->InnerWidth(), 640);
    EXPECT_EQ(manager->DisplayWidth(), 640);
    {
        SCOPED_TRACE("created full screen");
        ASSERT_TRUE(window->Create("window test", 640, 480, nullptr, true));
        expectCovered();
    }
}

TEST_F(WindowTest, GeometryIsStoredAndRestoredOnTheDisplay) {
    SDL_Window* sdl = window->GetSDLWindow();
    SDL_SetWindowSize(sdl, 400, 300);
    SDL_SetWindowPosition(sdl, 70, 90);
    // The window system confirms asynchronously.
    Settings& settings = Settings::Access();
    for (int i = 0; i < 200 && settings.Get("window_right").Equals("470") == false; ++i) {
        window->HandleEvents();
        SDL_Delay(5);
    }
    ASSERT_STREQ(settings.Get("window_left").c_str(), "70");
    ASSERT_STREQ(settings.Get("window_top").c_str(), "90");
    ASSERT_STREQ(settings.Get("window_right").c_str(), "470");
    ASSERT_STREQ(settings.Get("window_bottom").c_str(), "390");
    EXPECT_FALSE(settings.GetBool("window_maximized"));

    ASSERT_TRUE(window->Create("window test", 640, 480, nullptr, false));
    sdl = window->GetSDLWindow();
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(x, 70);
    EXPECT_EQ(y, 90);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(window_width, 400);

    // A place that is no longer on any display comes back on it, and sizes
    // beyond the limits are limited.
    settings.Set("window_left", 20000);
    settings.Set("window_top", 20000);
    settings.Set("window_right", 20000 + 5000);
    settings.Set("window_bottom", 20000 + 50);
    ASSERT_TRUE(window->Create("window test", 640, 480, nullptr, false));
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &bounds), 0);
    SDL_GetWindowPosition(window->GetSDLWindow(), &x, &y);
    SDL_GetWindowSize(window->GetSDLWindow(), &w, &h);
    EXPECT_EQ(h, kWindowMinSize);
    EXPECT_LE(w, bounds.w);
    EXPECT_GE(x, bounds.x);
    EXPECT_GE(y, bounds.y);
    EXPECT_LE(x + w, bounds.x + bounds.w);
    EXPECT_LE(y + h, bounds.y + bounds.h);
}

TEST_F(WindowTest, FullScreenModeFromTheSetting) {
    unsigned ids[64];
    ASSERT_GE(window->ListDisplayModes(ids, 64), 1u);
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);

    // A listed mode is set; the picture is corrected for its shape.
    int w = int(ids[0] >> 16), h = int(ids[0] & 0xFFFF);
    Settings::Access().Set("display_mode_id", ids[0]);
    ASSERT_TRUE(window->ChooseScreenMode(true));
    EXPECT_TRUE(window->IsFullscreen());
    float expected = 1.0f / ((float(desktop.w) / float(desktop.h)) / (float(w) / float(h)));
    EXPECT_FLOAT_EQ(window->SquarePixelAdjust(), expected);
    EXPECT_FLOAT_EQ(square_pixel_adjust, expected);
    ASSERT_TRUE(window->ChooseScreenMode(false));
    EXPECT_FLOAT_EQ(window->SquarePixelAdjust(), 1.0f);

    // A mode the display does not have: the desktop's own, undistorted.
    Settings::Access().Set("display_mode_id", DisplayModeID(123, 45));
    ASSERT_TRUE(window->ChooseScreenMode(true));
    EXPECT_TRUE(window->IsFullscreen());
    EXPECT_FLOAT_EQ(window->SquarePixelAdjust(), 1.0f);
    ASSERT_TRUE(window->ChooseScreenMode(false));
    EXPECT_FALSE(window->IsFullscreen());
}

TEST_F(WindowTest, DisplayModesAreListedOnceEach) {
    unsigned ids[64];
    unsigned n = window->ListDisplayModes(ids, 64);
    ASSERT_GE(n, 1u);
    for (unsigned i = 0; i < n; ++i) {
        EXPECT_GT(ids[i] >> 16, 0u);
        EXPECT_GT(ids[i] & 0xFFFF, 0u);
        for (unsigned j = i + 1; j < n; ++j) EXPECT_NE(ids[i], ids[j]);
    }
}

// ---------------------------------------------------------------------------
// Screenshots

TEST_F(WindowTest, ScreenshotsShowTheFrameTheRightWayUp) {
    DrawHalves();
    std::string back = *test_storage / "back.png";
    ASSERT_TRUE(window->SaveScreenshot(back.c_str()));
    ExpectHalves(back);

    // F12: saved into the storage directory with the next swap.
    Key(SDL_SCANCODE_F12, true);
    window->HandleEvents();
    window->SwapRenderBuffers();
    ASSERT_FALSE(window->LastScreenshot().Empty());
    EXPECT_EQ(std::string(window->LastScreenshot().c_str()).rfind(test_storage->path, 0), 0u);
    ExpectHalves(window->LastScreenshot().c_str());

    EXPECT_FALSE(window->SaveScreenshot((*test_storage / "no/such/dir.png").c_str()));
}

// ---------------------------------------------------------------------------
// Focus, mute and failed screenshots

int AttachVirtualPad(const char* name);

// Frames until the condition holds; false after far longer than any machine
// needs (SDL itself waits a fifth of a second before it reports a lost
// focus, in case the focus comes straight back).
template <typename Condition>
bool FramesUntil(WindowTestFrame frame, Condition condition) {
    for (int i = 0; i < 3000 && !condition(); ++i) {
        frame();
        if (!condition()) SDL_Delay(5);
    }
    return condition();
}

// Focus and visibility as the X server reports them: the current state
// hears when the window loses the input focus and when it is taken off the
// screen (what minimising does to it), and of nothing else.
TEST_F(WindowTest, LosingTheFocusOrTheScreenTellsTheGame) {
    test::Journal journal;
    manager->RegisterState(new test::ProbeState(1, &journal));
    Frame();
    SDL_Window* sdl = window->GetSDLWindow();
    auto frame = [this] { Frame(); };
    auto lost = [&journal] { return journal.Count("1:focus lost"); };

    // SDL reports a focus change only after a fifth of a second, in case
    // it comes straight back: wait for the window to have it.
    ASSERT_TRUE(test::XFocusWindow(sdl));
    ASSERT_TRUE(FramesUntil(frame, [this] { return window->HasFocus(); }));
    EXPECT_EQ(lost(), 0) << "gaining the focus is no loss";

    ASSERT_TRUE(test::XFocusNowhere(sdl));
    EXPECT_TRUE(FramesUntil(frame, [&] { return lost() > 0; }));
    EXPECT_FALSE(window->HasFocus());

    // Unmapped by another client: SDL reports it hidden and minimised at
    // once; either tells the game.
    int before = lost();
    ASSERT_TRUE(test::XUnmap(sdl));
    EXPECT_TRUE(FramesUntil(frame, [&] { return lost() > before; }));

    // A window manager's minimise arrives as its own event.
    before = lost();
    WindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    Frame();
    EXPECT_EQ(lost(), before + 1);

    // Back on screen: nothing is resumed for the player.
    before = lost();
    ASSERT_TRUE(test::XMap(sdl));
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(lost(), before);
    EXPECT_EQ(journal.Count("1:enter"), 1);
}

// M mutes and unmutes wherever the player is, once per press; it types an
// 'm' while a text is edited and leaves Ctrl+M alone. On a pad the right
// stick pressed in does the same.
TEST_F(WindowTest, MKeyAndTheRightStickMuteAndUnmute) {
    Settings& settings = Settings::Access();
    auto press = [this](SDL_Scancode key, Uint16 mod) {
        for (bool down : {true, false}) {
            SDL_Event e;
            SDL_zero(e);
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = WindowID();
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = key;
            e.key.keysym.sym = SDL_GetKeyFromScancode(key);
            e.key.keysym.mod = mod;
            Push(e);
            Frame();
        }
    };
    ASSERT_FALSE(settings.IsMuted());
    press(SDL_SCANCODE_M, KMOD_NONE);
    EXPECT_TRUE(settings.IsMuted());
    EXPECT_EQ(settings.Get("mute"), "1");
    Key(SDL_SCANCODE_M, true);
    Key(SDL_SCANCODE_M, true, true);  // held: auto-repeat is no new press
    Frame();
    Key(SDL_SCANCODE_M, false);
    Frame();
    EXPECT_FALSE(settings.IsMuted());

    press(SDL_SCANCODE_M, KMOD_LCTRL);
    EXPECT_FALSE(settings.IsMuted());
    ShowKeyboard(1);
    window->HandleEvents();
    press(SDL_SCANCODE_M, KMOD_NONE);
    EXPECT_FALSE(settings.IsMuted()) << "typing a name with an m in it";
    ShowKeyboard(0);

    int device = AttachVirtualPad("Test pad");
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device);
    Frame();
    SDL_Joystick* pad = SDL_JoystickFromInstanceID(instance);
    ASSERT_NE(pad, nullptr);
    for (bool muted : {true, false}) {
        ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK, 1), 0);
        Frame();
        Frame();  // held: still one toggle
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0);
        Frame();
        EXPECT_EQ(settings.IsMuted(), muted);
    }
    SDL_JoystickDetachVirtual(device);
    Frame();
}

TEST_F(WindowTest, ScreenshotThatCannotBeWrittenIsSaid) {
    std::string blocker = *test_storage / "not-a-directory";
    test_storage->Write("not-a-directory", "");
    PathBuilder::Access().SetPrefix(PathID_Storage, (blocker + "/storage").c_str());
    testing::internal::CaptureStderr();
    DrawHalves();
    Key(SDL_SCANCODE_F12, true);
    window->HandleEvents();
    window->SwapRenderBuffers();
    std::string said = testing::internal::GetCapturedStderr();
    PathBuilder::Access().SetPrefix(PathID_Storage, test_storage->path.c_str());
    EXPECT_TRUE(window->LastScreenshot().Empty());
    EXPECT_NE(said.find("cannot save the screenshot " + blocker + "/storage/screenshot-"), std::string::npos) << said;
    EXPECT_NE(said.find("Not a directory"), std::string::npos) << said;
    EXPECT_EQ(manager->NoticeShown(), "notice_screenshot_failed");
}

// ---------------------------------------------------------------------------
// Game controllers

// A virtual game controller with every axis and button; its device index,
// negative when SDL cannot make one. SDL ignores pads while another window
// has the keyboard focus; without a window manager the test window may never
// get it.
int AttachVirtualPad(const char* name) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

TEST_F(WindowTest, VirtualControllerDrivesCommandsAndTriggers) {
    int device = AttachVirtualPad("Test pad");
    ASSERT_GE(device, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(device));
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device);

    InputTrigger* flap = new InputTrigger(7, "", "", 0, false);
    flap->mapping.code[0] = 5;  // "Btn. 1"
    flap->mapping.code[2] = 1;  // port 1
    input().RegisterInputTrigger(flap);

    Frame();  // the device-added event opens it
    ASSERT_EQ(window->Joysticks().Count(), 1u);
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(instance);
    ASSERT_NE(joystick, nullptr);

    ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1), 0);
    Frame();
    EXPECT_EQ(input().GetSpecialCommand(), SpecialCommand_Confirm);
    EXPECT_TRUE(input().IsTriggered(7));

    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 0);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768), 0);
    Frame();
    EXPECT_EQ(input().GetSpecialCommand(), SpecialCommand_Up);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 0);
    Frame();
    Frame();
    EXPECT_FALSE(input().IsTriggered(7));

    SDL_JoystickDetachVirtual(device);
    Frame();
    EXPECT_EQ(window->Joysticks().Count(), 0u);
}

// ---------------------------------------------------------------------------
// Menus by keyboard and game pad

// A menu of two buttons and a name field, driven only by keys and then only
// by a pad: every action (move, click, type, cancel) reaches the layout
// through the window, the game manager and the input.
TEST_F(WindowTest, MenuIsFullyUsableByKeyboardAndPad) {
    TString text(R"(<layout_file><coords value="0,0,480,320"/>
        <item id="play"><size value="100,40"/><position value="240,100"/><alpha value="1"/></item>
        <item id="options"><size value="100,40"/><position value="240,160"/><alpha value="1"/></item>
        <item id="name"><size value="100,40"/><position value="240,220"/><alpha value="1"/><text value="$username"/></item>
        <item id="back"><size value="60,30"/><position value="40,290"/><alpha value="1"/></item>
        <animation id="main">
          <item value="play"><on_click id="play_click" value="+1"/><key value="0"/></item>
          <item value="options"><on_click id="options_click" value="+1"/><key value="0"/></item>
          <item value="name"><editable value="12"/><key value="0"/></item>
          <item value="back"><special_command value="cancel"/><on_click id="back_click" value="+1"/><key value="0"/></item>
        </animation></layout_file>)");
    Layout menu(nullptr, nullptr, nullptr);
    ASSERT_TRUE(LayoutFromXML::LoadFromString(&menu, text, true));
    menu.SetInstantInput(true);
    auto frame = [&] {
        Frame();
        menu.Update(1.0f / 60, &input());
        menu.Render();
        input().EndFrame();
    };
    auto key = [&](SDL_Scancode scancode) {
        Key(scancode, true);
        frame();
        Key(scancode, false);
        frame();
    };
    auto focused = [&] {
        Layout_AnimationItem* item = menu.CurrentAnimation()->focused_item;
        return std::string(item ? (item == menu.CurrentAnimation()->GetAnimationItemByName("play")      ? "play"
                                   : item == menu.CurrentAnimation()->GetAnimationItemByName("options") ? "options"
                                   : item == menu.CurrentAnimation()->GetAnimationItemByName("name")    ? "name"
                                   : item == menu.CurrentAnimation()->GetAnimationItemByName("back")    ? "back"
                                                                                                         : "other")
                                : "none");
    };
    auto count = [&](const char* name) { return atoi(menu.GetVariable(name).c_str()); };
    frame();
    EXPECT_EQ(focused(), "play");

    // Keyboard alone.
    key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), "options");
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(count("options_click"), 1);
    key(SDL_SCANCODE_UP);
    key(SDL_SCANCODE_SPACE);
    EXPECT_EQ(count("play_click"), 1);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), "name");
    ASSERT_TRUE(menu.IsEditing()) << "a field reached with the keys takes typing at once";
    Text("Zo\xC3\xAB");
    frame();
    key(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(menu.IsEditing());
    EXPECT_EQ(menu.GetVariable("username"), "Zo\xC3\xAB");
    EXPECT_EQ(focused(), "back") << "Return goes on to what lies below the field";
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(count("back_click"), 1);

    // Game pad alone.
    int device = AttachVirtualPad("Menu pad");
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device);
    frame();
    SDL_Joystick* pad = SDL_JoystickFromInstanceID(instance);
    ASSERT_NE(pad, nullptr);
    auto button = [&](SDL_GameControllerButton b) {
        SDL_JoystickSetVirtualButton(pad, b, 1);
        frame();
        SDL_JoystickSetVirtualButton(pad, b, 0);
        frame();
    };
    for (int up = 0; up < 3; ++up) button(SDL_CONTROLLER_BUTTON_DPAD_UP);
    EXPECT_EQ(focused(), "play");
    button(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(count("play_click"), 2);
    button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(focused(), "options");
    button(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(count("options_click"), 2);
    button(SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_EQ(count("back_click"), 2);
    SDL_JoystickDetachVirtual(device);
    frame();
}

}  // namespace
