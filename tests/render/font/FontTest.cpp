// SPDX-License-Identifier: GPL-3.0-or-later
// Fonts with a real FreeType face (DejaVu Sans from the system's font
// package) and a real GL context: atlas building, metrics, wrapping, glyphs
// beyond ASCII, batching and the pixels a drawn string leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/Files.h"
#include "foundation/Hash.h"
#include "render/Font.h"
#include "render/GLTestWindow.h"

using namespace KW;
using kwtest::Rgba;

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontGL : public kwtest::GLTestWindow {
protected:
    // A font made with the given res.xml parameters.
    static bool Make(Font& font, std::initializer_list<std::pair<const char*, const char*>> params = {}) {
        for (const auto& p : params) font.ApplyParameter(GenerateHashFromString(p.first), p.second);
        FileData file(kFontPath, PathID_AsIs);
        EXPECT_GT(file.size, 0u) << "the DejaVu fonts package is missing";
        return font.CreateFromData(file);
    }

    static void Draw(Font& font, const char* text, float x, float y) {
        RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
        RAL::BlendFunc(RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_OneMinusSrcAlpha);
        font.pen_x = x;
        font.pen_y = y;
        font.Text(text, 0, false, nullptr, 0);
    }
};

}  // namespace

TEST_F(FontGL, Size18BuildsA256WideAtlasDoubledUntilEveryGlyphFits) {
    Font font(1);
    ASSERT_TRUE(Make(font));
    EXPECT_TRUE(font.IsCreated());
    EXPECT_EQ(font.AtlasWidth(), 256);
    EXPECT_EQ(font.AtlasHeight(), 256);
    // At size 25 the 96 glyphs (37 pixels tall) need a second 256 x 256.
    Font taller(2);
    ASSERT_TRUE(Make(taller, {{"size", "25"}}));
    EXPECT_EQ(taller.AtlasWidth(), 256);
    EXPECT_EQ(taller.AtlasHeight(), 512);
    EXPECT_NE(font.AtlasTexture(), 0u);
    EXPECT_EQ(font.GetHandle(), font.AtlasTexture());
    EXPECT_FLOAT_EQ(font.line_height, 18.0f);
    for (unsigned c = 32; c < 128; ++c) {
        const Glyph_TextGL& g = font.GetGlyph((unsigned char)c);
        EXPECT_EQ(g.code, c);
        EXPECT_EQ(g.texture, font.AtlasTexture());
        EXPECT_LE(g.right_u, 1.0f);
        EXPECT_LE(g.bottom_v, 1.0f);
    }
    const Glyph_TextGL& h = font.GetGlyph('H');
    EXPECT_GT(h.width, 0.0f);
    EXPECT_GT(h.advance, h.width * 0.8f);
    // Metrics are stored at display scale: the advance of a 27-pixel glyph.
    EXPECT_NEAR(h.advance, 27.0f * 0.752f * 2.0f / 3.0f, 1.0f);
    const Glyph_TextGL& space = font.GetGlyph(' ');
    EXPECT_EQ(space.width, 0.0f);
    EXPECT_GT(space.advance, 0.0f);
    // Code 127 has no glyph in the face: nothing to draw and no advance.
    EXPECT_EQ(font.GetGlyph(127).advance, 0.0f);
    EXPECT_EQ(font.GetGlyph(127).width, 0.0f);
}

TEST_F(FontGL, SizesOutsideTheAtlasLimitsAndBrokenFilesFail) {
    for (const char* size : {"0", "-4", "205", "100000"}) {
        Font font(1);
        EXPECT_FALSE(Make(font, {{"size", size}})) << size;
        font.Delete();
        EXPECT_FALSE(font.IsCreated());
    }
    Font broken(1);
    const unsigned char junk[] = "not a font at all";
    EXPECT_FALSE(broken.CreateFromMemory(junk, sizeof(junk)));
    EXPECT_FALSE(broken.CreateFromMemory(nullptr, 0));
    EXPECT_EQ(broken.Text("abc", 0, true, nullptr, 0), 0.0f);
    // The shared FreeType library is closed with the last font.
    broken.Delete();
    EXPECT_EQ(Font::library, nullptr);
}

TEST_F(FontGL, HelloWorldWrapsBeforeWorldAndReportsTwoLines) {
    Font font(1);
    ASSERT_TRUE(Make(font));
    const float hello = font.GetTextWidth("Hello", 0, false, false);
    const float whole = font.GetTextWidth("Hello world", 0, false, false);
    ASSERT_LT(hello, whole);
    float width = -1.0f;
    EXPECT_FLOAT_EQ(font.Text("Hello world", 0, true, &width, 0), 18.0f);
    EXPECT_NEAR(width, whole, 0.01f);
    const float max_width = (hello + whole) / 2.0f;
    EXPECT_FLOAT_EQ(font.Text("Hello world", max_width, true, &width, 0), 36.0f);
    EXPECT_LT(width, max_width);
    // A height limit of one line drops the wrapped line.
    font.Text("Hello world", max_width, true, &width, 18.0f);
    EXPECT_NEAR(width, font.GetTextWidth("Hello ", 0, false, false), 0.01f);
    // Line feeds start new lines whatever the width; text scale scales them.
    font.text_scale = 2.0f;
    EXPECT_FLOAT_EQ(font.Text("a\nb\nc", 0, true, nullptr, 0), 108.0f);
    EXPECT_NEAR(font.GetTextWidth("Hello", 0, false, false), hello * 2.0f, 0.01f);
}

TEST_F(FontGL, WrapHeightLimitCountsFromThePen) {
    Font font(1);
    ASSERT_TRUE(Make(font));
    const float hi = font.GetTextWidth("Hi ", 0, false, false);
    font.pen_y = 500.0f;
    // Two lines fit into 40 units wherever the text starts: the wider
    // second line is there.
    float width = 0.0f;
    font.Text("Hi worldwide", hi + 1.0f, true, &width, 40.0f);
    EXPECT_NEAR(width, font.GetTextWidth("worldwide", 0, false, false), 0.01f);
}

TEST_F(FontGL, FixedWidthMeasuresCharactersAndSpacesThemWhenDrawing) {
    Font font(1);
    ASSERT_TRUE(Make(font, {{"char_width", "10"}}));
    EXPECT_FLOAT_EQ(font.GetTextWidth("ab", 0, false, false), 20.0f);
    EXPECT_FLOAT_EQ(font.GetTextWidth("ab", 0, false, true), 10.0f);
    EXPECT_FLOAT_EQ(font.GetTextWidth("abc", 2, false, false), 20.0f);
    float width = 0.0f;
    font.Text("ab", 0, true, &width, 0);
    EXPECT_FLOAT_EQ(width, 30.0f);  // 10 + 10 spacing + 10
}

TEST_F(FontGL, TabsMoveToTheNextStopFromThePen) {
    Font font(1);
    ASSERT_TRUE(Make(font, {{"char_width", "5"}, {"tab_start", "16"}}));
    // "a" ends 5 units from the pen; the tab stops measuring at 16.
    EXPECT_FLOAT_EQ(font.GetTextWidth("a\tbbbb", 0, false, false), 16.0f);
    float width = 0.0f;
    font.pen_x = 100.0f;
    font.Text("a\tb", 0, true, &width, 0);
    EXPECT_FLOAT_EQ(width, 16.0f + 5.0f + 5.0f);
    // Without tab stops a tab does nothing.
    Font plain(2);
    ASSERT_TRUE(Make(plain, {{"char_width", "5"}}));
    plain.Text("a\tb", 0, true, &width, 0);
    EXPECT_FLOAT_EQ(width, 15.0f);
}

TEST_F(FontGL, CharactersBeyondAsciiGetOneExtraGlyphEach) {
    Font font(1);
    ASSERT_TRUE(Make(font));
    EXPECT_EQ(font.FindExtraGlyph(233, 0xA9), nullptr);
    EXPECT_EQ(font.GetTextWidth("\xC3\xA9", 0, false, false), 0.0f);  // not made by measuring
    Draw(font, "\xC3\xA9", 10, 10);
    Draw(font, "\xC3\xA9", 40, 10);
    EXPECT_EQ(font.ExtraGlyphCount(0xA9), 1u);
    const Glyph_TextGL* e = font.FindExtraGlyph(233, 0xA9);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->texture, 0u);
    EXPECT_NE(e->texture, font.AtlasTexture());
    EXPECT_NEAR(e->advance, font.GetGlyph('e').advance, 0.01f);
    EXPECT_NEAR(font.GetTextWidth("\xC3\xA9", 0, false, false), e->advance, 0.01f);
    // A euro sign (three bytes) and a code the face lacks (private use).
    float width = 0.0f;
    font.Text("\xE2\x82\xAC\xEE\x80\x80", 0, true, &width, 0);
    ASSERT_NE(font.FindExtraGlyph(0x20AC, 0xAC), nullptr);
    const Glyph_TextGL* missing = font.FindExtraGlyph(0xE000, 0x80);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->advance, 0.0f);
    EXPECT_EQ(missing->width, 0.0f);
    EXPECT_NEAR(width, font.FindExtraGlyph(0x20AC, 0xAC)->advance, 0.01f);

    // The drawn é: two marks, each with pixels.
    std::vector<Rgba> image = ReadAll();
    int box[4];
    LitBox(image, 100, box);
    EXPECT_LT(box[0], 20);
    EXPECT_GT(box[2], 40);
}

TEST_F(FontGL, ExtraGlyphTexturesLeaveRoomForTheShadow) {
    Font font(1);
    ASSERT_TRUE(Make(font, {{"color", "#ffffff"}, {"shadow", "#000000ff"}, {"shadow_offset", "9,9"}}));
    font.Text("\xC3\xA9", 0, true, nullptr, 0);
    const Glyph_TextGL* e = font.FindExtraGlyph(233, 0xA9);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->texture, 0u);
    EXPECT_GT(e->width, font.GetGlyph('e').width - 0.01f);
}

TEST_F(FontGL, KerningFollowsTheFontSize) {
    Font small(1), large(2);
    ASSERT_TRUE(Make(small, {{"size", "18"}}));
    ASSERT_TRUE(Make(large, {{"size", "72"}}));
    const float k18 = small.Kerning(small.GetGlyph('A'), small.GetGlyph('V'));
    const float k72 = large.Kerning(large.GetGlyph('A'), large.GetGlyph('V'));
    ASSERT_LT(k18, 0.0f) << "DejaVu Sans kerns AV";
    EXPECT_NEAR(k72 / k18, 4.0f, 0.2f);
    const float av = small.GetTextWidth("AV", 0, false, false);
    EXPECT_NEAR(av, small.GetGlyph('A').advance + small.GetGlyph('V').advance + k18, 0.01f);
    float drawn = 0.0f;
    small.Text("AV", 0, true, &drawn, 0);
    EXPECT_NEAR(drawn, av, 0.01f);
    // Measuring and drawing agree at other text scales too.
    small.text_scale = 3.0f;
    small.Text("AV", 0, true, &drawn, 0);
    EXPECT_NEAR(drawn, small.GetTextWidth("AV", 0, false, false), 0.01f);
    // Built again at another size, a font forgets the pairs it looked up.
    ASSERT_TRUE(Make(small, {{"size", "72"}}));
    EXPECT_EQ(small.Kerning(small.GetGlyph('A'), small.GetGlyph('V')), k72);
}

TEST_F(FontGL, BoldThickensTheStrokes) {
    Font regular(1), bold(2);
    ASSERT_TRUE(Make(regular));
    ASSERT_TRUE(Make(bold, {{"bold", "true"}}));
    EXPECT_GT(bold.GetGlyph('l').width, regular.GetGlyph('l').width);
    EXPECT_GT(bold.GetGlyph('m').advance, regular.GetGlyph('m').advance);
}

TEST_F(FontGL, DrawnTextLightsItsGlyphsInTheVertexColour) {
    Font font(1);
    ASSERT_TRUE(Make(font, {{"size", "36"}}));
    font.vertex_color = {0, 255, 0, 255};
    Draw(font, "HI", 10, 20);
    EXPECT_EQ(font.VertexCount(), 0u);  // drawn and emptied at batch depth 0
    std::vector<Rgba> image = ReadAll();
    int box[4];
    LitBox(image, 128, box);
    ASSERT_LE(box[0], box[2]) << "nothing drawn";
    // Left bearing of H and its cap height at display scale (36 units).
    EXPECT_NEAR(box[0], 10 + font.GetGlyph('H').x_offset, 2);
    EXPECT_NEAR(box[3] - box[1], 36 * 0.73, 3);
    const float width = font.GetTextWidth("HI", 0, false, false);
    EXPECT_LE(box[2], 10 + width + 1);
    int green = 0, other = 0;
    for (const Rgba& p : image) {
        if (p.g > 128) ++green;
        if (p.r > 8 || p.b > 8) ++other;
    }
    EXPECT_GT(green, 100);
    EXPECT_EQ(other, 0);

    // Upside down (for a y-up projection) the same string lands flipped.
    RAL::ClearColor4f(0, 0, 0, 1);
    RAL::Clear(1);
    font.upside_down = true;
    RAL::MatrixMode(RAL::Matrix_Projection);
    RAL::LoadIdentity();
    RAL::Ortho(0, float(kSize), 0, float(kSize), -1, 1);
    RAL::MatrixMode(RAL::Matrix_ModelView);
    Draw(font, "HI", 10, 20);
    int flipped[4];
    LitBox(ReadAll(), 128, flipped);
    EXPECT_EQ(flipped[0], box[0]);
    EXPECT_NEAR(flipped[3], kSize - 1 - box[1], 1);
}

TEST_F(FontGL, ColouredFontsBakeTheGradientAndTheShadow) {
    Font font(1);
    ASSERT_TRUE(Make(font, {{"size", "48"},
                            {"color", "#ff0000"},
                            {"end_color", "#0000ff"},
                            {"shadow", "#00ff00ff"},
                            {"shadow_offset", "4,4"}}));
    Draw(font, "l", 20, 10);
    std::vector<Rgba> image = ReadAll();
    int box[4];
    LitBox(image, 100, box);
    ASSERT_LE(box[0], box[2]);
    // Top of the stroke red, bottom blue; the shadow pokes out green below
    // and to the right.
    const int mid_x = box[0] + 2;
    Rgba top = At(image, mid_x, box[1] + 1);
    EXPECT_GT(top.r, 200);
    EXPECT_LT(top.b, 60);
    int bottom_y = box[3];
    while (bottom_y > box[1] && At(image, mid_x, bottom_y).b < 100) --bottom_y;
    Rgba bottom = At(image, mid_x, bottom_y - 1);
    EXPECT_GT(bottom.b, 180);
    EXPECT_LT(bottom.r, 70);
    Rgba shade = At(image, box[2] - 1, box[3] - 1);
    EXPECT_GT(shade.g, 200);
    EXPECT_LT(shade.r + shade.b, 40);
}

TEST_F(FontGL, BatchedTextFlushesBeforeTheListOverflows) {
    Font font(1);
    ASSERT_TRUE(Make(font));
    std::string line(700, 'I');
    RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
    font.batch_depth = 1;
    font.Text(line.c_str(), 0, false, nullptr, 0);
    EXPECT_EQ(font.VertexCount(), 700u * 6u);
    font.Text(line.c_str(), 0, false, nullptr, 0);
    // 1400 glyphs: one full list of 1024 was drawn, the rest waits.
    EXPECT_EQ(font.VertexCount(), 1400u * 6u - Font::kBatchVertices);
    font.Flush();
    EXPECT_EQ(font.VertexCount(), 0u);
    font.batch_depth = 0;
}

TEST_F(FontGL, BatchedCallsKeepEachTextureWithItsGlyphs) {
    Font font(1);
    ASSERT_TRUE(Make(font, {{"size", "36"}}));
    RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
    RAL::BlendFunc(RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_OneMinusSrcAlpha);
    font.batch_depth = 1;
    font.pen_x = 10;
    font.pen_y = 10;
    font.Text("\xC3\xA9", 0, false, nullptr, 0);  // ends with the glyph's own texture
    font.pen_x = 60;
    font.Text("H", 0, false, nullptr, 0);  // atlas glyph
    font.Flush();
    font.batch_depth = 0;
    std::vector<Rgba> batched = ReadAll();

    RAL::Clear(1);
    Draw(font, "\xC3\xA9", 10, 10);
    Draw(font, "H", 60, 10);
    std::vector<Rgba> single = ReadAll();
    int differing = 0;
    for (size_t i = 0; i < single.size(); ++i)
        if (std::abs(single[i].g - batched[i].g) > 8) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST_F(FontGL, SleepReleasesEverythingAndTheFileBringsItBack) {
    Font font(1);
    ASSERT_TRUE(Make(font));
    font.Text("\xC3\xA9", 0, true, nullptr, 0);
    font.Sleep();
    EXPECT_FALSE(font.IsCreated());
    EXPECT_EQ(font.AtlasTexture(), 0u);
    EXPECT_EQ(font.ExtraGlyphCount(0xA9), 0u);
    EXPECT_EQ(font.Text("abc", 0, true, nullptr, 0), 0.0f);
    ASSERT_TRUE(Make(font));
    EXPECT_FLOAT_EQ(font.Text("abc", 0, true, nullptr, 0), 18.0f);
}
