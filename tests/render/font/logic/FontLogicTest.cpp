// SPDX-License-Identifier: GPL-3.0-or-later
// Font logic that needs neither a face nor GL: UTF-8 decoding, the atlas
// packing, clipping and colouring of glyph bitmaps, and the res.xml
// parameters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/Hash.h"
#include "render/Font.h"
#include "resources/ResourceParameter.h"

using namespace KW;

namespace {

// One expected decoding: the input bytes, the code point, the final byte of the sequence (the key
// extra glyphs are filed under) and how many bytes the decoder should consume.
struct Utf8Case {
    const char* bytes;
    uint32_t code;
    unsigned char last;
    unsigned length;
};

// A bitmap of one coverage value everywhere.
struct SolidBitmap {
    // The bitmap's buffer points into this vector, so the bitmap is only valid while its
    // SolidBitmap lives.
    std::vector<unsigned char> bytes;
    GlyphBitmap bitmap;
    SolidBitmap(int w, int rows, unsigned char value) : bytes(size_t(w) * size_t(rows), value) {
        bitmap.width = w;
        bitmap.rows = rows;
        // Pitch equals width, so rows are packed with no padding and row r starts at byte r * w.
        bitmap.pitch = w;
        bitmap.buffer = bytes.data();
    }
};

void Apply(Font& font, const char* name, const char* value) {
    // The name is hashed the same way the FontGL tests hash res.xml keys before handing them to
    // ApplyParameter.
    font.ApplyParameter(GenerateHashFromString(name), value);
}

// Packs red into the lowest byte and alpha into the highest, so Rgba(255, 0, 0, 128) is
// 0x800000FF; this is how the atlas pixels are compared as whole uint32_t words.
uint32_t Rgba(int r, int g, int b, int a) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }

}  // namespace

TEST(FontUtf8, DecodesSequencesAndFilesThemByTheirLastByte) {
    // Expected codes follow the usual bit layout: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 233, and
    // 0xFF 0xBF keeps the lead's low five bits and the continuation's low six.
    const Utf8Case cases[] = {
        {"\xC3\xA9", 233, 0xA9, 2},
        {"\xE2\x82\xAC", 0x20AC, 0xAC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 0x80, 4},
        // A stray continuation byte is read as a two-byte lead.
        {"\x80\x41", 0x01, 0x41, 2},
        {"\xFF\xBF", (0x1Fu << 6) | 0x3F, 0xBF, 2},
    };
    for (const Utf8Case& c : cases) {
        // DecodeUTF8 advances p past the sequence, so the consumed length is p - c.bytes.
        const char* p = c.bytes;
        uint32_t code = 0;
        unsigned char last = 0;
        ASSERT_TRUE(DecodeUTF8(p, code, last)) << c.bytes;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(unsigned(p - c.bytes), c.length);
    }
}

TEST(FontUtf8, ASequenceCutByTheEndOfTextStopsOnTheNul) {
    // Each buffer ends exactly at its NUL, so reading past it would show.
    const std::vector<std::vector<unsigned char>> cut = {
        {0xC3, 0}, {0xE2, 0}, {0xE2, 0x82, 0}, {0xF0, 0x9F, 0x98, 0}};
    for (const auto& bytes : cut) {
        // The buffer is allocated at exactly the sequence plus its NUL, so any read beyond the NUL
        // leaves the allocation.
        char* text = static_cast<char*>(malloc(bytes.size()));
        memcpy(text, bytes.data(), bytes.size());
        const char* p = text;
        uint32_t code;
        unsigned char last;
        EXPECT_FALSE(DecodeUTF8(p, code, last));
        // On failure the pointer is left on the NUL rather than past it, so a caller's loop that
        // ends on the terminator still stops.
        EXPECT_EQ(p, text + bytes.size() - 1);
        EXPECT_EQ(*p, 0);
        free(text);
    }
}

TEST(FontUtf8, MeasuringAndDrawingStopAtACutSequence) {
    Font font(1);
    // No face is created; fixed width alone decides the measurement, so "a" gives 10 and the cut
    // lead byte adds nothing.
    font.fixed_char_width = 10.0f;
    char* text = static_cast<char*>(malloc(3));
    memcpy(text, "a\xE2", 3);
    EXPECT_FLOAT_EQ(font.GetTextWidth(text, 0, false, false), 10.0f);
    free(text);
}

TEST(FontParameters, ColoursSizesAndFlagsFromResXml) {
    Font font(1);
    Apply(font, "color", "#ff0000");
    EXPECT_EQ(font.color, (Vector4D<unsigned char>{255, 0, 0, 255}));
    EXPECT_EQ(font.end_color, font.color);  // color sets the end colour too
    Apply(font, "end_color", "#0000ff80");
    EXPECT_EQ(font.end_color, (Vector4D<unsigned char>{0, 0, 255, 128}));
    EXPECT_EQ(font.color, (Vector4D<unsigned char>{255, 0, 0, 255}));
    Apply(font, "mid_color", "#10");
    // A short hex string sets only the leading channels; the rest stay 255, as "#10" gives {16,
    // 255, 255, 255}.
    EXPECT_EQ(font.mid_color, (Vector4D<unsigned char>{16, 255, 255, 255}));
    Apply(font, "shadow", "#00000080");
    EXPECT_EQ(font.shadow.w, 128);
    Apply(font, "size", "32");
    Apply(font, "char_width", "7.5");
    Apply(font, "tab", "3");
    Apply(font, "tab_start", "40");
    Apply(font, "bold", "true");
    Apply(font, "premultiply", "yes");  // only "true" counts
    // An unknown name leaves every asserted field as it was.
    Apply(font, "unknown", "1");
    EXPECT_EQ(font.size, 32);
    EXPECT_FLOAT_EQ(font.fixed_char_width, 7.5f);
    EXPECT_FLOAT_EQ(font.tab, 3.0f);
    EXPECT_FLOAT_EQ(font.tab_start, 40.0f);
    EXPECT_TRUE(font.bold);
    EXPECT_FALSE(font.premultiply);
}

TEST(FontParameters, EntrySlotsApplyInOrderAndEmptyOnesAreSkipped) {
    ResourceParameter params[kResourceParameterCount];
    params[0].name = GenerateHashFromString("size");
    params[0].value = "40";
    params[1].name = GenerateHashFromString("color");
    params[1].value = "#00ff00";
    // Slots are applied in array order; because color also sets the end colour, the later
    // end_color slot is what leaves end_color blue.
    params[2].value = "99";  // name 0: an empty slot
    params[3].name = GenerateHashFromString("end_color");
    params[3].value = "#0000ff";
    Font font(1);
    font.ApplyParameters(params, kResourceParameterCount);
    EXPECT_EQ(font.size, 40);
    EXPECT_EQ(font.color, (Vector4D<unsigned char>{0, 255, 0, 255}));
    EXPECT_EQ(font.end_color, (Vector4D<unsigned char>{0, 0, 255, 255}));
    // A null array with a nonzero count changes nothing.
    font.ApplyParameters(nullptr, 3);
    EXPECT_EQ(font.size, 40);
}

TEST(FontParameters, ShadowOffsetsAreReadAsAPairAndNeverNegative) {
    const struct {
        const char* text;
        int dx, dy;
    } cases[] = {{"3,4", 3, 4}, {"-3,-2", 0, 0}, {"5", 5, 2}, {"-7,6", 0, 6}, {"", 2, 2}};
    for (const auto& c : cases) {
        Font font(1);
        Apply(font, "shadow_offset", c.text);
        EXPECT_EQ(font.shadow_offset[0], c.dx) << c.text;
        EXPECT_EQ(font.shadow_offset[1], c.dy) << c.text;
    }
}

TEST(FontAtlas, GlyphsArePackedOnShelvesFourPixelsApart) {
    Font font(1);  // alpha only: one byte a pixel
    const int W = 32, H = 64;
    std::vector<uint32_t> pixels(W * H, 0);
    SolidBitmap ten(10, 6, 200), tall(10, 9, 100);
    int pen_x = 0, pen_y = 0;
    Glyph_TextGL a, b, c;
    // The 640 advance is read in 64ths of a pixel: 10 pixels, times scale 0.5, gives the 5 checked
    // below, and the third numeric argument 1 times 0.5 gives the x offset.
    ASSERT_TRUE(font.StuffIntoBitmap(pixels.data(), W, H, pen_x, pen_y, a, &ten.bitmap, 640, 12, 1, 0, 0.5f));
    // The 10-wide glyph plus the 4-pixel gap moves the pen from 0 to 14.
    EXPECT_EQ(pen_x, 14);
    ASSERT_TRUE(font.StuffIntoBitmap(pixels.data(), W, H, pen_x, pen_y, b, &tall.bitmap, 640, 12, 1, 0, 0.5f));
    EXPECT_EQ(pen_x, 28);
    // 28 + 10 does not fit: a new shelf below the taller glyph.
    ASSERT_TRUE(font.StuffIntoBitmap(pixels.data(), W, H, pen_x, pen_y, c, &ten.bitmap, 640, 12, 1, 0, 0.5f));
    EXPECT_EQ(pen_y, 9 + 4);
    EXPECT_EQ(pen_x, 14);

    EXPECT_FLOAT_EQ(b.left_u, 14.0f / W);
    EXPECT_FLOAT_EQ(b.right_u, 24.0f / W);
    EXPECT_FLOAT_EQ(b.bottom_v, 9.0f / H);
    EXPECT_FLOAT_EQ(c.top_v, 13.0f / H);
    EXPECT_FLOAT_EQ(a.advance, 10.0f * 0.5f);
    EXPECT_FLOAT_EQ(a.width, 5.0f);
    EXPECT_FLOAT_EQ(a.y_offset, (18 - 12 - 1) * 0.5f);
    EXPECT_FLOAT_EQ(a.x_offset, 0.5f);
    // Coverage is copied as bytes, W bytes a row.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pixels.data());
    // Checks, in order: a's first pixel, a's last pixel (row 5, column 9), the gap after a, b's
    // last row at column 14, and c's first pixel on the shelf at row 13.
    EXPECT_EQ(bytes[0], 200);
    EXPECT_EQ(bytes[5 * W + 9], 200);
    EXPECT_EQ(bytes[10], 0);
    EXPECT_EQ(bytes[8 * W + 14], 100);
    EXPECT_EQ(bytes[13 * W + 0], 200);

    // No room below: the atlas is full.
    SolidBitmap huge(10, 60, 1);
    // The 60-row glyph would need rows 13 to 72 of a 64-row atlas, and there is no shelf after
    // this one, so the call fails.
    EXPECT_FALSE(font.StuffIntoBitmap(pixels.data(), W, H, pen_x, pen_y, c, &huge.bitmap, 0, 0, 0, 0, 1.0f));
}

TEST(FontAtlas, EveryWriteStaysInsideTheAtlas) {
    // A glyph (and shadow) wider than the atlas on its last shelf, in every
    // colour mode: nothing may spill into the rows below or past the end.
    const int W = 16, H = 64;
    for (int mode = 0; mode < 3; ++mode) {
        Font font(1);
        if (mode >= 1) {
            font.color = {255, 255, 255, 255};
            font.shadow = {0, 0, 0, 255};
            font.shadow_offset[0] = 13;
            font.shadow_offset[1] = 4;
        }
        if (mode == 2) font.premultiply = true;
        // Guard words filled with a known pattern sit 64 on each side of the atlas, so any write
        // outside it changes them.
        std::vector<uint32_t> guarded(W * H + 2 * 64, 0xDEADBEEF);
        uint32_t* pixels = guarded.data() + 64;
        std::fill(pixels, pixels + W * H, 0u);
        SolidBitmap wide(40, 10, 255);
        int pen_x = 5, pen_y = 40;
        Glyph_TextGL g;
        // The 40-wide glyph cannot fit from x 5 in a 16-wide atlas, so it moves to a new shelf 4
        // rows down, at 44.
        ASSERT_TRUE(font.StuffIntoBitmap(pixels, W, H, pen_x, pen_y, g, &wide.bitmap, 0, 0, 0, 0, 1.0f));
        EXPECT_EQ(pen_y, 44);
        // The first row that must stay clear: 10 glyph rows from 44, plus 4 more in colour modes,
        // where the shadow extends the cell downward.
        const int last_row = mode >= 1 ? 44 + 10 + 4 : 44 + 10;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pixels);
        // Colour modes write 4 bytes a pixel and alpha-only writes 1, so the clear region starts
        // at a different byte offset; it is checked to the end of the whole uint32_t buffer.
        const int row_bytes = mode >= 1 ? W * 4 : W;
        for (int i = last_row * row_bytes; i < W * H * 4; ++i)
            ASSERT_EQ(bytes[i], 0) << "mode " << mode << " byte " << i;
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(guarded[i], 0xDEADBEEFu) << "mode " << mode;
            EXPECT_EQ(guarded[64 + W * H + i], 0xDEADBEEFu) << "mode " << mode;
        }
        // A pen left of or above the atlas starts at its corner.
        SolidBitmap dot(2, 2, 255);
        pen_x = -5;
        pen_y = -7;
        // The negative pen is clamped to the corner, giving texture coordinates of 0, and the
        // guard word just before the atlas stays untouched.
        ASSERT_TRUE(font.StuffIntoBitmap(pixels, W, H, pen_x, pen_y, g, &dot.bitmap, 0, 0, 0, 0, 1.0f));
        EXPECT_FLOAT_EQ(g.left_u, 0.0f);
        EXPECT_FLOAT_EQ(g.top_v, 0.0f);
        EXPECT_EQ(guarded[63], 0xDEADBEEFu);
    }
}

TEST(FontAtlas, OneRowGlyphsTakeTheStartingColour) {
    for (bool with_mid : {false, true}) {
        Font font(1);
        font.color = {200, 0, 0, 255};
        font.end_color = {0, 0, 200, 255};
        if (with_mid) font.mid_color = {10, 200, 0, 255};  // a mid colour needs red
        std::vector<uint32_t> pixels(32 * 32, 0);
        SolidBitmap line(5, 1, 255);
        int pen_x = 0, pen_y = 0;
        Glyph_TextGL g;
        ASSERT_TRUE(font.StuffIntoBitmap(pixels.data(), 32, 32, pen_x, pen_y, g, &line.bitmap, 0, 0, 0, 0, 1.0f));
        // With a mid colour the single row belongs to the lower half.
        EXPECT_EQ(pixels[0], with_mid ? Rgba(10, 200, 0, 255) : Rgba(200, 0, 0, 255));
        // The pixel below the single row stays empty.
        EXPECT_EQ(pixels[32], 0u);
    }
}

TEST(FontAtlas, GradientsRunDownTheRowsAndBlendOverTheShadow) {
    Font font(1);
    font.color = {255, 0, 0, 255};
    font.end_color = {0, 0, 255, 255};
    font.shadow = {0, 100, 0, 128};
    // Offsetting the shadow one column right makes column 1 hold glyph over shadow and column 2
    // hold shadow alone.
    font.shadow_offset[0] = 1;
    font.shadow_offset[1] = 0;
    std::vector<uint32_t> pixels(32 * 32, 0);
    SolidBitmap bar(2, 5, 255);
    // Replaces the 255 fill with 2 x 5 bytes of coverage 128; the SolidBitmap's own bytes are no
    // longer read.
    std::vector<unsigned char> half(10, 128);
    bar.bitmap.buffer = half.data();  // coverage 128 everywhere
    int pen_x = 0, pen_y = 0;
    Glyph_TextGL g;
    ASSERT_TRUE(font.StuffIntoBitmap(pixels.data(), 32, 32, pen_x, pen_y, g, &bar.bitmap, 0, 0, 0, 0, 1.0f));
    // The cell grows by the shadow offset.
    EXPECT_FLOAT_EQ(g.width, 3.0f);
    EXPECT_FLOAT_EQ(g.height, 5.0f);
    // Column 0: glyph alone (empty destination): gradient colour, alpha = coverage.
    EXPECT_EQ(pixels[0 * 32], Rgba(255, 0, 0, 128));
    EXPECT_EQ(pixels[2 * 32], Rgba(127, 0, 127, 128));  // t = 0.5, truncated
    EXPECT_EQ(pixels[4 * 32], Rgba(0, 0, 255, 128));
    // Column 2: shadow alone: shadow colour, alpha = 128 * 128 >> 8.
    EXPECT_EQ(pixels[2], Rgba(0, 100, 0, 64));
    // Column 1: glyph over shadow: (d * 127 + s * 128) >> 8, larger alpha.
    EXPECT_EQ(pixels[1], Rgba((0 * 127 + 255 * 128) >> 8, (100 * 127) >> 8, 0, 128));
}

TEST(FontAtlas, PremultipliedFontsWithoutColourDrawWhite) {
    Font font(1);
    font.premultiply = true;
    std::vector<uint32_t> pixels(16 * 16, 0);
    SolidBitmap dot(1, 2, 90);
    int pen_x = 0, pen_y = 0;
    Glyph_TextGL g;
    ASSERT_TRUE(font.StuffIntoBitmap(pixels.data(), 16, 16, pen_x, pen_y, g, &dot.bitmap, 0, 0, 0, 0, 1.0f));
    // With premultiply and no colour set, both rows come out white with alpha equal to the
    // coverage of 90.
    EXPECT_EQ(pixels[0], Rgba(255, 255, 255, 90));
    EXPECT_EQ(pixels[16], Rgba(255, 255, 255, 90));
}

TEST(FontAtlas, WithoutAtlasOnlyMetricsOrWholeTextureCoordinates) {
    Font font(1);
    SolidBitmap b(4, 4, 255);
    int pen_x = 0, pen_y = 0;
    Glyph_TextGL g;
    // With no pixels and a zero-sized atlas only metrics are filled: advance 128 / 64 = 2, x
    // offset 2 and rsb_delta 1.
    ASSERT_TRUE(font.StuffIntoBitmap(nullptr, 0, 0, pen_x, pen_y, g, &b.bitmap, 128, 3, 2, 1, 1.0f));
    EXPECT_FLOAT_EQ(g.advance, 2.0f);
    EXPECT_FLOAT_EQ(g.x_offset, 2.0f);
    EXPECT_EQ(g.rsb_delta, 1);
    EXPECT_EQ(g.width, 0.0f);  // width 0: nothing more
    // A nonzero size with no pixels gives the glyph its bitmap width and texture coordinates
    // spanning the whole texture.
    ASSERT_TRUE(font.StuffIntoBitmap(nullptr, 64, 64, pen_x, pen_y, g, &b.bitmap, 128, 3, 2, 1, 1.0f));
    EXPECT_FLOAT_EQ(g.width, 4.0f);
    EXPECT_FLOAT_EQ(g.right_u, 1.0f);
    EXPECT_FLOAT_EQ(g.bottom_v, 1.0f);
}
