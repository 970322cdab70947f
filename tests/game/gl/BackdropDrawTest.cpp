// SPDX-License-Identifier: GPL-3.0-or-later
// The flight's backdrop drawn cut into plain and textured rectangles shows
// the picture it shows drawn whole, at any drift of its bands and any lift,
// and its glow lights what the scene drew in front of it and nothing else,
// also when it is cut to the skyline of a cover of the scene.
// The shipped pictures, under the flight's perspective.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data/Files.h"
#include "game/ParallaxBackground.h"
#include "render/GLTestWindow.h"
#include "render/Image.h"
#include "render/RAL.h"
#include "render/ScreenCover.h"
#include "render/Texture.h"
#include "render/VertexList.h"

namespace {

using KW::RAL;
using Pipwhirl::ParallaxBackground;

class BackdropDraw : public kwtest::GLTestWindow {
protected:
    static constexpr int kWidth = kSize, kHeight = kSize;

    void SetUp() override {
        GLTestWindow::SetUp();
        RAL::MatrixMode(RAL::Matrix_Projection);
        RAL::LoadIdentity();
        RAL::Perspective(float(kWidth), float(kHeight), 52.5f, 1.0f, 100.0f, 0.0f);
        RAL::MatrixMode(RAL::Matrix_ModelView);
        RAL::LoadIdentity();
    }

    // A shipped picture as the game loads it (res.xml: bilinear; the bands
    // repeat).
    static KW::Texture2D* Picture(const char* name, bool repeat) {
        KW::TString bytes;
        const std::string path = std::string(PIPWHIRL_ASSETS_DIR) + "/pictures/" + name;
        KW::DecodedImage image;
        if (!KW::ReadWholeFile(path.c_str(), bytes) ||
            !KW::DecodePNG(reinterpret_cast<const unsigned char*>(bytes.c_str()), size_t(bytes.Length()), image))
            return nullptr;
        KW::Texture2D* texture = new KW::Texture2D();
        texture->SetFilter(RAL::Filter_Linear, false);
        texture->SetWrap(repeat ? RAL::Wrap_Repeat : RAL::Wrap_ClampToEdge);
        if (!texture->CreateFromPixels(image.pixels, image.width, image.height)) {
            texture->Release();
            return nullptr;
        }
        return texture;
    }

    static std::vector<unsigned char> Frame() {
        std::vector<unsigned char> rgb(size_t(kWidth) * kHeight * 3);
        EXPECT_TRUE(RAL::ReadPixels(0, 0, kWidth, kHeight, rgb.data()));
        return rgb;
    }

    struct Difference {
        int largest = 0;
        size_t over_two = 0;  // pixels differing by more than 2 in a channel
    };
    static Difference Compare(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        Difference d;
        for (size_t i = 0; i < a.size(); i += 3) {
            int pixel = 0;
            for (size_t k = 0; k < 3; ++k) pixel = std::max(pixel, std::abs(int(a[i + k]) - int(b[i + k])));
            d.largest = std::max(d.largest, pixel);
            if (pixel > 2) ++d.over_two;
        }
        return d;
    }

    static void ClearFrame() {
        RAL::ClearColor4f(0.1f, 0.2f, 0.3f, 1.0f);
        RAL::Clear(RAL::ClearBit_Color | RAL::ClearBit_Depth);
    }

    // The scene: a grey wall nearer than the backdrop over the lower half of
    // the screen, writing depth as the worlds do.
    static void DrawScene() {
        static KW::VertexList_2D wall(nullptr);
        if (wall.vertex_count == 0) {
            const float grey[4] = {0.3f, 0.3f, 0.3f, 1.0f}, uv[2] = {0, 0};
            const float corners[6][3] = {{-40, -30, 0}, {40, -30, 0}, {40, 0, 0}, {-40, -30, 0}, {40, 0, 0}, {-40, 0, 0}};
            wall.Allocate(6);
            for (const float* c : corners) wall.Vertex_3vp2vt4vc(c, uv, grey);
        }
        RAL::LoadIdentity();
        RAL::TranslateZf(-30.0f);
        RAL::DisableRenderFlag(RAL::RenderFlag_Texture2D);
        RAL::DisableRenderFlag(RAL::RenderFlag_Blend);
        RAL::EnableRenderFlag(RAL::RenderFlag_DepthTest);
        RAL::DepthMask(true);
        wall.Bind();
        RAL::DrawArrays(RAL::VertexMode_Triangles, 0, wall.vertex_count);
    }

    // Grey walls from x0 to x1 rising from below the view to their tops, at
    // z -30, writing depth; each one's box goes into the cover when given.
    struct Wall {
        float x0, x1, top;
    };
    static void DrawWalls(const std::vector<Wall>& walls, KW::ScreenCover* cover) {
        static KW::VertexList_2D list(nullptr);
        list.Reset();
        const float grey[4] = {0.3f, 0.3f, 0.3f, 1.0f}, uv[2] = {0, 0};
        for (const Wall& w : walls) {
            const float corners[6][3] = {{w.x0, -30, 0}, {w.x1, -30, 0}, {w.x1, w.top, 0},
                                         {w.x0, -30, 0}, {w.x1, w.top, 0}, {w.x0, w.top, 0}};
            for (const float* c : corners) list.Vertex_3vp2vt4vc(c, uv, grey);
        }
        RAL::MatrixMode(RAL::Matrix_ModelView);
        RAL::LoadIdentity();
        RAL::TranslateZf(-30.0f);
        if (cover)
            for (const Wall& w : walls) {
                const float lo[3] = {w.x0, -30.0f, 0.0f}, hi[3] = {w.x1, w.top, 0.0f};
                cover->AddBox(lo, hi);
            }
        RAL::DisableRenderFlag(RAL::RenderFlag_Texture2D);
        RAL::DisableRenderFlag(RAL::RenderFlag_Blend);
        RAL::EnableRenderFlag(RAL::RenderFlag_DepthTest);
        RAL::DepthMask(true);
        list.Bind();
        RAL::DrawArrays(RAL::VertexMode_Triangles, 0, list.vertex_count);
    }
};

TEST_F(BackdropDraw, CutBandsShowTheWholePictureAtEveryDriftAndLift) {
    KW::Texture2D* picture = Picture("testbg.png", true);
    ASSERT_NE(picture, nullptr);
    ParallaxBackground backdrop(picture, nullptr);
    picture->Release();
    struct Case {
        float offsets[ParallaxBackground::kBands];
        float lift;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
        {{0.25f, 0.5f, 0.75f, 0.9f}, 0.0f},
        // About to wrap, just wrapped, and exactly a period on.
        {{0.999f, 1.0f, 0.001f, 0.5f}, 3.7f},
        {{0.62f, 0.13f, 0.38f, 0.0f}, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offsets " << c.offsets[0] << " " << c.offsets[1] << " " << c.offsets[2]
                                        << " " << c.offsets[3] << ", lift " << c.lift);
        for (unsigned i = 0; i < ParallaxBackground::kBands; ++i) backdrop.SetOffset(i, c.offsets[i]);
        ClearFrame();
        backdrop.DrawWhole(true);
        backdrop.RenderBands(c.lift);
        const std::vector<unsigned char> whole = Frame();
        ClearFrame();
        backdrop.DrawWhole(false);
        backdrop.RenderBands(c.lift);
        const std::vector<unsigned char> cut = Frame();
        ASSERT_TRUE(backdrop.BandsCut());
        const Difference d = Compare(whole, cut);
        EXPECT_LE(d.largest, 4);
        EXPECT_LE(d.over_two, whole.size() / 3 / 200) << "more than half a percent of the pixels";
    }
    // Cut at all: most of the picture is drawn untextured in few rectangles.
    EXPECT_GT(backdrop.BandRectangles(), ParallaxBackground::kBands);
    EXPECT_LT(backdrop.BandRectangles(), 2000u);
}

// A view wider than 16:9 (squeezed into the test's square window) is
// covered by the bands to its edges, cut or drawn whole.
TEST_F(BackdropDraw, BandsFillViewsWiderThanSixteenToNine) {
    KW::Texture2D* picture = Picture("testbg.png", true);
    ASSERT_NE(picture, nullptr);
    ParallaxBackground backdrop(picture, nullptr);
    picture->Release();
    ClearFrame();
    const std::vector<unsigned char> bare = Frame();
    for (float aspect : {16.0f / 9.0f, 64.0f / 27.0f, 32.0f / 9.0f}) {
        RAL::MatrixMode(RAL::Matrix_Projection);
        RAL::LoadIdentity();
        RAL::Perspective(aspect * float(kHeight), float(kHeight), 52.5f, 1.0f, 100.0f, 0.0f);
        for (bool whole : {false, true}) {
            SCOPED_TRACE(testing::Message() << "aspect " << aspect << ", whole " << whole);
            ClearFrame();
            backdrop.DrawWhole(whole);
            backdrop.RenderBands(0.0f);
            const std::vector<unsigned char> frame = Frame();
            size_t uncovered = 0;
            for (size_t i = 0; i < frame.size(); i += 3)
                uncovered += frame[i] == bare[i] && frame[i + 1] == bare[i + 1] && frame[i + 2] == bare[i + 2];
            EXPECT_EQ(uncovered, 0u);
        }
    }
}

TEST_F(BackdropDraw, CutGlowLightsOnlyTheSceneAsTheWholeOneDoes) {
    KW::Texture2D* light = Picture("light.png", false);
    ASSERT_NE(light, nullptr);
    ParallaxBackground backdrop(nullptr, light);
    light->Release();
    std::vector<unsigned char> frames[2];
    for (int whole = 1; whole >= 0; --whole) {
        ClearFrame();
        DrawScene();
        const std::vector<unsigned char> unlit = Frame();
        backdrop.DrawWhole(whole != 0);
        backdrop.RenderGlow();
        frames[whole] = Frame();
        // Rows from the bottom: the lower half is the wall, the upper the
        // empty sky, which the glow leaves alone.
        const size_t half = size_t(kWidth) * (kHeight / 2) * 3;
        const size_t centre = (size_t(kHeight / 4) * kWidth + kWidth / 2) * 3;
        for (size_t i = half + size_t(kWidth) * 3; i < frames[whole].size(); ++i)
            ASSERT_EQ(frames[whole][i], unlit[i]) << "glow on the empty sky at byte " << i << ", whole " << whole;
        EXPECT_GT(int(frames[whole][centre]), int(unlit[centre]) + 20) << "the wall's middle is lit";
    }
    EXPECT_TRUE(backdrop.GlowCut());
    const Difference d = Compare(frames[1], frames[0]);
    EXPECT_LE(d.largest, 4);
    EXPECT_LE(d.over_two, frames[0].size() / 3 / 200);
}

// Cut to the skyline of a cover of the scene, the glow lights what it lights
// drawn over the whole view, in a square view and one wider than 16:9; a
// cover of only part of the scene keeps it off the rest.
TEST_F(BackdropDraw, GlowCutToACoverLightsWhatTheWholeGlowLights) {
    KW::Texture2D* light = Picture("light.png", false);
    ASSERT_NE(light, nullptr);
    ParallaxBackground backdrop(nullptr, light);
    light->Release();
    // Steps of three heights, the highest in the middle.
    const std::vector<Wall> walls = {{-40.0f, -9.0f, -6.0f}, {-9.0f, 7.0f, 9.0f}, {7.0f, 40.0f, -13.0f}};
    for (float aspect : {1.0f, 64.0f / 27.0f}) {
        SCOPED_TRACE(testing::Message() << "aspect " << aspect);
        RAL::MatrixMode(RAL::Matrix_Projection);
        RAL::LoadIdentity();
        RAL::Perspective(aspect * float(kHeight), float(kHeight), 52.5f, 1.0f, 100.0f, 0.0f);
        auto draw = [&](const KW::ScreenCover* cover, const std::vector<Wall>& covered) {
            ClearFrame();
            KW::ScreenCover scene;
            DrawWalls(walls, nullptr);
            if (cover) {
                DrawWalls(covered, &scene);
                backdrop.RenderGlow(&scene);
            } else {
                backdrop.RenderGlow(nullptr);
            }
            return Frame();
        };
        ClearFrame();
        DrawWalls(walls, nullptr);
        const std::vector<unsigned char> unlit = Frame();
        const std::vector<unsigned char> whole = draw(nullptr, {});
        KW::ScreenCover any;
        const std::vector<unsigned char> bounded = draw(&any, walls);
        ASSERT_TRUE(backdrop.GlowCut());
        const Difference d = Compare(whole, bounded);
        EXPECT_LE(d.largest, 2);
        EXPECT_LE(d.over_two, 0u);
        EXPECT_NE(whole, unlit);

        // Only the left wall covered: the glow reaches no further right
        // than the cover's column past that wall's right edge.
        const std::vector<unsigned char> left_only = draw(&any, {walls[0]});
        const float right_edge_ndc = -9.0f * RAL::GetMatrix(RAL::Matrix_Projection)[0] / 30.0f;
        const int first_free = int((right_edge_ndc + 1.0f) * 0.5f * kWidth) + kWidth / int(KW::ScreenCover::kColumns) + 2;
        size_t lit_right = 0, lit_left = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = (size_t(y) * kWidth + x) * 3;
                const bool lit = left_only[i] != unlit[i];
                if (x >= first_free) lit_right += lit;
                else if (lit) lit_left += left_only[i] == whole[i];
            }
        EXPECT_EQ(lit_right, 0u);
        EXPECT_GT(lit_left, 0u);

        // An empty cover: nothing was drawn in front, nothing is lit.
        KW::ScreenCover none;
        ClearFrame();
        backdrop.RenderGlow(&none);
        EXPECT_EQ(backdrop.GlowRectanglesDrawn(), 0u);
    }
}

// Drawn behind a scene (after it, at the far end of the view), the bands
// show on every pixel the scene left empty what they show drawn first, and
// leave the scene's pixels alone, also where the scene stands farther away
// than the bands' own plane.
TEST_F(BackdropDraw, BandsBehindTheSceneFillWhatItLeftEmpty) {
    KW::Texture2D* picture = Picture("testbg.png", true);
    ASSERT_NE(picture, nullptr);
    ParallaxBackground backdrop(picture, nullptr);
    picture->Release();
    for (unsigned i = 0; i < ParallaxBackground::kBands; ++i) backdrop.SetOffset(i, 0.3f * float(i));
    ClearFrame();
    backdrop.RenderBands(2.0f);
    const std::vector<unsigned char> bands = Frame();
    ClearFrame();
    DrawWalls({{-40.0f, -9.0f, -6.0f}, {-9.0f, 7.0f, 9.0f}}, nullptr);
    // A far wall, behind the bands' plane, on the right.
    RAL::LoadIdentity();
    RAL::TranslateZf(-70.0f);
    RAL::Translate3f(30.0f, 0.0f, 0.0f);
    DrawScene();
    const std::vector<unsigned char> scene = Frame();
    ClearFrame();
    const std::vector<unsigned char> empty = Frame();
    ClearFrame();
    DrawWalls({{-40.0f, -9.0f, -6.0f}, {-9.0f, 7.0f, 9.0f}}, nullptr);
    RAL::LoadIdentity();
    RAL::TranslateZf(-70.0f);
    RAL::Translate3f(30.0f, 0.0f, 0.0f);
    DrawScene();
    RAL::MatrixMode(RAL::Matrix_ModelView);
    RAL::PushMatrix();
    backdrop.RenderBands(2.0f, true);
    RAL::PopMatrix();
    const std::vector<unsigned char> behind = Frame();
    size_t scene_pixels = 0, band_pixels = 0, wrong = 0;
    for (size_t i = 0; i < behind.size(); i += 3) {
        const bool on_scene = scene[i] != empty[i] || scene[i + 1] != empty[i + 1] || scene[i + 2] != empty[i + 2];
        const std::vector<unsigned char>& want = on_scene ? scene : bands;
        (on_scene ? scene_pixels : band_pixels) += 1;
        for (size_t k = 0; k < 3; ++k) wrong += std::abs(int(behind[i + k]) - int(want[i + k])) > 2;
    }
    EXPECT_GT(scene_pixels, size_t(kWidth) * kHeight / 4);
    EXPECT_GT(band_pixels, size_t(kWidth) * kHeight / 4);
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(RAL::enabled_render_flags & (1u << RAL::RenderFlag_DepthTest));
}

}  // namespace
