// SPDX-License-Identifier: GPL-3.0-or-later
// Window-layer logic that needs no display: the raw-key table, the window
// rectangle made fit for the displays, and PNG writing.
#include <gtest/gtest.h>


#include <cstdlib>
#include <string>
#include <vector>

#include "data/Paths.h"
#include "data/TempDir.h"
#include "input/Input.h"
#include "platform/PngRead.h"
#include "platform/sdl2/RawKeys.h"
#include "platform/window/Screenshot.h"
#include "platform/window/Window.h"
#include "render/Image.h"

using namespace KW;

namespace {

// Each listed SDL scancode must map to a raw code whose description matches the given text
// exactly. Both Ctrl keys are expected to read "Ctrl", while F12 and Home expect generic "Key"
// descriptions instead of their own names.
TEST(RawKeys, ScancodesMapToTheNamedRawCodes) {
    struct Case {
        SDL_Scancode scancode;
        const char* name;
    } cases[] = {
        {SDL_SCANCODE_GRAVE, "~"},          {SDL_SCANCODE_1, "1"},
        {SDL_SCANCODE_0, "0"},              {SDL_SCANCODE_Q, "Q"},
        {SDL_SCANCODE_P, "P"},              {SDL_SCANCODE_A, "A"},
        {SDL_SCANCODE_L, "L"},              {SDL_SCANCODE_Z, "Z"},
        {SDL_SCANCODE_M, "M"},              {SDL_SCANCODE_SLASH, "/"},
        {SDL_SCANCODE_SPACE, "Space"},      {SDL_SCANCODE_BACKSPACE, "Backspace"},
        {SDL_SCANCODE_TAB, "Tab"},          {SDL_SCANCODE_ESCAPE, "Esc"},
        {SDL_SCANCODE_DELETE, "Del"},       {SDL_SCANCODE_F11, "F11"},
        {SDL_SCANCODE_UP, "Cursor Up"},     {SDL_SCANCODE_DOWN, "Cursor Down"},
        {SDL_SCANCODE_LEFT, "Cursor Left"}, {SDL_SCANCODE_RIGHT, "Cursor Right"},
        {SDL_SCANCODE_F1, "F1"},            {SDL_SCANCODE_F10, "F10"},
        {SDL_SCANCODE_KP_0, "Num. 0"},      {SDL_SCANCODE_KP_5, "Num. 5"},
        {SDL_SCANCODE_KP_9, "Num. 9"},      {SDL_SCANCODE_KP_PERIOD, "Num. ."},
        {SDL_SCANCODE_KP_MINUS, "Num. -"},  {SDL_SCANCODE_KP_PLUS, "Num. +"},
        {SDL_SCANCODE_KP_DIVIDE, "Num. /"}, {SDL_SCANCODE_KP_MULTIPLY, "Num. *"},
        {SDL_SCANCODE_LSHIFT, "Left Shift"}, {SDL_SCANCODE_RSHIFT, "Right Shift"},
        {SDL_SCANCODE_LCTRL, "Ctrl"},       {SDL_SCANCODE_RCTRL, "Ctrl"},
        {SDL_SCANCODE_LALT, "Left Alt"},    {SDL_SCANCODE_RALT, "Right Alt"},
        {SDL_SCANCODE_CAPSLOCK, "Caps Lock"}, {SDL_SCANCODE_PAUSE, "Pause"},
        {SDL_SCANCODE_F12, "Key 6F"},       {SDL_SCANCODE_HOME, "Key 70"},
    };
    for (const Case& c : cases) {
        int raw = RawKeyFromScancode(c.scancode);
        // A key without a code stops the loop here, before its value is cast to unsigned char for
        // the description lookup. The scancode's SDL name labels the failure.
        ASSERT_GE(raw, 0) << SDL_GetScancodeName(c.scancode);
        EXPECT_STREQ(GetKeyDescription((unsigned char)raw), c.name) << SDL_GetScancodeName(c.scancode);
    }
    // The window's command table knows these two by code.
    EXPECT_EQ(RawKeyFromScancode(SDL_SCANCODE_RETURN), 0x44);
    // Keypad Enter gets its own code, so the command table can tell it apart from Return.
    EXPECT_EQ(RawKeyFromScancode(SDL_SCANCODE_KP_ENTER), 0x43);
}

// Scancodes outside the table map to RawKey_None. Within the table, raw codes must stay out of the
// ranges reserved for the wheel and the mouse buttons.
TEST(RawKeys, UnknownScancodesHaveNoCodeAndNoCodeIsShared) {
    EXPECT_EQ(RawKeyFromScancode(SDL_SCANCODE_UNKNOWN), RawKey_None);
    EXPECT_EQ(RawKeyFromScancode(SDL_SCANCODE_F13), RawKey_None);
    EXPECT_EQ(RawKeyFromScancode(SDL_SCANCODE_AUDIOPLAY), RawKey_None);
    // Out-of-range input on both sides must be rejected rather than used as an index: -5 lies
    // below the table, and SDL_NUM_SCANCODES is one past its last entry.
    EXPECT_EQ(RawKeyFromScancode(-5), RawKey_None);
    EXPECT_EQ(RawKeyFromScancode(SDL_NUM_SCANCODES), RawKey_None);

    // Two physical keys share a code only where the classic board had one
    // key for both.
    std::vector<int> owners(128, -1);
    // owners records, for each raw code, the last scancode seen with it, so a second hit on the
    // same code marks a shared code.
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
        int raw = RawKeyFromScancode(s);
        if (raw == RawKey_None) continue;
        // Keeping every code below 0x7A also keeps each index inside the 128-entry owners vector.
        ASSERT_LT(raw, 0x7A) << "codes from 0x7A are the wheel's";
        ASSERT_NE(raw, 0x68) << "mouse button codes";
        if (owners[raw] >= 0) {
            // Only these four codes may be shared. Any other repeat is reported with the SDL names
            // of both scancodes.
            bool allowed = raw == 0x63 || raw == 0x44 || raw == 0x3C || raw == 0x5A;
            EXPECT_TRUE(allowed) << SDL_GetScancodeName(SDL_Scancode(owners[raw])) << " and "
                                 << SDL_GetScancodeName(SDL_Scancode(s));
        }
        owners[raw] = s;
    }
}

TEST(WindowRect, ClampedToLimitsAndDisplays) {
    // The single display is 1920 by 1050, the usable area left under a panel. The second layout
    // places a 1280-wide display to the right of a 1920-wide one.
    const SDL_Rect one[] = {{0, 0, 1920, 1050}};  // usable area under a panel
    const SDL_Rect two[] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    // The first entry, 30, is the top border. In the title-bar case it pushes y from 0 to 30.
    const int frame[4] = {30, 2, 2, 2};  // title bar on top
    struct Case {
        const char* what;
        SDL_Rect wanted;
        const SDL_Rect* displays;
        int count;
        const int* borders;
        SDL_Rect expected;
    } cases[] = {
        {"fits", {100, 80, 1024, 768}, one, 1, nullptr, {100, 80, 1024, 768}},
        {"too small", {100, 80, 20, 10}, one, 1, nullptr, {100, 80, 128, 128}},
        {"larger than the display", {0, 0, 5000, 3000}, one, 1, nullptr, {0, 0, 1920, 1050}},
        {"above the limit without displays", {7, 9, 5000, 3000}, nullptr, 0, nullptr, {7, 9, 4096, 3000}},
        {"off the right edge", {1800, 500, 400, 300}, one, 1, nullptr, {1520, 500, 400, 300}},
        {"above the top", {100, -200, 400, 300}, one, 1, nullptr, {100, 0, 400, 300}},
        {"title bar kept on screen", {100, 0, 400, 300}, one, 1, frame, {100, 30, 400, 300}},
        {"on the second display", {2000, 100, 800, 600}, two, 2, nullptr, {2000, 100, 800, 600}},
        {"mostly on the second", {1800, 100, 800, 600}, two, 2, nullptr, {1920, 100, 800, 600}},
        {"display unplugged: centred on the first", {4000, 100, 800, 600}, two, 2, nullptr,
         {560, 240, 800, 600}},
    };
    // Worked cases: a 20x10 window grows to the 128x128 minimum. Without displays, a width of 5000
    // is cut to 4096 and the height is kept. At x 1800, a 400-wide window moves to 1920-400=1520.
    // A window spanning 1800..2600 has most of its width on the second display and moves to 1920.
    // A window at 4000 lies on no display and is centred on the first: (1920-800)/2=560 and
    // (1080-600)/2=240.
    for (const Case& c : cases) {
        SDL_Rect r = ClampWindowRect(c.wanted, c.displays, c.count, c.borders);
        EXPECT_EQ(r.x, c.expected.x) << c.what;
        EXPECT_EQ(r.y, c.expected.y) << c.what;
        EXPECT_EQ(r.w, c.expected.w) << c.what;
        EXPECT_EQ(r.h, c.expected.h) << c.what;
    }
}

TEST(ScreenshotPNG, RowsKeepTheirOrderEitherWay) {
    TempDir dir;
    // Three rows of two pixels: red, green, blue from the top.
    const unsigned char topDown[] = {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255};
    const unsigned char bottomUp[] = {0, 0, 255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0};
    ASSERT_TRUE(WritePNG((dir / "a.png").c_str(), PathID_AsIs, topDown, 2, 3, 0));
    // Each row is 2 pixels of 3 bytes, so -6 steps back one row. The test expects the bottom-up
    // buffer to read back identical to the top-down one.
    ASSERT_TRUE(WritePNG((dir / "b.png").c_str(), PathID_AsIs, bottomUp, 2, 3, -6));
    for (const char* name : {"a.png", "b.png"}) {
        int w = 0, h = 0;
        std::vector<unsigned char> rgb;
        ASSERT_TRUE(test::ReadPNG(dir / name, w, h, rgb)) << name;
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 3);
        // Both files are compared against topDown, so each must decode to red, green, blue from
        // the top.
        EXPECT_EQ(std::vector<unsigned char>(rgb.begin(), rgb.end()),
                  std::vector<unsigned char>(topDown, topDown + sizeof(topDown)))
            << name;
    }
}

TEST(ScreenshotPNG, BadInputWritesNothingAndKeepsTheOldFile) {
    TempDir dir;
    dir.Write("old.png", "old");
    const unsigned char pixel[3] = {1, 2, 3};
    std::string old = dir / "old.png";
    // Width 0, height -1, a stride of 3 where a 2-pixel row needs 6 bytes, null pixels, and a
    // missing directory must each fail.
    EXPECT_FALSE(WritePNG(old.c_str(), PathID_AsIs, pixel, 0, 1, 0));
    EXPECT_FALSE(WritePNG(old.c_str(), PathID_AsIs, pixel, 1, -1, 0));
    EXPECT_FALSE(WritePNG(old.c_str(), PathID_AsIs, pixel, 2, 1, 3));  // stride shorter than a row
    EXPECT_FALSE(WritePNG(old.c_str(), PathID_AsIs, nullptr, 1, 1, 0));
    EXPECT_FALSE(WritePNG((dir / "missing/dir/x.png").c_str(), PathID_AsIs, pixel, 1, 1, 0));
    // The file still reads "old", so none of the failed calls truncated or replaced it.
    EXPECT_EQ(dir.Read("old.png"), "old");
}

}  // namespace
