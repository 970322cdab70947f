// SPDX-License-Identifier: GPL-3.0-or-later
// Easing curves and the interpolation of Layout_Values between keys.
#include <cmath>

#include "layout/LayoutAnimation.h"
#include "layout/LayoutValues.h"

namespace KW {

namespace {

constexpr float kPi = 3.14159265358979f;
// "hard" holds the start value until the segment is all but over.
constexpr float kHardThreshold = 0.99999f;

float Wave(float f) {
    if (f <= 0.5f) return (1 - cosf(f * kPi)) * 0.5f;
    return (sinf((f - 0.5f) * kPi) + 1) * 0.5f;
}

float WaveInverse(float f) {
    if (f <= 0.5f) return sinf(f * kPi) * 0.5f;
    return 1 - 0.5f * sinf((1 - f) * kPi);
}

struct Curve {
    uint32_t hash;
    float (*ease)(float);
};

const Curve kCurves[] = {
    {kCurveSqr, [](float f) { return f * f; }},
    {kCurveSin, [](float f) { return sinf(f * kPi / 2); }},
    {kCurveCos, [](float f) { return 1 - cosf(f * kPi / 2); }},
    {kCurveSin2, [](float f) { return sinf(f * f * kPi / 2); }},
    {kCurveCos2, [](float f) { return 1 - cosf(f * f * kPi / 2); }},
    {kCurveWave, Wave},
    {kCurveWaveInv, WaveInverse},
    {kCurveHard, [](float f) { return f < kHardThreshold ? 0.0f : 1.0f; }},
};

}  // namespace

float ModifyInterpolationFactor(float f, uint32_t curve) {
    for (const Curve& c : kCurves)
        if (c.hash == curve) return c.ease(f);
    return f;  // lerp, spline and every unknown name
}

float InterpolateCatmullRom(float p0, float p1, float p2, float p3, float t) {
    if (t <= 0) return p1;
    if (t >= 1) return p2;
    return 0.5f * (2 * p1 + t * (p2 - p0) + t * t * (2 * p0 - 5 * p1 + 4 * p2 - p3) +
                   t * t * t * (-p0 + 3 * p1 - 3 * p2 + p3));
}

// A spline runs one key ahead of the other curves: from the following key
// (P1) to the one after it (P2) while the time goes from this key to the
// following one, with this key (P0) and the key after next (P3) as guides.
void Layout_Values::Interpolate(const Layout_Values& target, float f, uint32_t curve,
                                const Layout_Values* after_next, const Layout_Values* after_after_next) {
    const bool spline = curve == kCurveSpline;
    const float g = spline ? f : ModifyInterpolationFactor(f, curve);
    const Layout_Values* p2 = after_next ? after_next : &target;
    const Layout_Values* p3 = after_after_next ? after_after_next : p2;
    for (const Layout_PropertyInfo& p : kLayoutProperties) {
        if (!(target.mask & p.bit)) continue;
        for (int c = p.first; c < p.first + p.count; ++c) {
            float& value = v[c].value;
            if (spline) value = InterpolateCatmullRom(value, target.v[c].value, p2->v[c].value, p3->v[c].value, g);
            else value += (target.v[c].value - value) * g;
        }
    }
}

void Layout_Values::InterpolateUnused(const Layout_Values& previous, const Layout_Values& later, float f) {
    for (const Layout_PropertyInfo& p : kLayoutProperties) {
        if ((mask & p.bit) || !(previous.mask & p.bit) || !(later.mask & p.bit)) continue;
        for (int c = p.first; c < p.first + p.count; ++c)
            v[c].value = previous.v[c].value + (later.v[c].value - previous.v[c].value) * f;
        mask |= p.bit;
    }
}

}  // namespace KW
