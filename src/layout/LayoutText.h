// SPDX-License-Identifier: GPL-3.0-or-later
// KW layout text: how a font item's text is wrapped, measured, aligned,
// rotated and drawn, with the caret of the text being edited.
//
// The text box is placed from the item's final position, anchor, size and
// text offset; every line (split at line feeds) is measured on its own and
// aligned on its own, so a centred paragraph stays centred line by line.
// The text is drawn in the item's drawn colour (alpha included): texts fade
// with their item, group, parent and layout like pictures do.
#pragma once

#include <cstdint>

#include "foundation/Vector.h"

namespace KW {

class Font;

struct LayoutTextBox {
    Vector3D<float> final_position{0, 0, 0};  // F
    Vector3D<float> anchor{0, 0, 0};          // A (not scaled)
    Vector3D<float> text_offset{0, 0, 0};
    Vector2D<float> size{0, 0};  // W, H of the size property
    float scale = 1.0f;
    float char_width = -1.0f;
    float rotation = 0.0f;  // degrees, about F
    uint32_t halign = 0;    // hash: "left", "center", "right", "box_center", "left_scroll"
    uint32_t valign = 0;    // hash: "top", "center", "bottom", "box_center"
    bool dont_measure = false;
    bool editing = false;
    bool caret_visible = false;  // the blink phase, while editing
    bool selected = false;       // the edited text is selected as a whole
    Vector4D<float> colour{1, 1, 1, 1};  // the item's drawn colour
};

// The wrap width of a text box: its width (less 4 units while editing for
// the caret), or -1 (no wrapping) without a width and for "left_scroll".
float LayoutTextWrapWidth(const LayoutTextBox& box);

// The font colour of a drawn colour: each component times 255, truncated and
// clamped to 0..255; red, green and blue times alpha for a premultiplied
// font.
Vector4D<unsigned char> LayoutFontColour(const Vector4D<float>& colour, bool premultiplied);

// Draws the text with the font (whose texture and blending the caller set)
// and returns the text box: the measured width and height, or the size with
// dont_measure. An empty text draws nothing unless it is being edited.
Vector2D<float> DrawLayoutText(Font& font, const char* text, const LayoutTextBox& box);

}  // namespace KW
