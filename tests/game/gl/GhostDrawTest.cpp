// SPDX-License-Identifier: GPL-3.0-or-later
// The ghost's bird drawn from the shipped bird: translucent (what lies under
// it shows through), at the opacity asked for, in both wing frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/Ghost.h"
#include "game/Landscape.h"
#include "render/GLTestWindow.h"
#include "render/RAL.h"

namespace {

using KW::RAL;

class GhostDraw : public kwtest::GLTestWindow {
protected:
    void SetUp() override {
        GLTestWindow::SetUp();
        // Deep enough for the bird's front faces, a voxel in front of it.
        RAL::MatrixMode(RAL::Matrix_Projection);
        RAL::LoadIdentity();
        RAL::Ortho(0, float(kSize), float(kSize), 0, -20, 20);
        RAL::MatrixMode(RAL::Matrix_ModelView);
        std::string error;
        ASSERT_TRUE(assets.Load(PIPWHIRL_ASSETS_DIR, error)) << error;
        ASSERT_TRUE(bird.Build(assets.models[Pipwhirl::Model_Bird1], assets.models[Pipwhirl::Model_Bird2]));
    }

    // The bird six pixels to a voxel over a clear background of grey g.
    std::vector<kwtest::Rgba> Drawn(float grey, int frame, float opacity) {
        RAL::ClearColor4f(grey, grey, grey, 1.0f);
        RAL::Clear(1 | 2);
        RAL::LoadIdentity();
        RAL::Translate3f(16.0f, 16.0f, 0.0f);
        RAL::Scalef(6.0f);
        bird.Draw(frame, opacity);
        return ReadAll();
    }
    static int Brightest(const kwtest::Rgba& p) { return std::max({int(p.r), int(p.g), int(p.b)}); }

    Pipwhirl::LandscapeAssets assets;
    Pipwhirl::GhostBird bird;
};

TEST_F(GhostDraw, BirdIsTranslucentAtTheOpacityAskedFor) {
    const std::vector<kwtest::Rgba> on_black = Drawn(0.0f, 0, 1.0f);
    const std::vector<kwtest::Rgba> on_white = Drawn(1.0f, 0, 1.0f);
    size_t drawn = 0;
    int brightest = 0;
    for (size_t i = 0; i < on_black.size(); ++i) {
        if (Brightest(on_black[i]) == 0) continue;
        ++drawn;
        brightest = std::max(brightest, Brightest(on_black[i]));
        // Over white the same pixel is lighter: the background shows through.
        EXPECT_GT(int(on_white[i].r) + on_white[i].g + on_white[i].b,
                  int(on_black[i].r) + on_black[i].g + on_black[i].b + 200)
            << "pixel " << i;
    }
    EXPECT_GT(drawn, 1000u) << "a bird of 16 x 16 voxels at 6 pixels each";
    EXPECT_LE(brightest, int(Pipwhirl::GhostBird::kOpacity * 255.0f) + 2);
    EXPECT_GT(brightest, int(Pipwhirl::GhostBird::kOpacity * 255.0f) - 40) << "pale colours at full opacity";

    int half = 0;
    for (const kwtest::Rgba& p : Drawn(0.0f, 0, 0.5f)) half = std::max(half, Brightest(p));
    EXPECT_NEAR(half, brightest / 2, 3);
    for (const kwtest::Rgba& p : Drawn(0.0f, 0, 0.0f)) ASSERT_EQ(Brightest(p), 0) << "faded out";

    // The wings move between the frames.
    const std::vector<kwtest::Rgba> other = Drawn(0.0f, 1, 1.0f);
    size_t moved = 0;
    for (size_t i = 0; i < other.size(); ++i) moved += Brightest(other[i]) != Brightest(on_black[i]);
    EXPECT_GT(moved, 100u);
}

}  // namespace
