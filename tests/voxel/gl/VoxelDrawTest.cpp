// SPDX-License-Identifier: GPL-3.0-or-later
// Voxel worlds drawn through the render layer on a real GL context (Mesa
// under Xvfb): chunk faces take their shade from the corner that closes
// their triangles, dynamic voxels are lit from the viewer's side, and a
// cover holds what a world drew below its skyline.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/GLTestWindow.h"
#include "render/RAL.h"
#include "render/ScreenCover.h"
#include "voxel/VoxelWorld.h"

using namespace KW;

namespace {

struct Rgb {
    int r, g, b;
};

// The view used by every test: the world turned so that the front, top and
// right faces of a cube face the viewer, scaled to pixels.
const float kTiltX = 30.0f, kTurnY = -30.0f, kScale = 24.0f;

// The shared test window with a view centred on the origin, looking down -z.
class VoxelDraw : public kwtest::GLTestWindow {
protected:
    void SetUp() override {
        GLTestWindow::SetUp();
        RAL::MatrixMode(RAL::Matrix_Projection);
        RAL::LoadIdentity();
        RAL::Ortho(-kSize / 2.0f, kSize / 2.0f, -kSize / 2.0f, kSize / 2.0f, -100, 100);
        RAL::MatrixMode(RAL::Matrix_ModelView);
    }

    // x from the left, y from the bottom.
    static Rgb Pixel(int x, int y) {
        unsigned char p[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    // Where a point given relative to the cube's centre lands on screen
    // under the tilted view.
    static Rgb PixelAt(float x, float y, float z) {
        const float ay = kTurnY * float(M_PI) / 180.0f, ax = kTiltX * float(M_PI) / 180.0f;
        const float x1 = std::cos(ay) * x + std::sin(ay) * z;
        const float z1 = -std::sin(ay) * x + std::cos(ay) * z;
        const float y2 = std::cos(ax) * y - std::sin(ax) * z1;
        return Pixel(int(std::lround(kSize / 2.0f + kScale * x1)), int(std::lround(kSize / 2.0f + kScale * y2)));
    }

    static void Tilt() {
        RAL::Rotatef(kTiltX, 1, 0, 0, false);
        RAL::Rotatef(kTurnY, 0, 1, 0, false);
        RAL::Scalef(kScale);
    }
};

void ExpectRgb(Rgb got, Rgb want, int tolerance, const char* what) {
    SCOPED_TRACE(testing::Message() << what << ": got " << got.r << " " << got.g << " " << got.b
                                    << ", expected " << want.r << " " << want.g << " " << want.b);
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
}

struct StillVoxel : DynamicVoxel {};

}  // namespace

TEST_F(VoxelDraw, ChunkFacesAreShadedFrontTopRight) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize({4, 4, 4}, {4, 4, 4}, 0));
    space.Set(0xFF00C8FA, {1, 1, 1});  // red 250, green 200, blue 0
    Tilt();
    // The camera at the voxel's centre puts the cube around the origin.
    space.Render({1.5f, 1.5f, 1.5f}, {64, 64, 64}, 0, false);
    EXPECT_EQ(space.TrianglesDrawn(), 10u);
    EXPECT_EQ(RAL::GetError(), 0u);

    const Rgb front = PixelAt(0, 0, 0.5f), top = PixelAt(0, 0.5f, 0), right = PixelAt(0.5f, 0, 0);
    ExpectRgb(front, {250, 200, 0}, 2, "front");
    ExpectRgb(top, {250 * 32 / 35, 200 * 32 / 35, 0}, 2, "top");
    ExpectRgb(right, {250 * 28 / 35, 200 * 28 / 35, 0}, 2, "right");
    EXPECT_GT(front.r, top.r);
    EXPECT_GT(top.r, right.r);
    ExpectRgb(Pixel(2, 2), {0, 0, 0}, 0, "background");

    // Drawing leaves texturing on and the colour array off for what follows.
    EXPECT_TRUE(RAL::enabled_render_flags & (1u << RAL::RenderFlag_Texture2D));
    EXPECT_FALSE(RAL::enabled_draw_arrays & (1u << RAL::VertexArray_Color));
}

TEST_F(VoxelDraw, NeighboursHideTheFacesBetweenThemAcrossChunks) {
    // Two voxels side by side in two chunks: the shared faces are gone, so
    // the right face drawn is the one of the right voxel, one voxel further.
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize({4, 2, 2}, {2, 2, 2}, 0));
    space.Set(0xFF0000FF, {1, 0, 0});
    space.Set(0xFF0000FF, {2, 0, 0});
    Tilt();
    space.Render({2.0f, 0.5f, 0.5f}, {64, 64, 64}, 0, false);
    // Two voxels: 2 x 5 faces less the two shared ones.
    EXPECT_EQ(space.TrianglesDrawn(), 16u);
    ExpectRgb(PixelAt(1.0f, 0, 0), {255 * 28 / 35, 0, 0}, 2, "right face of the pair");
    ExpectRgb(PixelAt(-0.5f, 0, 0.5f), {255, 0, 0}, 2, "front of the left voxel");
    ExpectRgb(PixelAt(0.5f, 0, 0.5f), {255, 0, 0}, 2, "front of the right voxel");
}

TEST_F(VoxelDraw, DynamicVoxelsAreLitFromTheViewer) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize({16, 16, 16}, {16, 16, 16}, 8));
    // GL's global ambient (0.2) comes on top of the light's ambient (0.2)
    // and diffuse (0.8) parts. One cube head-on: its front faces the light,
    // 1.2 times its colour.
    auto* straight = new StillVoxel;
    straight->position = {-0.8f, 0, 0};
    straight->half_size = 0.4f;
    straight->colour[0] = 200, straight->colour[1] = 100, straight->colour[2] = 50;
    // One turned 45 degrees about y: two faces at 45 degrees to the light,
    // each 0.2 + 0.2 + 0.8 * cos 45 of its colour.
    auto* turned = new StillVoxel;
    turned->position = {0.8f, 0, 0};
    turned->half_size = 0.4f;
    turned->rotation_axis = {0, 1, 0};
    turned->angle = 45;
    turned->colour[0] = 200, turned->colour[1] = 100, turned->colour[2] = 50;
    space.AddDynamicVoxel(straight);
    space.AddDynamicVoxel(turned);

    // GL shrinks the normals as the view grows (the game's quarter-size
    // world lengthens them, hence its normal scale of 0.25); the normal
    // scale undoes that.
    space.normal_scale = {kScale, kScale, kScale};
    RAL::Scalef(kScale);
    space.RenderDynamicVoxels({0, 0, 0}, true, true);
    EXPECT_EQ(space.DynamicTrianglesDrawn(), 24u);
    EXPECT_EQ(RAL::GetError(), 0u);
    const int px = kSize / 2;
    ExpectRgb(Pixel(int(px - 0.8f * kScale), px), {240, 120, 60}, 3, "head-on front");
    const float lit = 0.4f + 0.8f * std::sqrt(0.5f);
    const Rgb want{int(200 * lit), int(100 * lit), int(50 * lit)};
    const int turnedX = int(px + 0.8f * kScale);
    ExpectRgb(Pixel(turnedX - 4, px), want, 4, "turned, left half");
    ExpectRgb(Pixel(turnedX + 4, px), want, 4, "turned, right half");
    EXPECT_FALSE(RAL::enabled_render_flags & (1u << RAL::RenderFlag_Lighting));
    EXPECT_FALSE(RAL::enabled_draw_arrays & (1u << RAL::VertexArray_Normal));
}

TEST_F(VoxelDraw, WorldAndDebrisShareOnePassWithDepth) {
    // A flying cube in front of a wall of voxels covers it; one behind the
    // wall is hidden.
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize({8, 8, 4}, {8, 8, 4}, 4));
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) space.Set(0xFF00FF00, {x, y, 1});  // green wall, front at z = 2
    auto* before = new StillVoxel;
    before->position = {2.0f, 4.0f, 3.0f};
    before->half_size = 0.5f;
    before->colour[1] = before->colour[2] = 0;  // red
    auto* behind = new StillVoxel;
    behind->position = {6.0f, 4.0f, 0.5f};
    behind->half_size = 0.5f;
    behind->colour[0] = behind->colour[1] = 0;  // blue
    space.AddDynamicVoxel(before);
    space.AddDynamicVoxel(behind);

    RAL::Scalef(6.0f);
    space.normal_scale = {6.0f, 6.0f, 6.0f};
    space.Render({4.0f, 4.0f, 0.0f}, {64, 64, 64}, 0, true);
    EXPECT_EQ(space.DynamicTrianglesDrawn(), 24u);
    const int c = kSize / 2;
    ExpectRgb(Pixel(c - 12, c), {255, 0, 0}, 3, "debris in front of the wall");
    ExpectRgb(Pixel(c + 12, c), {0, 255, 0}, 3, "wall in front of the debris");
    ExpectRgb(Pixel(c, c + 12), {0, 255, 0}, 3, "wall");
}

// With a cover, everything a world draws (chunks and debris) lies below the
// top of its column, and the skyline follows the ground within a chunk: a
// column over low ground stays below one over a peak.
TEST_F(VoxelDraw, CoverHoldsWhatTheWorldDrawsBelowItsSkyline) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize({16, 8, 4}, {8, 8, 4}, 4));
    auto height = [](unsigned x) { return x == 10 || x == 11 ? 7u : x % 3 + 1; };
    for (unsigned z = 0; z < 4; ++z)
        for (unsigned x = 0; x < 16; ++x)
            for (unsigned y = 0; y < height(x); ++y) space.Set(0xFF20A060, {x, y, z});
    auto* flying = new StillVoxel;
    flying->position = {4.0f, 6.5f, 2.0f};
    flying->half_size = 0.5f;
    flying->rotation_axis = {0, 0, 1};
    flying->angle = 30;
    space.AddDynamicVoxel(flying);

    RAL::ClearColor4f(0, 0, 0, 1);
    RAL::Clear(RAL::ClearBit_Color | RAL::ClearBit_Depth);
    RAL::Rotatef(25.0f, 1, 0, 0, false);
    RAL::Scalef(6.0f);
    space.normal_scale = {6.0f, 6.0f, 6.0f};
    ScreenCover cover;
    space.Render({8.0f, 4.0f, 2.0f}, {64, 64, 64}, 0, true, &cover);
    ASSERT_FALSE(cover.All());

    std::vector<unsigned char> rgb(size_t(kSize) * kSize * 3);
    ASSERT_TRUE(RAL::ReadPixels(0, 0, kSize, kSize, rgb.data()));
    size_t drawn = 0, above = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const unsigned char* p = &rgb[(size_t(y) * kSize + x) * 3];
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
            ++drawn;
            const float nx = (float(x) + 0.5f) * 2.0f / kSize - 1.0f, ny = (float(y) + 0.5f) * 2.0f / kSize - 1.0f;
            above += ny > cover.Top(unsigned((nx + 1.0f) * 0.5f * ScreenCover::kColumns));
        }
    EXPECT_GT(drawn, size_t(kSize) * kSize / 10);
    EXPECT_EQ(above, 0u);
    // World x to a column (the view's scale is 6 pixels a voxel, centred on x 8).
    auto column = [](float x) { return unsigned((6.0f * (x - 8.0f) / (kSize / 2.0f) + 1.0f) * 0.5f * ScreenCover::kColumns); };
    EXPECT_LT(cover.Top(column(13.5f)), cover.Top(column(11.0f)) - 0.2f) << "ground beside the peak, same chunk";
    EXPECT_LT(cover.Top(column(1.5f)), cover.Top(column(4.0f)) - 0.1f) << "ground beside the flying voxel";
}
