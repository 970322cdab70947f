// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/ParallaxBackground.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/Hash.h"
#include "render/RAL.h"
#include "render/Texture.h"
#include "resources/Resources.h"

namespace Pipwhirl {

using KW::RAL;

namespace {

constexpr float kHalfWidth = 38.4f;
constexpr float kLightHalfHeight = 25.6f;
constexpr float kLightAlpha = 0.45f;
constexpr float kU0 = 0.1f, kU1 = 0.9f;
// Where the bands of "testbg" begin and end (v) and how they are laid out
// (y = kTop - kHeight * v).
const float kBandV[ParallaxBackground::kBands + 1] = {0.0f, 0.3569079f, 0.6332237f, 0.9210526f, 1.0f};
constexpr float kTop = 22.857143f;
constexpr float kHeight = 45.714287f;
const float kBandSpeed[ParallaxBackground::kBands] = {1.0f, 0.75f, 0.5f, 1.0f};
constexpr float kDistance = -43.5f;
// How far the sky reaches above the top band.
constexpr float kSkyAbove = 40.0f;
// x of a band per unit of u.
constexpr float kBandXPerU = 2.0f * kHalfWidth / (kU1 - kU0);

// How far (in 1/255) a plain rectangle may stray from the picture: less
// than the eye tells apart in a gradient.
constexpr float kTolerance = 2.0f;
// Screen pixels a texel covers at 1920 x 1080 (the side of a square of the
// same area): the bands' picture spans 96 x 45.7 units at 25.2 pixels a
// unit, the glow's 76.8 x 51.2.
constexpr float kBandTexelPixels = 6.5f;
constexpr float kGlowTexelPixels = 12.3f;

// The band a vertex belongs to (the sky above the top band is band 0).
unsigned BandOf(unsigned vertex) { return (vertex / ParallaxBackground::kVerticesPerQuad) % ParallaxBackground::kBands; }

// Two triangles of a quad from (x0, y0, u0, v0) to (x1, y1, u1, v1), split
// from the first corner to the last, with the colours of its corners (x0,
// y0), (x1, y0), (x0, y1), (x1, y1).
void Quad(KW::VertexList_2D& list, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
          const float colours[4][4]) {
    const float corners[6][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x1, y1, u1, v1},
                                 {x0, y0, u0, v0}, {x1, y1, u1, v1}, {x0, y1, u0, v1}};
    const unsigned corner_colour[6] = {0, 1, 3, 0, 3, 2};
    for (unsigned i = 0; i < 6; ++i) {
        const float position[3] = {corners[i][0], corners[i][1], 0.0f};
        list.Vertex_3vp2vt4vc(position, corners[i] + 2, colours[corner_colour[i]]);
    }
}

void Quad(KW::VertexList_2D& list, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
          const float colour[4]) {
    const float colours[4][4] = {{colour[0], colour[1], colour[2], colour[3]},
                                 {colour[0], colour[1], colour[2], colour[3]},
                                 {colour[0], colour[1], colour[2], colour[3]},
                                 {colour[0], colour[1], colour[2], colour[3]}};
    Quad(list, x0, y0, x1, y1, u0, v0, u1, v1, colours);
}

float* TexCoordOf(KW::VertexList_2D& list, unsigned vertex) {
    return reinterpret_cast<float*>(list.data + vertex * KW::VertexList_2D::kStride +
                                    KW::VertexList_2D::kTexCoordOffset);
}

// The texels GL samples, when the texture can be cut: filtered, not padded.
bool ReadTexels(KW::Texture2D* texture, std::vector<uint8_t>& texels, KW::PictureTexels& picture) {
    if (!texture->IsCreated() || texture->UsesUVFactor() || texture->GetFilter() != RAL::Filter_Linear) return false;
    const unsigned w = texture->GetStoredWidth(), h = texture->GetStoredHeight();
    if (w < 16 || h < 1) return false;
    texels.resize(size_t(w) * h * 4);
    texture->Bind();
    if (!RAL::GetTexImage2D(int(w), int(h), texels.data())) return false;
    picture = {texels.data(), w, h, texture->GetWrap() == RAL::Wrap_Repeat};
    return true;
}

// What a cut was made from: entering the title or the flight again cuts
// the same pictures, so the last cut of each is kept.
uint64_t PictureKey(const KW::PictureTexels& p) {
    uint64_t key = 1469598103934665603ull ^ (uint64_t(p.width) << 32 | p.height) ^ (p.repeat ? 1 : 0);
    for (size_t i = 0; i < size_t(p.width) * p.height * 4; ++i) key = (key ^ p.rgba[i]) * 1099511628211ull;
    return key;
}

struct BandsCache {
    uint64_t key = 0;
    std::vector<KW::PicturePatch> patches[ParallaxBackground::kBands];
    bool sky_plain = false;
    float sky_colour[4] = {};
};
struct GlowCache {
    uint64_t key = 0;
    std::vector<KW::PicturePatch> patches;
};

}  // namespace

ParallaxBackground::ParallaxBackground(KW::Resources* resources, bool light) {
    if (resources) {
        bands_texture = resources->Acquire<KW::Texture2D>(KW::HashConst("testbg"));
        if (light) light_texture = resources->Acquire<KW::Texture2D>(KW::HashConst("light"));
    }
    PrepareArrays();
}

ParallaxBackground::ParallaxBackground(KW::Texture2D* bands_picture, KW::Texture2D* light_picture)
    : bands_texture(bands_picture), light_texture(light_picture) {
    if (bands_texture) bands_texture->AddRef();
    if (light_texture) light_texture->AddRef();
    PrepareArrays();
}

ParallaxBackground::~ParallaxBackground() {
    if (bands_texture) bands_texture->Release();
    if (light_texture) light_texture->Release();
}

void ParallaxBackground::PrepareArrays() {
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float glow[4] = {1.0f, 1.0f, 1.0f, kLightAlpha};
    light_quad.Allocate(kVerticesPerQuad);
    light_quad.Reset();
    Quad(light_quad, -kHalfWidth, -kLightHalfHeight, kHalfWidth, kLightHalfHeight, 0.0f, 0.0f, 1.0f, 1.0f, glow);
    bands.Allocate(kQuads * kVerticesPerQuad);
    bands.Reset();
    for (unsigned i = 0; i < kBands; ++i)
        Quad(bands, -kHalfWidth, kTop - kHeight * kBandV[i], kHalfWidth, kTop - kHeight * kBandV[i + 1], kU0,
             kBandV[i], kU1, kBandV[i + 1], white);
    Quad(bands, -kHalfWidth, kTop + kSkyAbove, kHalfWidth, kTop, kU0, 0.0f, kU1, 0.0f, white);
    for (unsigned v = 0; v < kQuads * kVerticesPerQuad && v < bands.vertex_count; ++v)
        initial_u[v] = TexCoordOf(bands, v)[0];
}

void ParallaxBackground::Update(float amount) {
    for (unsigned i = 0; i < kBands; ++i) {
        offsets[i] += amount * kBandSpeed[i];
        while (offsets[i] > 1.0f) offsets[i] -= 1.0f;
    }
}

void ParallaxBackground::Reset() {
    for (float& offset : offsets) offset = 0.0f;
}

void ParallaxBackground::ShiftBands() {
    for (unsigned v = 0; v < kQuads * kVerticesPerQuad && v < bands.vertex_count; ++v)
        TexCoordOf(bands, v)[0] = initial_u[v] + offsets[BandOf(v)];
}

float ParallaxBackground::BandU(unsigned vertex) const {
    return initial_u[vertex] + offsets[BandOf(vertex)];
}

size_t ParallaxBackground::BandRectangles() const {
    size_t count = 0;
    for (const std::vector<KW::PicturePatch>& band : band_patches) count += band.size();
    return count;
}

void ParallaxBackground::CutBands() {
    if (bands_tried || !bands_texture || !bands_texture->IsCreated()) return;
    bands_tried = true;
    std::vector<uint8_t> texels;
    KW::PictureTexels picture;
    // The bands drift by wrapping their picture: it must repeat.
    if (!ReadTexels(bands_texture, texels, picture) || !picture.repeat) return;

    static BandsCache cache;
    const uint64_t key = PictureKey(picture);
    if (cache.key != key) {
        KW::PictureCutOptions options;
        options.tolerance = kTolerance;
        options.texel_pixels = kBandTexelPixels;
        for (unsigned i = 0; i < kBands; ++i)
            cache.patches[i] = KW::CutPictureStrip(picture, kBandV[i], kBandV[i + 1], options);
        // The sky above the top band shows the picture's top edge, one
        // colour when that edge is plain.
        cache.sky_plain = true;
        for (unsigned k = 0; k < 3; ++k) {
            const float first = KW::SamplePicture(picture, options, 0.5f / float(picture.width), 0.0f, k);
            cache.sky_colour[k] = first / 255.0f;
            for (unsigned c = 1; c < picture.width; ++c)
                if (std::fabs(KW::SamplePicture(picture, options, (float(c) + 0.5f) / float(picture.width), 0.0f,
                                                k) -
                              first) > kTolerance)
                    cache.sky_plain = false;
        }
        cache.sky_colour[3] = 1.0f;
        cache.key = key;
    }
    size_t plain = 1, textured = 1;
    for (unsigned i = 0; i < kBands; ++i) {
        band_patches[i] = cache.patches[i];
        for (const KW::PicturePatch& patch : band_patches[i]) (patch.textured ? textured : plain) += 2;
    }
    sky_plain = cache.sky_plain;
    for (unsigned k = 0; k < 4; ++k) sky_colour[k] = cache.sky_colour[k];
    // A band shows less than a period, so at most two copies of each
    // rectangle: room for all of them once.
    band_plain.Allocate(unsigned(plain * kVerticesPerQuad));
    band_textured.Allocate(unsigned(textured * kVerticesPerQuad));
    bands_cut = true;
}

void ParallaxBackground::CutGlow() {
    if (glow_tried || !light_texture || !light_texture->IsCreated()) return;
    glow_tried = true;
    std::vector<uint8_t> texels;
    KW::PictureTexels picture;
    if (!ReadTexels(light_texture, texels, picture)) return;

    static GlowCache cache;
    const uint64_t key = PictureKey(picture);
    if (cache.key != key) {
        // The glow is added to the screen as its colour times its alpha
        // times kLightAlpha: that is what a plain rectangle shows, and what
        // shows nothing is left out.
        KW::PictureCutOptions options;
        options.tolerance = kTolerance;
        options.texel_pixels = kGlowTexelPixels;
        options.premultiply = true;
        options.alpha_scale = kLightAlpha;
        options.drop_empty = true;
        cache.patches = KW::CutPictureStrip(picture, 0.0f, 1.0f, options);
        cache.key = key;
    }
    glow_patches = cache.patches;
    const float glow[4] = {1.0f, 1.0f, 1.0f, kLightAlpha};
    size_t plain = 0, textured = 0;
    for (const KW::PicturePatch& patch : glow_patches) (patch.textured ? textured : plain) += 1;
    glow_plain.Allocate(unsigned(plain * kVerticesPerQuad));
    glow_textured.Allocate(unsigned(textured * kVerticesPerQuad));
    glow_plain.Reset();
    glow_textured.Reset();
    // The glow's quad spans u 0..1 over x and v 0..1 upwards over y.
    for (const KW::PicturePatch& p : glow_patches) {
        const float x0 = -kHalfWidth + 2.0f * kHalfWidth * p.u0, x1 = -kHalfWidth + 2.0f * kHalfWidth * p.u1;
        const float y0 = -kLightHalfHeight + 2.0f * kLightHalfHeight * p.v0;
        const float y1 = -kLightHalfHeight + 2.0f * kLightHalfHeight * p.v1;
        if (p.textured) Quad(glow_textured, x0, y0, x1, y1, p.u0, p.v0, p.u1, p.v1, glow);
        else Quad(glow_plain, x0, y0, x1, y1, p.u0, p.v0, p.u1, p.v1, p.colour);
    }
    glow_cut = true;
}

// Each band's rectangles where its offset puts them: the band shows u from
// kU0 + offset across the screen, and the cut holds one period from half a
// texel, so a rectangle is laid out once or twice (one period on).
void ParallaxBackground::LayOutBands() {
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    band_plain.Reset();
    band_textured.Reset();
    for (unsigned i = 0; i < kBands; ++i) {
        const float left = kU0 + (offsets[i] - std::floor(offsets[i]));
        const float right = left + (kU1 - kU0);
        for (float period : {0.0f, 1.0f})
            for (const KW::PicturePatch& p : band_patches[i]) {
                const float u0 = p.u0 + period, u1 = p.u1 + period;
                if (u1 <= left || u0 >= right) continue;
                const float x0 = -kHalfWidth + (u0 - left) * kBandXPerU, x1 = -kHalfWidth + (u1 - left) * kBandXPerU;
                const float y0 = kTop - kHeight * p.v0, y1 = kTop - kHeight * p.v1;
                if (p.textured) Quad(band_textured, x0, y0, x1, y1, u0, p.v0, u1, p.v1, white);
                else Quad(band_plain, x0, y0, x1, y1, u0, p.v0, u1, p.v1, p.colour);
            }
    }
    // The sky above drifts with the top band.
    const float left = kU0 + (offsets[0] - std::floor(offsets[0]));
    if (sky_plain)
        Quad(band_plain, -kHalfWidth, kTop + kSkyAbove, kHalfWidth, kTop, left, 0.0f, left + kU1 - kU0, 0.0f,
             sky_colour);
    else
        Quad(band_textured, -kHalfWidth, kTop + kSkyAbove, kHalfWidth, kTop, left, 0.0f, left + kU1 - kU0, 0.0f,
             white);
}

// The bands and the glow are laid out for views up to 16:9. A wider view
// (21:9) would see past their ends, so they are stretched to its edges: the
// current projection tells how wide the view is at the bands' distance.
static float WidthScaleForView() {
    const float* projection = RAL::GetMatrix(RAL::Matrix_Projection);
    if (!projection || projection[0] <= 0.0f) return 1.0f;
    const float half_width = -kDistance / projection[0];
    return half_width > kHalfWidth ? half_width / kHalfWidth : 1.0f;
}

// How much farther than their own distance the bands can be drawn, the
// same on the screen, and still in front of the projection's far plane.
static float FarScaleForView() {
    const float* p = RAL::GetMatrix(RAL::Matrix_Projection);
    if (!p || p[11] != -1.0f || p[15] != 0.0f || !(p[10] + 1.0f < 0.0f)) return 1.0f;
    const float far_z = p[14] / (p[10] + 1.0f);
    const float scale = 0.98f * far_z / -kDistance;
    return std::isfinite(scale) && scale > 1.0f ? scale : 1.0f;
}

void ParallaxBackground::RenderBands(float lift, bool behind_scene) {
    if (!bands_texture) return;
    CutBands();
    RAL::DrawGroup("backdrop");
    RAL::MatrixMode(RAL::Matrix_ModelView);
    RAL::LoadIdentity();
    // Scaled about the eye, the bands cover the same pixels.
    if (behind_scene) RAL::Scalef(FarScaleForView());
    RAL::TranslateZf(kDistance);
    RAL::TranslateYf(-(lift > 0.0f ? lift : 0.0f));
    RAL::ScaleXf(WidthScaleForView());
    RAL::DisableRenderFlag(RAL::RenderFlag_Lighting);
    RAL::DisableRenderFlag(RAL::RenderFlag_CullFace);
    RAL::DisableRenderFlag(RAL::RenderFlag_Fog);
    RAL::DisableRenderFlag(RAL::RenderFlag_Blend);
    RAL::SetRenderFlag(RAL::RenderFlag_DepthTest, behind_scene);
    RAL::DepthMask(false);
    if (bands_cut && !draw_whole) {
        LayOutBands();
        // Plain rectangles are gradients between their corners.
        RAL::ShadeModel(RAL::Shade_Smooth);
        RAL::DisableRenderFlag(RAL::RenderFlag_Texture2D);
        band_plain.Bind();
        RAL::DrawArrays(RAL::VertexMode_Triangles, 0, band_plain.vertex_count);
        if (band_textured.vertex_count > 0) {
            RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
            bands_texture->Bind();
            band_textured.Bind();
            RAL::DrawArrays(RAL::VertexMode_Triangles, 0, band_textured.vertex_count);
        }
    } else {
        RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
        ShiftBands();
        bands_texture->Bind();
        bands.Bind();
        RAL::DrawArrays(RAL::VertexMode_Triangles, 0, bands.vertex_count);
    }
    RAL::ShadeModel(RAL::Shade_Flat);
    RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
    RAL::EnableRenderFlag(RAL::RenderFlag_DepthTest);
    RAL::DepthMask(true);
}

// The glow's rectangles cut to the runs of the cover's skyline: a run is
// the columns from x0 to x1 (normalised device x) below its top, mapped
// back onto the glow's plane through the projection. False when the
// projection is not one this mapping knows (the glow is then drawn whole).
bool ParallaxBackground::LayOutGlow(const KW::ScreenCover& cover) {
    const float* p = RAL::GetMatrix(RAL::Matrix_Projection);
    const float scale = WidthScaleForView();
    if (!p || p[1] != 0.0f || p[3] != 0.0f || p[4] != 0.0f || p[7] != 0.0f || !(p[0] * scale > 0.0f) ||
        !(p[5] > 0.0f))
        return false;
    const float w = p[11] * kDistance + p[15];
    if (!(w > 0.0f)) return false;
    const auto plane_x = [&](float ndc) { return (ndc * w - p[8] * kDistance - p[12]) / (p[0] * scale); };
    const auto plane_y = [&](float ndc) { return (ndc * w - p[9] * kDistance - p[13]) / p[5]; };
    // Exact at both ends, so an uncut side keeps the picture's own value.
    const auto mix = [](float a, float b, float t) { return t <= 0.0f ? a : t >= 1.0f ? b : a + (b - a) * t; };
    const float glow[4] = {1.0f, 1.0f, 1.0f, kLightAlpha};
    glow_plain_shown.Reset();
    glow_textured_shown.Reset();
    cover.ForEachRun([&](float nx0, float nx1, float ntop) {
        const float rx0 = plane_x(nx0), rx1 = plane_x(nx1), rtop = plane_y(ntop);
        for (const KW::PicturePatch& patch : glow_patches) {
            const float x0 = -kHalfWidth + 2.0f * kHalfWidth * patch.u0;
            const float x1 = -kHalfWidth + 2.0f * kHalfWidth * patch.u1;
            const float y0 = -kLightHalfHeight + 2.0f * kLightHalfHeight * patch.v0;
            const float y1 = -kLightHalfHeight + 2.0f * kLightHalfHeight * patch.v1;
            const float xa = std::max(x0, rx0), xb = std::min(x1, rx1), yb = std::min(y1, rtop);
            if (!(xa < xb) || !(y0 < yb)) continue;
            const float fa = (xa - x0) / (x1 - x0), fb = (xb - x0) / (x1 - x0), ft = (yb - y0) / (y1 - y0);
            const float u0 = mix(patch.u0, patch.u1, fa), u1 = mix(patch.u0, patch.u1, fb);
            const float v1 = mix(patch.v0, patch.v1, ft);
            if (patch.textured) {
                Quad(glow_textured_shown, xa, y0, xb, yb, u0, patch.v0, u1, v1, glow);
                continue;
            }
            // The corners' colours where the rectangle's gradient has them.
            const float (*c)[4] = patch.colour;
            float colours[4][4];
            for (unsigned k = 0; k < 4; ++k) {
                const float bottom_a = mix(c[0][k], c[1][k], fa), bottom_b = mix(c[0][k], c[1][k], fb);
                const float top_a = mix(c[2][k], c[3][k], fa), top_b = mix(c[2][k], c[3][k], fb);
                colours[0][k] = bottom_a;
                colours[1][k] = bottom_b;
                colours[2][k] = mix(bottom_a, top_a, ft);
                colours[3][k] = mix(bottom_b, top_b, ft);
            }
            Quad(glow_plain_shown, xa, y0, xb, yb, u0, patch.v0, u1, v1, colours);
        }
    });
    return true;
}

// The glow lights what stands in front of the backdrop and nothing of the
// backdrop itself: the depth test, reversed, lets it only onto pixels the
// scene drew nearer than the bands' plane (the bands write no depth). Cut
// to the skyline of what the scene drew, the sky above costs nothing.
void ParallaxBackground::RenderGlow(const KW::ScreenCover* cover) {
    glow_drawn = 0;
    if (!light_texture) return;
    CutGlow();
    const bool cut = glow_cut && !draw_whole;
    if (cut && cover && cover->Empty()) return;
    RAL::DrawGroup("glow");
    RAL::MatrixMode(RAL::Matrix_ModelView);
    RAL::LoadIdentity();
    RAL::TranslateZf(kDistance);
    RAL::ScaleXf(WidthScaleForView());
    const bool bounded = cut && cover && !cover->All() && LayOutGlow(*cover);
    KW::VertexList_2D& plain = bounded ? glow_plain_shown : glow_plain;
    KW::VertexList_2D& textured = !cut ? light_quad : bounded ? glow_textured_shown : glow_textured;
    RAL::DisableRenderFlag(RAL::RenderFlag_Lighting);
    RAL::DisableRenderFlag(RAL::RenderFlag_CullFace);
    RAL::DisableRenderFlag(RAL::RenderFlag_Fog);
    RAL::EnableRenderFlag(RAL::RenderFlag_DepthTest);
    RAL::DepthMask(false);
    RAL::DepthFunc(RAL::Depth_Greater);
    RAL::EnableRenderFlag(RAL::RenderFlag_Blend);
    if (cut && plain.vertex_count > 0) {
        // Plain rectangles carry the glow already multiplied by its alpha.
        RAL::ShadeModel(RAL::Shade_Smooth);
        RAL::DisableRenderFlag(RAL::RenderFlag_Texture2D);
        RAL::BlendFunc(RAL::BlendFactor_One, RAL::BlendFactor_One);
        plain.Bind();
        RAL::DrawArrays(RAL::VertexMode_Triangles, 0, plain.vertex_count);
        glow_drawn += plain.vertex_count / kVerticesPerQuad;
    }
    if (textured.vertex_count > 0) {
        RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
        RAL::BlendFunc(RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_One);
        light_texture->Bind();
        textured.Bind();
        RAL::DrawArrays(RAL::VertexMode_Triangles, 0, textured.vertex_count);
        glow_drawn += textured.vertex_count / kVerticesPerQuad;
    }
    RAL::ShadeModel(RAL::Shade_Flat);
    RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
    RAL::DepthFunc(RAL::Depth_Less);
    RAL::DepthMask(true);
    RAL::DisableRenderFlag(RAL::RenderFlag_Blend);
}

}  // namespace Pipwhirl
