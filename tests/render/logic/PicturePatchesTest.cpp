// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting a filtered picture into plain and textured rectangles: whatever
// the picture, the rectangles cover the strip once, and a plain one shows
// the picture within the tolerance everywhere inside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render/PicturePatches.h"

using namespace KW;

namespace {

struct Picture {
    unsigned width, height;
    std::vector<uint8_t> rgba;

    Picture(unsigned w, unsigned h) : width(w), height(h), rgba(size_t(w) * h * 4, 255) {}
    uint8_t* At(unsigned x, unsigned y) { return &rgba[(size_t(y) * width + x) * 4]; }
    void Set(unsigned x, unsigned y, int r, int g, int b, int a = 255) {
        uint8_t* p = At(x, y);
        p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = uint8_t(a);
    }
};

Picture VerticalGradient() {
    Picture p(32, 16);
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) p.Set(x, y, 40 + 10 * int(y), 200 - 6 * int(y), 90);
    return p;
}

// A gradient with a block of noise and a hard edge: detail among plain parts.
Picture GradientWithDetail() {
    Picture p = VerticalGradient();
    for (unsigned y = 4; y < 9; ++y)
        for (unsigned x = 10; x < 17; ++x) p.Set(x, y, int((x * 97 + y * 61) % 255), int((x * 13) % 255), 7);
    for (unsigned y = 12; y < 16; ++y)
        for (unsigned x = 0; x < p.width; ++x)
            if (x > 20) p.Set(x, y, 250, 250, 250);
    return p;
}

Picture HorizontalGradient() {
    Picture p(32, 8);
    // Linear across one period but for the wrap back to the start.
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) p.Set(x, y, 5 * int(x), 100, 255 - 5 * int(x));
    return p;
}

Picture Noise() {
    Picture p(32, 16);
    uint32_t state = 12345;
    for (uint8_t& byte : p.rgba) byte = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    return p;
}

// A soft spot on nothing (alpha 0), added to the screen: what shows nothing
// is left out.
Picture Glow() {
    Picture p(24, 24);
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) {
            const float d = std::hypot((float(x) + 0.5f - 12.0f) / 12.0f, (float(y) + 0.5f - 12.0f) / 12.0f);
            const float a = d < 1.0f ? (1.0f - d) * (1.0f - d) : 0.0f;
            p.Set(x, y, 255, 236, 180, int(std::lround(255.0f * a)));
        }
    return p;
}

struct Case {
    const char* name;
    Picture picture;
    bool repeat;
    float v0, v1;
    PictureCutOptions options;
};

PictureCutOptions Added() {
    PictureCutOptions o;
    o.premultiply = true;
    o.alpha_scale = 0.45f;
    o.drop_empty = true;
    return o;
}

std::vector<Case> Cases() {
    return {
        {"vertical gradient", VerticalGradient(), true, 0.0f, 1.0f, {}},
        {"gradient with detail", GradientWithDetail(), true, 0.0f, 1.0f, {}},
        {"part of the height", GradientWithDetail(), true, 0.2f, 0.63f, {}},
        {"horizontal gradient", HorizontalGradient(), true, 0.0f, 1.0f, {}},
        {"noise", Noise(), true, 0.0f, 1.0f, {}},
        {"clamped glow added", Glow(), false, 0.0f, 1.0f, Added()},
    };
}

// Points spread over the strip, none on a rectangle edge (edges lie on
// texel centres and on v0, v1).
template <class Visit>
void ForPoints(const PictureTexels& t, const Case& c, Visit visit) {
    const float u_begin = t.repeat ? 0.5f / float(t.width) : 0.0f;
    const float u_span = 1.0f;
    for (unsigned j = 0; j < 53; ++j)
        for (unsigned i = 0; i < 97; ++i) {
            const float u = u_begin + u_span * (float(i) + 0.37f) / 97.0f;
            const float v = c.v0 + (c.v1 - c.v0) * (float(j) + 0.41f) / 53.0f;
            visit(u, v);
        }
}

}  // namespace

TEST(CutPictureStrip, CoversTheStripOnceAndPlainRectanglesShowThePicture) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const PictureTexels t{c.picture.rgba.data(), c.picture.width, c.picture.height, c.repeat};
        const std::vector<PicturePatch> patches = CutPictureStrip(t, c.v0, c.v1, c.options);
        ASSERT_FALSE(patches.empty());
        int worst_miss = 0;
        float worst = 0.0f;
        ForPoints(t, c, [&](float u, float v) {
            int covering = 0;
            for (const PicturePatch& p : patches) {
                if (u < p.u0 || u > p.u1 || v < p.v0 || v > p.v1) continue;
                ++covering;
                if (p.textured) continue;
                for (unsigned k = 0; k < 3; ++k)
                    worst = std::max(worst, std::fabs(PatchValue(p, u, v, k) - SamplePicture(t, c.options, u, v, k)));
            }
            if (covering == 0 && c.options.drop_empty) {
                // Left out: the picture shows nothing there.
                for (unsigned k = 0; k < 3; ++k)
                    EXPECT_LT(SamplePicture(t, c.options, u, v, k), 0.5f + c.options.tolerance) << u << ", " << v;
            } else if (covering != 1) {
                worst_miss = covering;
                ADD_FAILURE() << "covered " << covering << " times at " << u << ", " << v;
            }
        });
        EXPECT_EQ(worst_miss, 0);
        // The filter between sample points mixes two neighbours, one of which
        // may lie across the rectangle's diagonal: a little more than the
        // tolerance.
        EXPECT_LE(worst, c.options.tolerance + 0.75f);
    }
}

TEST(CutPictureStrip, TexturesOnlyWhereThePictureHasDetail) {
    struct Expect {
        const char* name;
        bool any_textured, all_textured;
        size_t most_rectangles;
    } expected[] = {
        // The picture repeats: its top and bottom half texels blend with
        // the other edge, a rectangle each.
        {"vertical gradient", false, false, 3},
        {"gradient with detail", true, false, 40},
        // Textured runs side by side join: noise is one rectangle.
        {"noise", true, true, 1},
        {"clamped glow added", true, false, 200},
    };
    std::vector<Case> cases = Cases();
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        const Case* c = nullptr;
        for (const Case& x : cases)
            if (std::string(x.name) == e.name) c = &x;
        ASSERT_NE(c, nullptr);
        const PictureTexels t{c->picture.rgba.data(), c->picture.width, c->picture.height, c->repeat};
        const std::vector<PicturePatch> patches = CutPictureStrip(t, c->v0, c->v1, c->options);
        bool any = false, all = true;
        for (const PicturePatch& p : patches) {
            any = any || p.textured;
            all = all && p.textured;
        }
        EXPECT_EQ(any, e.any_textured);
        EXPECT_EQ(all, e.all_textured);
        EXPECT_LE(patches.size(), e.most_rectangles);
    }
}

TEST(CutPictureStrip, NothingToCut) {
    const uint8_t texels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const PictureTexels none{nullptr, 0, 0, true};
    const PictureTexels one{texels, 1, 1, true};
    const PictureTexels fine{texels, 2, 1, true};
    EXPECT_FALSE(CutPictureStrip(fine, 0.0f, 1.0f, {}).empty());
    EXPECT_TRUE(CutPictureStrip(none, 0.0f, 1.0f, {}).empty());
    EXPECT_TRUE(CutPictureStrip(one, 0.0f, 1.0f, {}).empty());
    EXPECT_TRUE(CutPictureStrip(fine, 0.5f, 0.5f, {}).empty());
}
