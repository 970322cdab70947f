// SPDX-License-Identifier: GPL-3.0-or-later
// Layout geometry: quads with scale, rotation and partial rectangles, the hit
// rectangle that goes with them, custom vertices, sectors and nine-patch
// frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "layout/LayoutGeometry.h"

using namespace KW;

namespace {

struct V {
    float x, y, u, v;
};

std::vector<V> Read(const VertexList_2D& list) {
    std::vector<V> out;
    for (uint32_t i = 0; i < list.vertex_count; ++i) {
        Vector3D<float> p = list.GetCoord(i);
        Vector2D<float> t = list.GetTexCoord(i);
        out.push_back({p.x, p.y, t.x, t.y});
    }
    return out;
}

void ExpectVertex(const V& got, const V& want) {
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.u, want.u, 1e-4f);
    EXPECT_NEAR(got.v, want.v, 1e-4f);
}

const Vector4D<float> kWhite{1, 1, 1, 1};
const Vector4D<float> kFullUV{0, 0, 1, 1};
const Vector4D<float> kNoPartial{-1, 0, 0, 0};

}  // namespace

TEST(LayoutGeometry, QuadIsPlacedByAnchorAndScaleAndRotatesAboutTheFinalPosition) {
    const LayoutQuad quad = LayoutQuadFor({10, 5}, {40, 20}, {0.1f, 0.2f, 0.9f, 0.8f}, kNoPartial);
    VertexList_2D list;
    EmitLayoutQuad(list, {100, 50}, quad, 2.0f, 0.0f, kWhite);
    std::vector<V> v = Read(list);
    ASSERT_EQ(v.size(), 6u);
    // Two triangles: top-left, bottom-left, top-right; top-right, bottom-left, bottom-right.
    const V tl{80, 40, 0.1f, 0.2f}, bl{80, 80, 0.1f, 0.8f}, tr{160, 40, 0.9f, 0.2f}, br{160, 80, 0.9f, 0.8f};
    const V want[6] = {tl, bl, tr, tr, bl, br};
    for (int i = 0; i < 6; ++i) ExpectVertex(v[i], want[i]);

    // 90 degrees: (x, y) relative to F becomes (-y, x), y growing downwards.
    list.Reset();
    EmitLayoutQuad(list, {100, 50}, quad, 2.0f, 90.0f, kWhite);
    v = Read(list);
    ExpectVertex(v[0], {110, 30, 0.1f, 0.2f});  // (-20, -10) -> (10, -20)
    ExpectVertex(v[5], {70, 110, 0.9f, 0.8f});  // (60, 30) -> (-30, 60)
}

TEST(LayoutGeometry, PartialRectangleDrawsAndHitsTheSamePartAtAnyScale) {
    struct Case {
        const char* name;
        float scale;
        Vector2D<float> size;
        Vector4D<float> partial;
        Vector4D<float> rect;  // drawn and hit
        Vector4D<float> uv;
    } cases[] = {
        {"whole item", 1, {40, 20}, kNoPartial, {90, 45, 130, 65}, kFullUV},
        {"part at scale 1", 1, {40, 20}, {10, 5, 30, 15}, {100, 50, 120, 60}, {0.25f, 0.25f, 0.75f, 0.75f}},
        // The shift into the item is scaled like the part itself.
        {"part at scale 2", 2, {40, 20}, {10, 5, 30, 15}, {100, 50, 140, 70}, {0.25f, 0.25f, 0.75f, 0.75f}},
        {"part at scale 0.5", 0.5f, {40, 20}, {20, 0, 40, 20}, {105, 47.5f, 115, 57.5f}, {0.5f, 0, 1, 1}},
        // No size to take a part of: the uv property stays, no NaN.
        {"item without size", 1, {0, 0}, {10, 5, 30, 15}, {100, 50, 120, 60}, kFullUV},
    };
    const Vector2D<float> F{100, 50}, A{10, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutQuad quad = LayoutQuadFor(A, c.size, kFullUV, c.partial);
        const Vector4D<float> rect = LayoutQuadRect(F, quad, c.scale);
        EXPECT_FLOAT_EQ(rect.x, c.rect.x);
        EXPECT_FLOAT_EQ(rect.y, c.rect.y);
        EXPECT_FLOAT_EQ(rect.z, c.rect.z);
        EXPECT_FLOAT_EQ(rect.w, c.rect.w);
        VertexList_2D list;
        EmitLayoutQuad(list, F, quad, c.scale, 0.0f, kWhite);
        std::vector<V> v = Read(list);
        ExpectVertex(v[0], {c.rect.x, c.rect.y, c.uv.x, c.uv.y});
        ExpectVertex(v[5], {c.rect.z, c.rect.w, c.uv.z, c.uv.w});
    }
    EXPECT_TRUE(InsideRect({100, 50, 140, 70}, 140, 70));
    EXPECT_FALSE(InsideRect({100, 50, 140, 70}, 140.01f, 60));
}

TEST(LayoutGeometry, CustomVertexIsScaledAboutTheAnchorRotatedAndMoved) {
    VertexList_2D list;
    EmitLayoutVertex(list, {100, 50}, {10, 10}, 2.0f, 0.0f, {20, 15}, {0.3f, 0.7f}, kWhite);
    EmitLayoutVertex(list, {100, 50}, {10, 10}, 2.0f, 180.0f, {20, 15}, {0.3f, 0.7f}, kWhite);
    std::vector<V> v = Read(list);
    ExpectVertex(v[0], {120, 60, 0.3f, 0.7f});
    ExpectVertex(v[1], {80, 40, 0.3f, 0.7f});
}

TEST(LayoutGeometry, SectorWalksTheRimThroughTheCornersItPasses) {
    const Vector2D<float> F{100, 100}, half{20, 10};
    const Vector4D<float> colour{1, 0, 0, 0.5f};
    struct Case {
        const char* name;
        float start, sweep;
        std::vector<Vector2D<float>> rim;  // relative to F
    } cases[] = {
        // The quarter from 12 to 3 o'clock: (top centre, F, top-right), (top-right, F, right centre).
        {"quarter", 0, 90, {{0, -10}, {20, -10}, {20, 0}}},
        {"corner to corner", 45, 90, {{20, -10}, {20, 10}, {20, 10}}},
        {"three quarters", 90, 270, {{20, 0}, {20, 10}, {-20, 10}, {-20, -10}, {0, -10}}},
        // Past 12 o'clock the walk goes on through the corners of the next turn.
        {"across twelve", -90, 180, {{-20, 0}, {-20, -10}, {20, -10}, {20, 0}}},
        {"negative sweep runs back", -90, -45, {{-20, 10}, {-20, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VertexList_2D list;
        ASSERT_TRUE(EmitLayoutSector(list, F, half, c.start, c.sweep, colour));
        std::vector<V> v = Read(list);
        ASSERT_EQ(v.size(), 3 * (c.rim.size() - 1));
        for (size_t t = 0; t + 1 < c.rim.size(); ++t) {
            const Vector2D<float> a = c.rim[t], b = c.rim[t + 1];
            ExpectVertex(v[3 * t], {F.x + a.x, F.y + a.y, (a.x + 20) / 40, (a.y + 10) / 20});
            ExpectVertex(v[3 * t + 1], {F.x, F.y, 0.5f, 0.5f});
            ExpectVertex(v[3 * t + 2], {F.x + b.x, F.y + b.y, (b.x + 20) / 40, (b.y + 10) / 20});
        }
    }
    VertexList_2D list;
    EXPECT_FALSE(EmitLayoutSector(list, F, half, 180, 90, colour)) << "start above the sweep value";
    EXPECT_FALSE(EmitLayoutSector(list, F, {0, 10}, 0, 90, colour)) << "empty rectangle";
    EXPECT_FALSE(EmitLayoutSector(list, F, half, -400, 360, colour)) << "a whole turn is a quad";
    EXPECT_EQ(list.vertex_count, 0u);
    EXPECT_TRUE(IsLayoutSector(359.9f));
    EXPECT_FALSE(IsLayoutSector(360.0f));
    EXPECT_FALSE(IsLayoutSector(-360.0f));
}

TEST(LayoutGeometry, NinePatchCutsColumnsAndRowsInOrder) {
    LayoutPatchVertex out[kNinePatchMaxVertices];
    // Borders 4, 6, 12, 2 of a 32 x 16 texture around a 20 x 10 item.
    const Vector4D<float> borders{4, 6, 12, 2};
    const Vector2D<float> uv_scale{1.0f / 32, 1.0f / 16};
    ASSERT_EQ(NinePatchVertices(borders, 1.0f, uv_scale, true, {20, 10}, out), 54u);
    EXPECT_EQ(NinePatchVertices(borders, 1.0f, uv_scale, false, {20, 10}, out), 48u);

    // WT = 36, HT = 18. Columns x 0..4, 4..28, 28..32 (the far column is as
    // wide as the near border); rows y 0..6, 6..6, 6..12.
    struct Patch {
        const char* name;
        unsigned index;
        float x0, y0, x1, y1, u0, v0, u1, v1;
    } patches[] = {
        {"top-left", 0, 0, 0, 4, 6, 0, 0, 4.0f / 32, 6.0f / 16},
        {"top", 1, 4, 0, 28, 6, 4.0f / 32, 0, 1 - 12.0f / 32, 6.0f / 16},
        {"top-right", 2, 28, 0, 32, 6, 1 - 12.0f / 32, 0, 1, 6.0f / 16},
        {"right", 4, 28, 6, 32, 6, 1 - 12.0f / 32, 6.0f / 16, 1, 1 - 2.0f / 16},
        {"bottom-left", 5, 0, 6, 4, 12, 0, 1 - 2.0f / 16, 4.0f / 32, 1},
        {"centre", 8, 4, 6, 28, 6, 4.0f / 32, 6.0f / 16, 1 - 12.0f / 32, 1 - 2.0f / 16},
    };
    NinePatchVertices(borders, 1.0f, uv_scale, true, {20, 10}, out);
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.name);
        const LayoutPatchVertex* v = out + p.index * 6;
        // (x0, y0), (x0, y1), (x1, y0), (x1, y0), (x0, y1), (x1, y1)
        const LayoutPatchVertex want[6] = {{p.x0, p.y0, p.u0, p.v0}, {p.x0, p.y1, p.u0, p.v1},
                                           {p.x1, p.y0, p.u1, p.v0}, {p.x1, p.y0, p.u1, p.v0},
                                           {p.x0, p.y1, p.u0, p.v1}, {p.x1, p.y1, p.u1, p.v1}};
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(v[i].x, want[i].x);
            EXPECT_FLOAT_EQ(v[i].y, want[i].y);
            EXPECT_FLOAT_EQ(v[i].u, want[i].u);
            EXPECT_FLOAT_EQ(v[i].v, want[i].v);
        }
    }

    // Border scale 2 widens the borders on screen only; a negative uv scale
    // mirrors the texture ranges.
    NinePatchVertices({4, 4, 4, 4}, 2.0f, {-1.0f / 32, 1.0f / 32}, true, {20, 20}, out);
    EXPECT_FLOAT_EQ(out[2].x, 8.0f);                 // top-left patch ends at s L
    EXPECT_FLOAT_EQ(out[0].u, 1.0f);                 // mirrored: starts at u 1
    EXPECT_FLOAT_EQ(out[2].u, 1.0f - 4.0f / 32);     // ... and ends at su L + 1
    EXPECT_FLOAT_EQ(out[2].v, 0.0f);                 // v not mirrored
}
