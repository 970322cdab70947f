// SPDX-License-Identifier: GPL-3.0-or-later
// Frame helpers, aspect ratios and the blend table, without a GL context.
#include <gtest/gtest.h>

#include "foundation/Hash.h"
#include "render/RAL.h"

using namespace KW;

namespace {

// The display fields that SetDisplay copies into the renderer's globals: the design size as
// floats, the window size in pixels and the square-pixel factor.
struct Display {
    float appW, appH;
    int winW, winH;
    float squarePixel;
};

// These globals are shared by the whole process, so every test here puts the 1024 x 768 display
// back when it finishes.
void SetDisplay(const Display& d) {
    application_width = d.appW;
    application_height = d.appH;
    window_width = d.winW;
    window_height = d.winH;
    square_pixel_adjust = d.squarePixel;
}

}  // namespace

TEST(BeginFrame, ViewportArithmetic) {
    struct Case {
        Display display;
        double aspect;
        bool fill;
        int x, y, w, h;
    } cases[] = {
        {{1024, 768, 1024, 768, 1}, 1.3333334f, false, 0, 0, 1024, 768},
        {{1024, 768, 1024, 768, 1}, 16.0 / 9.0, false, 0, 96, 1024, 576},
        {{1024, 768, 1280, 1024, 1}, 1.3333334f, false, 128, 128, 1024, 768},
        {{1024, 768, 1024, 768, 1}, -1.0, false, 0, 0, 1024, 768},
        {{1024, 768, 1024, 768, 1}, 1.0, false, 128, 0, 768, 768},
        // A zero aspect would give an empty viewport: one pixel remains.
        {{1024, 768, 1024, 768, 1}, 0.0, false, 511, 0, 1, 768},
        {{1024, 768, 1024, 768, 0.75f}, 1.3333334f, false, 128, 0, 768, 768},
        {{1024, 768, 1400, 900, 1.25f}, 0.0, true, 60, 66, 1280, 768},
        {{0, 0, 800, 600, 1}, 1.5, false, 399, 299, 1, 1},
        {{-5, 768, 1024, 768, 1}, 0.0, false, 511, 0, 1, 768},  // no division by 0
    };
    // Worked cases: 16:9 in 1024 x 768 gives height 1024 / 1.778 = 576, centred at y = (768 - 576)
    // / 2 = 96. Aspect 1 gives a width of 768 at x = 128. Aspect 0 keeps one column at x = 511.
    // The fill case gives 1280 x 768 inside 1400 x 900 at (60, 66).
    for (const Case& c : cases) {
        SetDisplay(c.display);
        BeginFrame(c.aspect, c.fill);
        SCOPED_TRACE(testing::Message() << "aspect " << c.aspect << " fill " << c.fill
                                        << " window " << c.display.winW);
        EXPECT_EQ(viewport[0], c.x);
        EXPECT_EQ(viewport[1], c.y);
        EXPECT_EQ(viewport[2], c.w);
        EXPECT_EQ(viewport[3], c.h);
        // The computed viewport is also copied into RAL::view_port.
        EXPECT_EQ(RAL::view_port[2], c.w);
        // screen_width and screen_height follow the design size, truncated to int.
        EXPECT_EQ(screen_width, int(c.display.appW));
        EXPECT_EQ(screen_height, int(c.display.appH));
    }
    SetDisplay({1024, 768, 1024, 768, 1});
}

TEST(BeginFrame, NormalizedScissorUsesFrameViewport) {
    SetDisplay({1024, 768, 1280, 1024, 1});
    BeginFrame(1.3333334f, false);  // viewport 128, 128, 1024, 768
    // Without a context nothing reaches GL; the arithmetic is checked
    // against a context in the GL tests. Here: no crash, viewport kept.
    glsNormalizedScissor(0.25f, 0.5f, 0.5f, 0.25f);
    RestoreViewport();
    // RestoreViewport puts the frame viewport back after the scissor call.
    EXPECT_EQ(RAL::view_port[0], 128);
    EXPECT_EQ(RAL::view_port[3], 768);
    SetDisplay({1024, 768, 1024, 768, 1});
}

TEST(AspectRatio, BestMatchAndScreenSize) {
    struct Case {
        int orientation;
        float w, h;
        CommonAspectRatio expected;
    } cases[] = {
        {1, 1280, 1024, Aspect_4_3},  // 1.25: no 5:4, 4:3 is nearest
        {1, 1920, 1080, Aspect_16_9},
        {1, 1024, 768, Aspect_4_3},
        {1, 1440, 900, Aspect_16_10},
        {1, 1500, 1000, Aspect_3_2},
        {0, 768, 1024, Aspect_3_4},
        {0, 1080, 1920, Aspect_9_16},
        {1, 1024, 0, Aspect_4_3},  // zero height: no division
        {0, 0, 0, Aspect_3_4},
    };
    // Orientation 1 chooses among landscape ratios and orientation 0 among portrait ones.
    for (const Case& c : cases) {
        application_design_orientation = c.orientation;
        aspect_determine_width = c.w;
        aspect_determine_height = c.h;
        EXPECT_EQ(DetermineBestMatchingAspectRatio(), c.expected) << c.w << "x" << c.h;
    }
    // With a zero application height the answer is 4:3 even for 1920 x 1080 input, and no division
    // by zero occurs.
    application_height = 0;
    aspect_determine_width = 1920;
    aspect_determine_height = 1080;
    application_design_orientation = 1;
    EXPECT_EQ(DetermineBestMatchingAspectRatio(), Aspect_4_3);
    application_height = 768;
    aspect_determine_width = 1024;
    aspect_determine_height = 768;

    struct Size {
        int largest, expected;
    } sizes[] = {{320, 0}, {480, 0}, {481, 1}, {800, 1}, {1024, 2}, {1025, 3}, {2560, 3}};
    for (const Size& s : sizes) {
        screen_largest_size = s.largest;
        EXPECT_EQ(DetermineCommonScreenSize(), s.expected) << s.largest;
    }
    screen_largest_size = 1024;

    // The ratios are listed in enum order, from Aspect_4_3 at index 0 (4 / 3) to Aspect_10_16 at
    // index 7 (0.625).
    const float ratios[] = {1.3333334f, 0.75f, 1.5f, 0.6666667f, 1.7777778f, 0.5625f, 1.6f, 0.625f};
    for (int i = 0; i < Aspect_Count; ++i)
        EXPECT_FLOAT_EQ(GetAspectRatioAsFloat(CommonAspectRatio(i)), ratios[i]);
}

TEST(SetBlendMode, Table) {
    // Pins the name hashes so the table below can use the modes as plain numbers.
    EXPECT_EQ(HashConst("normal"), 661192650u);
    EXPECT_EQ(HashConst("normal_premultiply"), 3125271783u);
    EXPECT_EQ(HashConst("additive"), 1346843659u);
    EXPECT_EQ(HashConst("multiply"), 3625080901u);
    struct Case {
        unsigned mode;
        bool premultiplied;
        RAL::BlendFactor src, dst;
    } cases[] = {
        {0, false, RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_OneMinusSrcAlpha},
        {0, true, RAL::BlendFactor_One, RAL::BlendFactor_OneMinusSrcAlpha},
        {661192650u, false, RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_OneMinusSrcAlpha},
        {661192650u, true, RAL::BlendFactor_One, RAL::BlendFactor_OneMinusSrcAlpha},
        {3125271783u, false, RAL::BlendFactor_One, RAL::BlendFactor_OneMinusSrcAlpha},
        {1346843659u, false, RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_One},
        {1346843659u, true, RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_One},
        {3625080901u, false, RAL::BlendFactor_DstColor, RAL::BlendFactor_Zero},
        {12345u, true, RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_OneMinusSrcAlpha},
    };
    // The factors are packed with source in the high 16 bits and destination in the low 16. The
    // premultiplied flag turns source alpha into One only for mode 0 and normal. Additive and the
    // unknown mode 12345 ignore the flag, while normal_premultiply uses One without it.
    for (const Case& c : cases) {
        SetBlendMode(c.mode, c.premultiplied);
        EXPECT_EQ(RAL::current_blend_factors, (uint32_t(c.src) << 16) | uint32_t(c.dst))
            << c.mode << " " << c.premultiplied;
    }
}
