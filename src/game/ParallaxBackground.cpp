// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/ParallaxBackground.h"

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

// The band a vertex belongs to (the sky above the top band is band 0).
unsigned BandOf(unsigned vertex) { return (vertex / ParallaxBackground::kVerticesPerQuad) % ParallaxBackground::kBands; }

// Two triangles of a quad from (x0, y0, u0, v0) to (x1, y1, u1, v1).
void Quad(KW::VertexList_2D& list, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
          const float colour[4]) {
    const float corners[6][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x1, y1, u1, v1},
                                 {x0, y0, u0, v0}, {x1, y1, u1, v1}, {x0, y1, u0, v1}};
    for (const float* c : corners) {
        const float position[3] = {c[0], c[1], 0.0f};
        list.Vertex_3vp2vt4vc(position, c + 2, colour);
    }
}

float* TexCoordOf(KW::VertexList_2D& list, unsigned vertex) {
    return reinterpret_cast<float*>(list.data + vertex * KW::VertexList_2D::kStride +
                                    KW::VertexList_2D::kTexCoordOffset);
}

}  // namespace

ParallaxBackground::ParallaxBackground(KW::Resources* resources, bool light) : light_quad(nullptr), bands(nullptr) {
    if (resources) {
        bands_texture = resources->Acquire<KW::Texture2D>(KW::HashConst("testbg"));
        if (light) light_texture = resources->Acquire<KW::Texture2D>(KW::HashConst("light"));
    }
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

// The glow lights what stands in front of the backdrop and nothing of the
// backdrop itself (the bands cover it): drawn after the bands with the depth
// test reversed, it only touches pixels nearer than the bands, which keeps
// the sky, most of the screen, free of a full-screen blend.
void ParallaxBackground::Render(float, float, float lift, bool light) {
    RAL::LoadIdentity();
    RAL::TranslateZf(kDistance);
    RAL::DisableRenderFlag(RAL::RenderFlag_Lighting);
    RAL::DisableRenderFlag(RAL::RenderFlag_CullFace);
    RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
    RAL::EnableRenderFlag(RAL::RenderFlag_DepthTest);
    RAL::DepthMask(true);
    RAL::DisableRenderFlag(RAL::RenderFlag_Blend);
    if (bands_texture) {
        RAL::DrawGroup("backdrop");
        RAL::PushMatrix();
        RAL::TranslateYf(-(lift > 0.0f ? lift : 0.0f));
        ShiftBands();
        bands_texture->Bind();
        bands.Bind();
        RAL::DrawArrays(RAL::VertexMode_Triangles, 0, bands.vertex_count);
        RAL::PopMatrix();
    }
    if (light_texture && light) {
        RAL::DrawGroup("glow");
        RAL::DepthMask(false);
        RAL::DepthFunc(RAL::Depth_Greater);
        RAL::EnableRenderFlag(RAL::RenderFlag_Blend);
        RAL::BlendFunc(RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_One);
        light_texture->Bind();
        light_quad.Bind();
        RAL::DrawArrays(RAL::VertexMode_Triangles, 0, light_quad.vertex_count);
        RAL::DepthFunc(RAL::Depth_Less);
        RAL::DepthMask(true);
        RAL::DisableRenderFlag(RAL::RenderFlag_Blend);
    }
}

}  // namespace Pipwhirl
