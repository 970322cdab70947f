// SPDX-License-Identifier: GPL-3.0-or-later
// KW::CutPictureStrip: a strip of a bilinear-filtered picture cut into
// rectangles that draw the same picture more cheaply: with vertex colours
// where the picture is a plain gradient, with the texture only where it has
// detail.
//
// On a software renderer the cost of a screen-sized picture is its
// fragments, and a textured fragment costs about four untextured ones, while
// every rectangle costs a fixed amount more. Magnified and filtered, a
// picture is linear between texel centres, so wherever its texels lie on the
// plane of a rectangle's corners (within a tolerance), Gouraud shading of
// that rectangle shows what the texture would. The cut puts rectangle edges
// on texel centres, so neighbours meet on the same values and no seam shows.
#pragma once

#include <cstdint>
#include <vector>

namespace KW {

// A picture as GL holds it: RGBA bytes, rows from v = 0.
struct PictureTexels {
    const uint8_t* rgba = nullptr;
    unsigned width = 0, height = 0;
    // Repeat or clamp to the edge, both axes alike.
    bool repeat = true;
};

// One rectangle of the cut, in texture coordinates. A plain one carries the
// colours of its corners, (u0, v0), (u1, v0), (u0, v1), (u1, v1), 0..1, to
// be drawn as two triangles split from (u0, v0) to (u1, v1).
struct PicturePatch {
    float u0, v0, u1, v1;
    bool textured;
    float colour[4][4];
};

struct PictureCutOptions {
    // How far (in 1/255) a plain rectangle may differ from the picture.
    float tolerance = 2.0f;
    // Screen pixels a texel spans on the screens that matter most: the cut
    // weighs the fragments it saves against the rectangles it adds.
    float texel_pixels = 8.0f;
    // What plain rectangles show of a texel: its colour, or with
    // premultiply its colour times its alpha times alpha_scale (for a
    // picture added to the screen); alpha is then 1.
    bool premultiply = false;
    float alpha_scale = 1.0f;
    // Leave out plain rectangles that show nothing (every value below half
    // a step of 1/255); for pictures added to the screen.
    bool drop_empty = false;
};

// Cuts the strip v0 <= v <= v1 of the picture (0 <= v0 < v1 <= 1). With
// repeat, the strip runs over one period from the first texel centre
// (u = 0.5 / width) to one period later; clamped, from u = 0 to 1. Rectangles come left to right, then top to bottom
// within a column; they tile the strip without overlap (less the dropped
// ones). Empty for a picture without texels.
std::vector<PicturePatch> CutPictureStrip(const PictureTexels& picture, float v0, float v1,
                                          const PictureCutOptions& options);

// The value (0..255, channel 0..2) the rectangles stand for at (u, v), as a
// bilinear filter reads the picture (premultiplied as the options say).
float SamplePicture(const PictureTexels& picture, const PictureCutOptions& options, float u, float v,
                    unsigned channel);

// The value a plain rectangle shows at (u, v) inside it.
float PatchValue(const PicturePatch& patch, float u, float v, unsigned channel);

}  // namespace KW
