// SPDX-License-Identifier: GPL-3.0-or-later
// Layout text drawn with the game's font and read back: alignments line by
// line, vertical placement, wrapping, scrolling, rotation, the caret and
// fading with the drawn colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "data/Files.h"
#include "foundation/Hash.h"
#include "layout/LayoutText.h"
#include "render/Font.h"
#include "render/GLTestWindow.h"

using namespace KW;
using kwtest::Rgba;

namespace {

class LayoutTextGL : public kwtest::GLTestWindow {
protected:
    static inline Font* font = nullptr;

    static void SetUpTestSuite() {
        GLTestWindow::SetUpTestSuite();
        font = new Font(1);
        const std::string path = std::string(getenv("PIPWHIRL_SOURCE_DIR")) + "/assets/fonts/dejavusans.ttf";
        FileData file(path.c_str(), PathID_AsIs);
        ASSERT_TRUE(font->CreateFromData(file));
    }
    static void TearDownTestSuite() {
        delete font;
        font = nullptr;
        GLTestWindow::TearDownTestSuite();
    }

    // Draws into a cleared frame and returns the lit box.
    static Vector2D<float> Draw(const char* text, const LayoutTextBox& box, int lit[4]) {
        RAL::ClearColor4f(0, 0, 0, 1);
        RAL::Clear(1 | 2);
        RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
        RAL::EnableRenderFlag(RAL::RenderFlag_Blend);
        RAL::BlendFunc(RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_OneMinusSrcAlpha);
        Vector2D<float> measured = DrawLayoutText(*font, text, box);
        LitBox(ReadAll(), 60, lit);
        return measured;
    }

    static LayoutTextBox BoxAt(float x, float y) {
        LayoutTextBox box;
        box.final_position = {x, y, 0};
        return box;
    }

    static int Brightest(const std::vector<Rgba>& image) {
        int best = 0;
        for (const Rgba& p : image) best = std::max(best, p.r);
        return best;
    }
};

}  // namespace

TEST_F(LayoutTextGL, EachLineIsAlignedByItsOwnWidth) {
    struct Case {
        const char* name;
        const char* align;
        float x;
        float width;
        int left, right;  // expected lit columns (within 3 pixels); -1: not checked
    } cases[] = {
        {"left", "left", 20, 0, 20, -1},
        {"right", "right", 100, 0, -1, 100},
        {"center", "center", 64, 0, -1, -1},
        {"box_center", "box_center", 14, 100, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutTextBox box = BoxAt(c.x, 30);
        box.halign = GenerateHashFromString(c.align);
        box.size = {c.width, 0};
        // Lit columns of the whole text, then of the short second line alone.
        int lit[4];
        Draw("HHHH\nH", box, lit);
        ASSERT_LE(lit[0], lit[2]) << "nothing drawn";
        std::vector<Rgba> image = ReadAll();
        int second[2] = {kSize, -1};
        for (int y = 30 + 20; y < 30 + 36; ++y)
            for (int x = 0; x < kSize; ++x)
                if (At(image, x, y).r > 60) {
                    second[0] = std::min(second[0], x);
                    second[1] = std::max(second[1], x);
                }
        ASSERT_LE(second[0], second[1]);
        const int spans[2][2] = {{lit[0], lit[2]}, {second[0], second[1]}};
        for (const auto& span : spans) {
            const int left = span[0], right = span[1];
            if (c.left >= 0) {
                EXPECT_NEAR(left, c.left, 3);
            } else if (c.right >= 0) {
                EXPECT_NEAR(right, c.right, 3);
            } else {
                EXPECT_NEAR((left + right) / 2.0, 64, 3);
            }
        }
    }
}

TEST_F(LayoutTextGL, VerticalPlacementUsesTheMeasuredHeight) {
    struct Case {
        const char* align;
        float height;  // of the size property
        bool above;    // the text lies above y = 64
    } cases[] = {{"top", 0, false}, {"bottom", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        LayoutTextBox box = BoxAt(10, 64);
        box.valign = GenerateHashFromString(c.align);
        int lit[4];
        Vector2D<float> measured = Draw("Hg", box, lit);
        EXPECT_NEAR(measured.y, font->line_height, 0.01f);
        if (c.above)
            EXPECT_LE(lit[3], 64);
        else
            EXPECT_GE(lit[1], 64 - 3);
    }
    // center and box_center put the text's middle on F.y and on the middle of
    // the box below F.y.
    LayoutTextBox box = BoxAt(10, 64);
    box.valign = GenerateHashFromString("center");
    int centred[4];
    Draw("H", box, centred);
    box.valign = GenerateHashFromString("box_center");
    box.final_position.y = 34;
    box.size = {0, 60};
    int boxed[4];
    Draw("H", box, boxed);
    EXPECT_NEAR(centred[1], boxed[1], 1);
    EXPECT_NEAR(centred[3], boxed[3], 1);
    EXPECT_LT(centred[1], 64);
    EXPECT_GT(centred[3], 58);
}

TEST_F(LayoutTextGL, WrapsAtTheWidthAndScrollsLeftScrollTextToItsEnd) {
    LayoutTextBox box = BoxAt(10, 10);
    box.size = {60, 0};
    int lit[4];
    Vector2D<float> measured = Draw("one two three four", box, lit);
    EXPECT_GE(measured.y, 3 * font->line_height);
    EXPECT_LE(measured.x, 60.0f);
    EXPECT_LE(lit[2], 10 + 60);

    // left_scroll never wraps; a line wider than the box is shifted so that
    // its end stays at the box's right edge.
    box.halign = GenerateHashFromString("left_scroll");
    measured = Draw("one two three four", box, lit);
    EXPECT_NEAR(measured.y, font->line_height, 0.01f);
    EXPECT_GT(measured.x, 60.0f);
    EXPECT_NEAR(lit[2], 10 + 60, 3);
    EXPECT_EQ(lit[0], 0) << "the start runs off the left";
}

TEST_F(LayoutTextGL, RotationTurnsTheLinesAboutTheFinalPosition) {
    LayoutTextBox box = BoxAt(64, 64);
    int upright[4], turned[4];
    Draw("HHH", box, upright);
    box.rotation = 180;
    Draw("HHH", box, turned);
    EXPECT_GE(upright[0], 63);
    EXPECT_LE(turned[2], 65);
    EXPECT_NEAR(upright[2] - upright[0], turned[2] - turned[0], 1);
    EXPECT_NEAR(64 - turned[3], upright[1] - 64, 2);
}

TEST_F(LayoutTextGL, CaretBlinksAfterTheEndOfTheEditedText) {
    LayoutTextBox box = BoxAt(10, 40);
    box.size = {100, 0};
    box.editing = true;
    int without[4], with[4];
    Draw("HH", box, without);
    box.caret_visible = true;
    Draw("HH", box, with);
    EXPECT_GT(with[2], without[2] + 1) << "a bar after the last glyph";
    EXPECT_LT(with[1], without[1]) << "starting above the line";

    // An empty text draws only while it is edited: the caret alone.
    int caret[4];
    Draw("", box, caret);
    EXPECT_NEAR(caret[0], 10, 1);
    EXPECT_NEAR(caret[2] - caret[0], 3, 1);
    box.editing = false;
    int nothing[4];
    Draw("", box, nothing);
    EXPECT_GT(nothing[0], nothing[2]);
}

// A field being edited shows the end of a word too long for its box, the
// caret inside the box; not edited, the text is drawn whole.
TEST_F(LayoutTextGL, EditedFieldShowsTheEndOfATextTooLongForIt) {
    LayoutTextBox box = BoxAt(10, 40);
    box.size = {60, 0};
    box.editing = true;
    box.caret_visible = true;
    int lit[4];
    Draw("HHHHHHHHHHHHHHHHHHHHÉ", box, lit);
    EXPECT_GE(lit[0], 9);
    EXPECT_LE(lit[2], 10 + 60 + 1);
    EXPECT_GT(lit[2], 10 + 40) << "the end of the text is what shows";
    box.editing = false;
    Draw("HHHHHHHHHHHHHHHHHHHHÉ", box, lit);
    EXPECT_GT(lit[2], 10 + 60);
}

TEST_F(LayoutTextGL, TextFadesWithTheDrawnColour) {
    LayoutTextBox box = BoxAt(10, 40);
    int lit[4];
    Draw("HHH", box, lit);
    const int full = Brightest(ReadAll());
    box.colour = {1, 1, 1, 0.5f};
    Draw("HHH", box, lit);
    const int half = Brightest(ReadAll());
    EXPECT_GT(full, 150);
    EXPECT_NEAR(half, full / 2, 12);
    box.colour = {1, 1, 1, 0};
    Draw("HHH", box, lit);
    EXPECT_EQ(Brightest(ReadAll()), 0);
}

TEST(LayoutTextColour, ComponentsAreTruncatedClampedAndPremultipliedOnRequest) {
    Vector4D<unsigned char> c = LayoutFontColour({1.5f, -0.2f, 0.5f, 0.999f}, false);
    EXPECT_EQ(c.x, 255);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.z, 127);
    EXPECT_EQ(c.w, 254);
    c = LayoutFontColour({1, 0.5f, 0, 0.5f}, true);
    EXPECT_EQ(c.x, 127);
    EXPECT_EQ(c.y, 63);
    EXPECT_EQ(c.w, 127);
}
