// SPDX-License-Identifier: GPL-3.0-or-later
#include "layout/LayoutText.h"

#include <cstring>

#include "foundation/Hash.h"
#include "foundation/TString.h"
#include "foundation/Utf8.h"
#include "render/Font.h"
#include "render/RAL.h"
#include "render/VertexList.h"

namespace KW {

namespace {

constexpr uint32_t kRight = HashConst("right");
constexpr uint32_t kCenter = HashConst("center");
constexpr uint32_t kBottom = HashConst("bottom");
constexpr uint32_t kBoxCenter = HashConst("box_center");
constexpr uint32_t kLeftScroll = HashConst("left_scroll");

// Room kept free for the caret at the end of a text being edited.
constexpr float kCaretRoom = 4.0f;
constexpr float kCaretWidth = 4.0f;
// The caret starts this far above the top of the last line.
constexpr float kCaretRise = 6.0f;
// A selected text: its band reaches this far beyond the text on either side
// and is drawn at this share of the text's alpha.
constexpr float kSelectionMargin = 3.0f;
constexpr float kSelectionAlpha = 0.22f;

unsigned char ColourByte(float component) {
    const float scaled = component * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<unsigned char>(int(scaled));
}

// Horizontal start of a line of the given width.
float AlignLine(const LayoutTextBox& box, float x, float line_width) {
    switch (box.halign) {
        case kLeftScroll: {
            const float room = box.size.x - (box.editing ? kCaretRoom : 0.0f);
            return room > 0.0f && line_width > room ? x - (line_width - room) : x;
        }
        case kBoxCenter: return x + (box.size.x - line_width) * 0.5f;
        case kRight: return x - line_width;
        case kCenter: return x - line_width * 0.5f;
        default: return x;
    }
}

float VerticalStart(const LayoutTextBox& box, float height) {
    const float y = box.final_position.y;
    switch (box.valign) {
        case kBottom: return y - height;
        case kCenter: return y - height * 0.5f;
        case kBoxCenter: return y + (box.size.y - height) * 0.5f;
        default: return y;
    }
}

// A box drawn without texture in the given colour.
void DrawBox(float x, float y, float width, float height, const Vector4D<float>& colour) {
    float memory[6 * VertexList_2D::kStride / sizeof(float)];
    VertexList_2D list(memory);
    const float corners[6][2] = {{x, y},
                                 {x, y + height},
                                 {x + width, y},
                                 {x + width, y},
                                 {x, y + height},
                                 {x + width, y + height}};
    const float rgba[4] = {colour.x, colour.y, colour.z, colour.w};
    const float uv[2] = {0.0f, 0.0f};
    for (const auto& c : corners) {
        const float p[3] = {c[0], c[1], 0.0f};
        list.Vertex_3vp2vt4vc(p, uv, rgba);
    }
    RAL::DisableRenderFlag(RAL::RenderFlag_Texture2D);
    list.Bind();
    RAL::DrawArrays(RAL::VertexMode_Triangles, 0, list.vertex_count);
    RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
}

// The colour of the text (premultiplied like the font) at a fraction of its
// alpha.
Vector4D<float> FontShade(const Font& font, const Vector4D<float>& colour, float alpha) {
    const float a = colour.w * alpha;
    const float k = font.premultiply ? a : 1.0f;
    return {colour.x * k, colour.y * k, colour.z * k, a};
}

}  // namespace

float LayoutTextWrapWidth(const LayoutTextBox& box) {
    if (box.size.x <= 0.0f || box.halign == kLeftScroll) return -1.0f;
    return box.editing ? box.size.x - kCaretRoom : box.size.x;
}

Vector4D<unsigned char> LayoutFontColour(const Vector4D<float>& colour, bool premultiplied) {
    const float k = premultiplied ? colour.w : 1.0f;
    return {ColourByte(colour.x * k), ColourByte(colour.y * k), ColourByte(colour.z * k), ColourByte(colour.w)};
}

Vector2D<float> DrawLayoutText(Font& font, const char* text, const LayoutTextBox& box) {
    if (!text) text = "";
    if (!text[0] && !box.editing) return {0.0f, 0.0f};

    font.text_scale = box.scale;
    font.fixed_char_width = box.char_width;
    const float wrap = LayoutTextWrapWidth(box);
    // A field being edited shows the end of a line too long for it (where
    // the caret is) instead of running past its box.
    if (box.editing && wrap > 0.0f && !strchr(text, '\n')) {
        for (;;) {
            float width = 0.0f;
            font.pen_x = font.pen_y = 0.0f;
            font.Text(text, -1.0f, true, &width, -1.0f);
            const int step = Utf8SequenceLength(text);
            if (width <= wrap || step <= 0) break;
            text += step;
        }
    }

    Vector2D<float> measured = box.size;
    if (!box.dont_measure) {
        font.pen_x = font.pen_y = 0.0f;
        measured.y = font.Text(text, wrap, true, &measured.x, -1.0f);
    }

    font.vertex_color = LayoutFontColour(box.colour, font.premultiply);
    const Vector3D<float>& F = box.final_position;
    const float x = F.x + box.text_offset.x - box.anchor.x;
    float y = VerticalStart(box, measured.y) + box.text_offset.y - box.anchor.y;
    font.pen_z = F.z + box.text_offset.z - box.anchor.z;

    const bool rotated = box.rotation != 0.0f;
    if (rotated) {
        RAL::MatrixMode(RAL::Matrix_ModelView);
        RAL::PushMatrix();
        RAL::TranslateXYf(F.x, F.y);
        RAL::Rotatef(box.rotation, 0.0f, 0.0f, 1.0f, false);
        RAL::TranslateXYf(-F.x, -F.y);
    }

    // One line at a time, so each is aligned by its own width. Frame thread
    // only: the line buffer is reused from frame to frame.
    static TString line;
    const char* start = text;
    for (;;) {
        const char* end = strchr(start, '\n');
        const uint32_t length = end ? uint32_t(end - start) : uint32_t(strlen(start));
        line.Assign(start, length);
        float width = 0.0f;
        font.pen_x = font.pen_y = 0.0f;
        font.Text(line.c_str(), wrap, true, &width, -1.0f);
        font.pen_x = AlignLine(box, x, width);
        font.pen_y = y;
        // A selected text sits on a pale band of its own colour, drawn
        // before the glyphs so they stay on top.
        if (box.editing && box.selected && width > 0.0f)
            DrawBox(font.pen_x - kSelectionMargin, y - kCaretRise, width + 2.0f * kSelectionMargin,
                    measured.y, FontShade(font, box.colour, kSelectionAlpha));
        y += font.Text(line.c_str(), wrap, false, nullptr, -1.0f);
        if (!end) break;
        start = end + 1;
    }

    if (box.editing && box.caret_visible)
        DrawBox(font.end_x, font.end_y - kCaretRise, kCaretWidth, measured.y, FontShade(font, box.colour, 1.0f));
    if (rotated) {
        // Batched glyphs must be drawn under the rotation they were made for.
        font.Flush();
        RAL::PopMatrix();
    }
    return measured;
}

}  // namespace KW
