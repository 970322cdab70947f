// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/MathHelpers.h"
#include "foundation/Matrix4x4.h"
#include "foundation/Vector.h"

using namespace KW;

// Next rounds up and keeps exact powers (8 gives 8), Prev is strictly smaller (8 gives 4), and 0
// maps to 0 both ways.
TEST(PowersOfTwo, TableOfCases) {
    struct {
        unsigned n, next, prev;
    } cases[] = {
        {0, 0, 0},
        {1, 1, 0},
        {2, 2, 1},
        {3, 4, 2},
        {8, 8, 4},
        {1024, 1024, 512},
        {1025, 2048, 1024},
        {0x80000000u, 0x80000000u, 0x40000000u},
        // No 32-bit power of two is big enough: 0 at once, no endless loop.
        {0x80000001u, 0, 0x80000000u},
        {0xFFFFFFFFu, 0, 0x80000000u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NextPowerOf2(c.n), c.next) << c.n;
        EXPECT_EQ(PrevPowerOf2(c.n), c.prev) << c.n;
    }
    // CountBits counts set bits, so 0xF0F0, with two full nibbles, gives 8.
    EXPECT_EQ(CountBits(0), 0u);
    EXPECT_EQ(CountBits(0xF0F0u), 8u);
    EXPECT_EQ(CountBits(0xFFFFFFFFu), 32u);
}

TEST(Angles, Difference) {
    struct {
        float a, b, want;
    } cases[] = {
        {350, 10, 20}, {10, 350, 20}, {-90, 270, 0}, {0, 180, 180}, {0, 181, 179},
        {720, 0, 0},   {-710, 10, 0}, {1e9f, 1e9f, 0}, {-1e-6f, 0, 0},
    };
    // The result is the shortest separation in 0..180 whatever the winding. For example, -710 plus
    // 720 is 10, so against 10 it gives 0.
    for (const auto& c : cases) EXPECT_NEAR(GetAngleDif_Deg(c.a, c.b), c.want, 1e-3f) << c.a << " " << c.b;

    // Huge and infinite angles used to spin forever when adding 360 no longer
    // changed the value.
    float huge = GetAngleDif_Deg(3e38f, 0);
    EXPECT_TRUE(huge >= 0 && huge <= 180);
    // Infinite or NaN input must give NaN rather than a finite number or an endless loop.
    EXPECT_TRUE(std::isnan(GetAngleDif_Deg(std::numeric_limits<float>::infinity(), 0)));
    EXPECT_TRUE(std::isnan(GetAngleDif_Deg(0, std::nanf(""))));
}

TEST(Angles, LerpTakesTheShortWay) {
    struct {
        float from, to, t, want;
    } cases[] = {
        {350, 10, 0.5f, 360}, {10, 350, 0.5f, 0}, {0, 90, 0.5f, 45}, {-10, 10, 0.5f, 360},
        {90, 0, 1.0f, 0},     {0, 180, 0.5f, 90}, {-0.0f, 90, 0, 360},
    };
    // Expected values are exact, including whether a result on the wrap point comes out as 0 or
    // 360. Half way from 350 to 10 gives 360, while half way from 10 to 350 gives 0.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(LerpToAngle_Deg(c.from, c.to, c.t), c.want) << c.from << " " << c.to;
}

TEST(Geometry, PlaneThroughThreePoints) {
    const float p1[] = {0, 0, 2}, p2[] = {1, 0, 2}, p3[] = {0, 1, 2};
    float plane[4];
    MakePlaneEquation(plane, p1, p2, p3);
    EXPECT_FLOAT_EQ(plane[0], 0);
    EXPECT_FLOAT_EQ(plane[1], 0);
    EXPECT_FLOAT_EQ(plane[2], 1);
    // The plane is stored as a, b, c, d with d = -(normal · p1), so normal (0,0,1) through z = 2
    // gives d = -2.
    EXPECT_FLOAT_EQ(plane[3], -2);
    // Not normalised: the normal is the raw cross product.
    const float q2[] = {3, 0, 2};
    MakePlaneEquation(plane, p1, q2, p3);
    // With p2 at x = 3 the cross product (3,0,0) × (0,1,0) is (0,0,3), so c = 3 and d = -3 × 2 =
    // -6.
    EXPECT_FLOAT_EQ(plane[2], 3);
    EXPECT_FLOAT_EQ(plane[3], -6);
}

TEST(Geometry, PatchCoordsClipsAndMovesTexels) {
    struct {
        float rect[4], uv[4], clip[4];
        float wantRect[4], wantUV[4];
    } cases[] = {
        // Inside: untouched.
        {{10, 10, 20, 20}, {0, 0, 1, 1}, {0, 0, 100, 100}, {10, 10, 20, 20}, {0, 0, 1, 1}},
        // Left half cut away: u starts half way.
        {{-10, 0, 10, 10}, {0, 0, 1, 1}, {0, 0, 100, 100}, {0, 0, 10, 10}, {0.5f, 0, 1, 1}},
        // Bottom cut, texture upside down (v runs 1 -> 0).
        {{0, 0, 10, 40}, {0, 1, 1, 0}, {0, 0, 100, 30}, {0, 0, 10, 30}, {0, 1, 1, 0.25f}},
        // Right cut.
        {{90, 0, 110, 10}, {0, 0, 1, 1}, {0, 0, 100, 100}, {90, 0, 100, 10}, {0, 0, 0.5f, 1}},
        // No width: the texture coordinates stay numbers.
        {{-5, 0, -5, 10}, {0, 0, 1, 1}, {0, 0, 100, 100}, {0, 0, 0, 10}, {0, 0, 1, 1}},
    };
    for (auto& c : cases) {
        // Rect is left, top, right, bottom, and uv is u0, v0, u1, v1. Cutting an edge moves the
        // matching texture coordinate by the cut fraction: height 40 cut to 30 gives v1 = 1 + 0.75
        // × (0 - 1) = 0.25.
        PatchCoordsToScreen(c.rect, c.uv, c.clip);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(c.rect[i], c.wantRect[i]) << i;
            EXPECT_FLOAT_EQ(c.uv[i], c.wantUV[i]) << i;
        }
    }
}

TEST(Colour, HsvConversionBothWays) {
    const float kPi = 3.14159265f;
    struct {
        float rgb[3], hsv[3];
    } cases[] = {
        {{1, 0, 0}, {0, 1, 1}},
        {{0, 1, 0}, {2 * kPi / 3, 1, 1}},
        {{0, 0, 1}, {4 * kPi / 3, 1, 1}},
        {{1, 0, 1}, {5 * kPi / 3, 1, 1}},  // negative hue wraps
        {{0.5f, 0.5f, 0.5f}, {2 * kPi, 0, 0.5f}},
        {{0, 0, 0}, {2 * kPi, 0, 0}},
        {{1, 0.5f, 0}, {kPi / 6, 1, 1}},
        {{0.2f, 0.4f, 0.4f}, {kPi, 0.5f, 0.4f}},
    };
    for (const auto& c : cases) {
        float hsv[3], rgb[3];
        // Hue is in radians within 0..2π, and grey and black come out with hue 2π and saturation
        // 0. HSVtoRGB must invert each case.
        RGBtoHSV(c.rgb, hsv);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(hsv[i], c.hsv[i], 1e-5f) << c.rgb[0] << c.rgb[1] << c.rgb[2];
        HSVtoRGB(hsv, rgb);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 1e-5f);
    }
    // Hues outside 0 .. 2π wrap, negative ones too.
    float rgb[3];
    const float minusRed[] = {-2 * kPi, 1, 1};
    HSVtoRGB(minusRed, rgb);
    EXPECT_NEAR(rgb[0], 1, 1e-5f);
    EXPECT_NEAR(rgb[1], 0, 1e-5f);
    const float nanHue[] = {std::nanf(""), 1, 1};
    HSVtoRGB(nanHue, rgb);
    // A NaN hue must still produce no NaN channel.
    EXPECT_FALSE(std::isnan(rgb[0]) || std::isnan(rgb[1]) || std::isnan(rgb[2]));
}

TEST(Colour, SetFromHTML) {
    struct {
        const char* text;
        unsigned char want[4];
    } cases[] = {
        {"#ff000080", {255, 0, 0, 128}},
        {"#00ff00", {0, 255, 0, 255}},
        {"#0A0b0C0d", {10, 11, 12, 13}},
        {"#12", {0x12, 255, 255, 255}},
        {"#1g", {1, 255, 255, 255}},
        {"ff0000", {255, 255, 255, 255}},  // no '#': nothing is read
        {"", {255, 255, 255, 255}},
        {nullptr, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        Vector4D<unsigned char> v{1, 2, 3, 4};
        // Starting from 1,2,3,4 shows that every channel not read from the text is set to 255.
        // Text without a leading '#', empty text and null read nothing, and "#1g" yields 1 because
        // reading stops at the 'g'.
        v.SetFromHTML(c.text);
        EXPECT_EQ(v, (Vector4D<unsigned char>{c.want[0], c.want[1], c.want[2], c.want[3]}))
            << (c.text ? c.text : "(null)");
    }
    float f[4];
    // The static overload writes floats, scaling each byte by 1/255, so 0x80 becomes about 0.502.
    Vector4D<float>::SetFromHTML("#ff800000", f);
    EXPECT_FLOAT_EQ(f[0], 255 * 0.003921569f);
    EXPECT_FLOAT_EQ(f[1], 128 * 0.003921569f);
    EXPECT_FLOAT_EQ(f[3], 0);
}

TEST(Vectors, AggregatesAndAliases) {
    Vector4D<int> rect{1, 2, 3, 4};
    EXPECT_EQ(rect.left(), 1);
    EXPECT_EQ(rect.bottom(), 4);
    // right() returns a reference to z, so assigning through the alias changes the member.
    rect.right() = 30;
    EXPECT_EQ(rect.z, 30);
    Vector4D<float> colour{0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_FLOAT_EQ(colour.a(), 0.4f);

    Vector3D<float> a{1, 0, 0}, b{0, 1, 0};
    EXPECT_EQ(a.Cross(b), (Vector3D<float>{0, 0, 1}));
    EXPECT_FLOAT_EQ((a + b).Length(), std::sqrt(2.0f));
    Vector3D<float> zero{0, 0, 0};
    // Normalizing a zero-length vector leaves it zero rather than producing NaN.
    zero.Normalize();
    EXPECT_EQ(zero, (Vector3D<float>{0, 0, 0}));
    Vector3D<unsigned> voxel{1, 2, 3};
    EXPECT_EQ((voxel + Vector3D<unsigned>{1, 1, 1}), (Vector3D<unsigned>{2, 3, 4}));
}

TEST(Matrix, ColumnMajorMultiply) {
    using M = Matrix4x4<float>;
    M id = M::Identity();
    EXPECT_EQ(id.m[0], 1);
    EXPECT_EQ(id.m[1], 0);
    EXPECT_EQ(id.m[15], 1);

    M t = M::Translation(1, 2, 3);
    // Storage is column-major, so the translation sits in m[12], m[13] and m[14].
    EXPECT_EQ(t.m[12], 1);
    EXPECT_EQ(t.m[13], 2);
    EXPECT_EQ(t.m[14], 3);
    EXPECT_EQ(t * id, t);
    EXPECT_EQ(id * t, t);

    // current × given applies the given matrix first: scale, then translate.
    M ts = t * M::Scale(2, 2, 2);
    // Scale acts first: (1,1,1) becomes (2,2,2), then the translation adds (1,2,3) for (3,4,5).
    // The reverse order gives (2,3,4), scaled to (4,6,8).
    EXPECT_EQ(ts.TransformPoint({1, 1, 1}), (Vector3D<float>{3, 4, 5}));
    M st = M::Scale(2, 2, 2) * t;
    EXPECT_EQ(st.TransformPoint({1, 1, 1}), (Vector3D<float>{4, 6, 8}));
    // Directions skip the translation, so only the scale acts.
    EXPECT_EQ(ts.TransformDirection({1, 0, 0}), (Vector3D<float>{2, 0, 0}));

    // A non-symmetric product checked element by element.
    M a{}, b{};
    for (int i = 0; i < 16; ++i) {
        a.m[i] = float(i + 1);
        b.m[i] = float(16 - i);
    }
    M p = a * b;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) {
            float sum = 0;
            // Element (row r, column c) lives at m[c * 4 + r], so this is the ordinary
            // row-by-column sum in column-major storage.
            for (unsigned k = 0; k < 4; ++k) sum += a.m[k * 4 + r] * b.m[c * 4 + k];
            EXPECT_EQ(p.m[c * 4 + r], sum);
        }
}
