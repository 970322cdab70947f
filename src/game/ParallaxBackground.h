// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::ParallaxBackground: the flight's backdrop, four horizontal bands
// of one texture drifting at their own speeds, and an optional glow.
//
// Both are prepared vertex lists; a frame only shifts the bands' texture
// coordinates, so drawing the backdrop allocates nothing. A missing texture
// leaves its part undrawn instead of drawing with nothing bound.
#pragma once

#include "render/VertexList.h"

namespace KW {
class Resources;
class Texture2D;
}  // namespace KW

namespace Pipwhirl {

class ParallaxBackground {
public:
    static constexpr unsigned kBands = 4;
    static constexpr unsigned kVerticesPerQuad = 6;
    // The bands and, above the top one, more sky: lifted bands never leave
    // the top of the screen uncovered.
    static constexpr unsigned kQuads = kBands + 1;

    // Loads "testbg" and, with light, "light" from `resources` (null: no
    // textures, for a flight without a window).
    ParallaxBackground(KW::Resources* resources, bool light);
    ~ParallaxBackground();
    ParallaxBackground(const ParallaxBackground&) = delete;
    ParallaxBackground& operator=(const ParallaxBackground&) = delete;

    void PrepareArrays();
    // Drifts the bands by `amount` times their speeds.
    void Update(float amount);
    // Draws the bands (lifted by `lift`, never lowered) behind what is
    // already drawn and, with light, the glow over that scene (not over the
    // bands). Width and height are unused.
    void Render(float width, float height, float lift, bool light);
    void Reset();

    float Offset(unsigned band) const { return offsets[band]; }
    void SetOffset(unsigned band, float offset) { offsets[band] = offset; }
    bool HasBandTexture() const { return bands_texture != nullptr; }
    // u of vertex i of the bands as the next Render will draw it (the sky
    // above the top band drifts with it).
    float BandU(unsigned vertex) const;
    void ShiftBands();

private:
    KW::Texture2D* bands_texture = nullptr;
    KW::Texture2D* light_texture = nullptr;
    KW::VertexList_2D light_quad;
    KW::VertexList_2D bands;
    float initial_u[kQuads * kVerticesPerQuad] = {};
    float offsets[kBands] = {};
};

}  // namespace Pipwhirl
