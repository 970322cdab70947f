// SPDX-License-Identifier: GPL-3.0-or-later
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
    RawKey_None = -1,
    RawKey_Space = 0x40,
    RawKey_Backspace = 0x41,
    RawKey_Tab = 0x42,
    RawKey_Enter = 0x43,  // numeric keypad
    RawKey_Return = 0x44,
    RawKey_Escape = 0x45,
    RawKey_Delete = 0x46,
    RawKey_F11 = 0x4B,
    RawKey_Up = 0x4C,
    RawKey_Down = 0x4D,
    RawKey_Right = 0x4E,
    RawKey_Left = 0x4F,
    RawKey_Help = 0x5F,
    RawKey_Pause = 0x6E,
    RawKey_F12 = 0x6F,
    RawKey_WheelUp = 0x7A,
    RawKey_WheelDown = 0x7B,
};

// The raw key code of a scancode (an SDL_Scancode value), or RawKey_None
// for keys the engine has no code for (media keys, F13 and up, ...) and
// values outside SDL's range.
int RawKeyFromScancode(int scancode);

}  // namespace KW
