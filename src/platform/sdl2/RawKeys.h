// The engine's raw key codes on SDL2.
//
// Bindings, the key-name table of the input and the window's command table
// speak the engine's own raw key codes (0x00..0x7F, the classic keyboard
// matrix: 0x40 Space, 0x45 Esc, 0x4C..0x4F the cursor keys, ...). SDL
// reports physical keys as scancodes; this fixed table turns one into the
// other, so a binding stored in settings.dat means the same physical key
// whatever the keyboard layout.
#pragma once

#include <SDL_scancode.h>

namespace KW {

// Raw codes the window produces itself (no key behind them).
enum : int {
    RAWKEY_NONE = -1,
    RAWKEY_SPACE = 0x40,
    RAWKEY_BACKSPACE = 0x41,
    RAWKEY_TAB = 0x42,
    RAWKEY_ENTER = 0x43,  // numeric keypad
    RAWKEY_RETURN = 0x44,
    RAWKEY_ESCAPE = 0x45,
    RAWKEY_DELETE = 0x46,
    RAWKEY_F11 = 0x4B,
    RAWKEY_UP = 0x4C,
    RAWKEY_DOWN = 0x4D,
    RAWKEY_RIGHT = 0x4E,
    RAWKEY_LEFT = 0x4F,
    RAWKEY_HELP = 0x5F,
    RAWKEY_PAUSE = 0x6E,
    RAWKEY_F12 = 0x6F,
    RAWKEY_WHEEL_UP = 0x7A,
    RAWKEY_WHEEL_DOWN = 0x7B,
};

// The raw key code of a scancode (an SDL_Scancode value), or RAWKEY_NONE
// for keys the engine has no code for (media keys, F13 and up, ...) and
// values outside SDL's range.
int kw2_RawKeyFromScancode(int scancode);

}  // namespace KW
