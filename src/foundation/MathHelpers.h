// SPDX-License-Identifier: GPL-3.0-or-later
// Integer, angle, geometry and colour helpers of the engine.
#pragma once

namespace KW {

// The smallest power of two >= n (n itself when it is one); 0 for n = 0 and
// for n above 2^31, where no 32-bit power of two is big enough.
unsigned NextPowerOf2(unsigned n);
// The largest power of two strictly below n; 0 for n < 2.
unsigned PrevPowerOf2(unsigned n);
unsigned CountBits(unsigned n);

// Absolute difference of two angles in degrees, 0 .. 180. Any finite angle
// is accepted; an infinite or NaN angle gives NaN.
float GetAngleDif_Deg(float a, float b);
// From `from` towards `to` along the shorter way round, in degrees; the
// result is not wrapped (from 350 half way to 10 gives 360).
float LerpToAngle_Deg(float from, float to, float t);

// plane = A, B, C, D of A·x + B·y + C·z + D = 0 through three points, with
// (A, B, C) = (p2 - p1) x (p3 - p1), not normalised.
void MakePlaneEquation(float* plane, const float* p1, const float* p2, const float* p3);

// Clips rect (left, top, right, bottom) to clip (same form) and moves the
// texture coordinates uv (u at left, v at top, u at right, v at bottom)
// along, so the visible part of a picture keeps its texels.
void PatchCoordsToScreen(float* rect, float* uv, const float* clip);

// Hue in radians (0 .. 2π); saturation, value and channels 0 .. 1. Greys come
// back with hue 2π and saturation 0.
void RGBtoHSV(const float* rgb, float* hsv);
void HSVtoRGB(const float* hsv, float* rgb);

}  // namespace KW
