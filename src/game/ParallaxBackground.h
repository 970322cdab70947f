// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::ParallaxBackground: the flight's backdrop, four horizontal bands
// of one texture drifting at their own speeds, and an optional glow that
// lights what stands in front of them.
//
// On a software renderer a screen-sized picture costs its fragments, and
// textured ones cost about four plain ones. So both pictures are cut once
// (KW::CutPictureStrip) into rectangles drawn with vertex colours where the
// picture is a plain gradient and with the texture only where it has
// detail; a frame lays the rectangles of each band out at its offset. The
// bands are drawn first, under everything and without depth, and the glow
// last, onto what was drawn nearer than the bands. When a picture cannot
// be cut (not yet on the GPU, unfiltered, padded) it is drawn whole. No
// frame allocates; a missing texture leaves its part undrawn.
#pragma once

#include <vector>

#include "render/PicturePatches.h"
#include "render/ScreenCover.h"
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
    // With the given pictures (either may be null), each taken with a
    // reference of its own.
    ParallaxBackground(KW::Texture2D* bands_picture, KW::Texture2D* light_picture);
    ~ParallaxBackground();
    ParallaxBackground(const ParallaxBackground&) = delete;
    ParallaxBackground& operator=(const ParallaxBackground&) = delete;

    void PrepareArrays();
    // Drifts the bands by `amount` times their speeds.
    void Update(float amount);
    // The bands, lifted by `lift` (never lowered), over the whole screen;
    // they neither test nor write depth, so draw them before the scene.
    // Behind the scene, they are drawn after its opaque parts instead, at
    // the far end of the view (the same picture on the screen), and fill
    // only the pixels the scene left: the parts the scene hides cost a
    // depth test instead of a fragment.
    void RenderBands(float lift, bool behind_scene = false);
    // The glow, added to what the scene drew in front of the bands' plane
    // (the depth test keeps it off the empty sky). With a cover of what the
    // scene drew, only the part below its skyline is rasterised.
    void RenderGlow(const KW::ScreenCover* cover = nullptr);
    // A cover for the caller to clear before its scene, hand to the worlds
    // and then to RenderGlow.
    KW::ScreenCover& GlowCover() { return glow_cover; }
    void Reset();

    float Offset(unsigned band) const { return offsets[band]; }
    void SetOffset(unsigned band, float offset) { offsets[band] = offset; }
    bool HasBandTexture() const { return bands_texture != nullptr; }
    // u of vertex i of the whole bands as the next RenderBands would draw them
    // uncut (the sky above the top band drifts with it).
    float BandU(unsigned vertex) const;
    void ShiftBands();
    // Whether the pictures are drawn cut (after the first RenderBands or
    // RenderGlow with a texture on the GPU), and into how many rectangles.
    bool BandsCut() const { return bands_cut; }
    // Draws the pictures whole, as a renderer for which textures cost no
    // more would (and to compare against).
    void DrawWhole(bool whole) { draw_whole = whole; }
    bool GlowCut() const { return glow_cut; }
    size_t BandRectangles() const;
    size_t GlowRectangles() const { return glow_patches.size(); }
    // The glow's rectangles (plain and textured) the last RenderGlow drew.
    size_t GlowRectanglesDrawn() const { return glow_drawn; }

private:
    void CutBands();
    void CutGlow();
    void LayOutBands();
    bool LayOutGlow(const KW::ScreenCover& cover);

    KW::Texture2D* bands_texture = nullptr;
    KW::Texture2D* light_texture = nullptr;
    KW::VertexList_2D light_quad;
    KW::VertexList_2D bands;
    float initial_u[kQuads * kVerticesPerQuad] = {};
    float offsets[kBands] = {};

    // The cut pictures: per band the rectangles of one period, the sky
    // above the top band as one colour when it is one, the glow's.
    bool draw_whole = false;
    bool bands_tried = false, bands_cut = false;
    std::vector<KW::PicturePatch> band_patches[kBands];
    bool sky_plain = false;
    float sky_colour[4] = {};
    bool glow_tried = false, glow_cut = false;
    std::vector<KW::PicturePatch> glow_patches;
    // The frame's rectangles, plain and textured, sized once.
    KW::VertexList_2D band_plain, band_textured;
    KW::VertexList_2D glow_plain, glow_textured;
    // The glow cut to a cover's skyline, laid out each frame.
    KW::ScreenCover glow_cover;
    KW::VertexList_2D glow_plain_shown, glow_textured_shown;
    size_t glow_drawn = 0;
};

}  // namespace Pipwhirl
