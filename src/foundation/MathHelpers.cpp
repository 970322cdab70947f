// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/MathHelpers.h"

#include <cmath>
#include <cstdint>

#include "foundation/Vector.h"

namespace KW {

unsigned NextPowerOf2(unsigned n) {
    // Smearing the highest set bit of n - 1 downwards fills every bit below it: 5 gives 4 (100),
    // then 111, then 8; 8 gives 7, then 8 again.
    if (n == 0 || n > 0x80000000u) return 0;
    n -= 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

unsigned PrevPowerOf2(unsigned n) {
    // Above 2^31 the next power does not fit, but the previous one does.
    if (n > 0x80000000u) return 0x80000000u;
    // Halving the next power always lands strictly below n: 5 gives 8 then 4, 8 gives 8 then 4, 1
    // gives 1 then 0.
    return NextPowerOf2(n) >> 1;
}

unsigned CountBits(unsigned n) { return unsigned(__builtin_popcount(n)); }

namespace {

float WrapDegrees(float a) {
    // fmod keeps the sign of a, so -30 stays -30 here and becomes 330 below.
    a = std::fmod(a, 360.0f);
    if (a < 0.0f) a += 360.0f;
    // A tiny negative angle plus 360 rounds up to 360 itself.
    if (a >= 360.0f) a -= 360.0f;
    return a;
}

}  // namespace

float GetAngleDif_Deg(float a, float b) {
    float d = std::fabs(WrapDegrees(a) - WrapDegrees(b));
    // Both angles lie in [0, 360), so d is below 360; above 180 the other way round is shorter:
    // 350 and 10 give 340, then 20.
    return d > 180.0f ? 360.0f - d : d;
}

float LerpToAngle_Deg(float from, float to, float t) {
    // signbit also catches -0.0. A from of -10 becomes 350; with to at 10 the difference -340
    // turns into 20, and t 0.5 gives 360.
    if (std::signbit(from)) from += 360.0f;
    if (std::signbit(to)) to += 360.0f;
    float d = to - from;
    if (d > 180.0f)
        d -= 360.0f;
    else if (d < -180.0f)
        d += 360.0f;
    return from + d * t;
}

void MakePlaneEquation(float* plane, const float* p1, const float* p2, const float* p3) {
    Vector3D<float> a{p1[0], p1[1], p1[2]};
    Vector3D<float> u = Vector3D<float>{p2[0], p2[1], p2[2]} - a;
    Vector3D<float> v = Vector3D<float>{p3[0], p3[1], p3[2]} - a;
    Vector3D<float> n = u.Cross(v);
    plane[0] = n.x;
    plane[1] = n.y;
    plane[2] = n.z;
    // D = -(n · p1) makes the equation zero at p1.
    plane[3] = -n.Dot(a);
}

namespace {

// Moves one edge coordinate into [lo, hi] and its texture coordinate by the
// same amount of texels.
void ClipEdge(float& pos, float& tex, float perUnit, float lo, float hi) {
    if (pos <= lo) {
        // Example: a rect from 0 to 100 with u from 0 to 1 gives perUnit 0.01; clipping the left
        // at 20 adds 0.2 to u and moves the edge to 20.
        tex -= perUnit * (pos - lo);
        pos = lo;
    } else if (pos > hi) {
        tex -= perUnit * (pos - hi);
        pos = hi;
    }
}

// Texels per design unit; a rectangle without extent has no texels to move
// (and would otherwise turn its coordinates into NaN).
float PerUnit(float t0, float t1, float p0, float p1) { return p1 != p0 ? (t1 - t0) / (p1 - p0) : 0.0f; }

}  // namespace

void PatchCoordsToScreen(float* rect, float* uv, const float* clip) {
    // Both rates come from the unclipped rectangle, so the edges moved later still use the
    // original slope.
    float du = PerUnit(uv[0], uv[2], rect[0], rect[2]);
    float dv = PerUnit(uv[1], uv[3], rect[1], rect[3]);
    ClipEdge(rect[0], uv[0], du, clip[0], clip[2]);
    ClipEdge(rect[1], uv[1], dv, clip[1], clip[3]);
    ClipEdge(rect[2], uv[2], du, clip[0], clip[2]);
    ClipEdge(rect[3], uv[3], dv, clip[1], clip[3]);
}

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPiOver3 = 1.0471976f;
constexpr float kThreeOverPi = 0.95492965f;

}  // namespace

void RGBtoHSV(const float* rgb, float* hsv) {
    float r = rgb[0], g = rgb[1], b = rgb[2];
    int maxChannel = 0;
    float max = r;
    if (g > max) {
        maxChannel = 1;
        max = g;
    }
    if (b > max) {
        maxChannel = 2;
        max = b;
    }
    float min = std::fmin(r, std::fmin(g, b));
    float delta = max - min;
    hsv[2] = max;
    // Near-grey and near-black colours take the grey result with the 2π hue marker.
    if (delta < 0.001f || max <= 0.001f) {
        hsv[0] = kTwoPi;
        hsv[1] = 0.0f;
        return;
    }
    hsv[1] = delta / max;
    float h;
    if (maxChannel == 0)
        h = (g - b) / delta;
    else if (maxChannel == 1)
        h = (b - r) / delta + 2.0f;
    else
        h = (r - g) / delta + 4.0f;
    // h counts sixths of the circle, -1 to 5; times π/3 gives radians, and a negative hue (red
    // largest, blue above green) wraps by 2π.
    h *= kPiOver3;
    if (h < 0.0f) h += kTwoPi;
    hsv[0] = h;
}

void HSVtoRGB(const float* hsv, float* rgb) {
    float s = hsv[1], v = hsv[2];
    float h = std::fmod(hsv[0] * kThreeOverPi, 6.0f);
    if (h < 0.0f) h += 6.0f;
    // A NaN or infinite hue would make the sector index undefined.
    if (std::isnan(h)) h = 0.0f;
    float fi = std::floor(h);
    int i = int(fi);
    float f = h - fi;
    // Flipping f in even sectors lets the single value n serve both the rising and the falling
    // channel: sector 0 at f 0.25 gives n = v·(1 - 0.75·s).
    if ((i & 1) == 0) f = 1.0f - f;
    float m = v * (1.0f - s);
    float n = v * (1.0f - s * f);
    float out[3];
    switch (i) {
        case 1: out[0] = n; out[1] = v; out[2] = m; break;
        case 2: out[0] = m; out[1] = v; out[2] = n; break;
        case 3: out[0] = m; out[1] = n; out[2] = v; break;
        case 4: out[0] = n; out[1] = m; out[2] = v; break;
        case 5: out[0] = v; out[1] = m; out[2] = n; break;
        // Besides sector 0 this also takes 6, which a tiny negative h plus 6 can round up to.
        default: out[0] = v; out[1] = n; out[2] = m; break;
    }
    rgb[0] = out[0];
    rgb[1] = out[1];
    rgb[2] = out[2];
}

}  // namespace KW
