// SPDX-License-Identifier: GPL-3.0-or-later
// Focus navigation over focus candidates.
#include "layout/LayoutFocus.h"

#include <cmath>

#include "foundation/MathHelpers.h"

namespace KW {

namespace {

// Search limits of the directional focus: a candidate must lie within 75
// degrees of the wanted direction, and once one is found a later one may
// deviate at most 25 degrees more than it; nothing beyond 1000 units counts.
constexpr float kFocusMaxAngle = 75.0f;
constexpr float kFocusStartLimit = 85.0f;
constexpr float kFocusLimitSlack = 25.0f;
constexpr float kFocusStartDistance2 = 1000000.0f;

bool IsMarked(const Layout_FocusCandidate& c) {
    return c.can_focus && c.focus_item != 0 && c.focus_item != c.name_hash;
}

bool IsReachable(const Layout_FocusCandidate& c) { return c.can_focus && c.clickable && c.alpha > 0; }

// Direction from the focused point towards a candidate point, in the
// focus's degrees (0 up, 90 right; y grows downwards).
float DirectionTo(float fx, float fy, float px, float py) {
    float dx = fx - px, dy = fy - py;
    if (dx == 0 && dy == 0) return -90.0f;
    return float((M_PI / 2 - atan2(dx, dy)) * 180.0 / M_PI) - 90.0f;
}

}  // namespace

int NextFocusIndex(const Layout_FocusCandidate* items, int count, int current, int direction) {
    if (count <= 0) return -1;
    int step = direction < 0 ? -1 : 1;
    int start = direction == 0 || current < 0 || current >= count ? (step > 0 ? -1 : count) : current;
    bool (*const passes[2])(const Layout_FocusCandidate&) = {IsMarked, IsReachable};
    for (auto accepts : passes) {
        int index = start;
        for (int visited = 0; visited < count; ++visited) {
            index = ((index + step) % count + count) % count;
            if (accepts(items[index])) return index;
        }
    }
    return -1;
}

int NearestFocusIndex(const Layout_FocusCandidate* items, int count, int current, float degrees) {
    if (current < 0 || current >= count) return -1;
    const Layout_FocusCandidate& focused = items[current];
    float best_distance2 = kFocusStartDistance2;
    float limit = kFocusStartLimit;
    int winner = -1;
    for (int i = 0; i < count; ++i) {
        const Layout_FocusCandidate& c = items[i];
        if (i == current || !IsReachable(c)) continue;
        const float points[5][2] = {{c.x, c.y},
                                    {c.x - c.w * 0.5f, c.y - c.h * 0.5f},
                                    {c.x + c.w * 0.5f, c.y - c.h * 0.5f},
                                    {c.x - c.w * 0.5f, c.y + c.h * 0.5f},
                                    {c.x + c.w * 0.5f, c.y + c.h * 0.5f}};
        float nearest2 = 0, angle = 0;
        for (int p = 0; p < 5; ++p) {
            float dx = points[p][0] - focused.x, dy = points[p][1] - focused.y;
            float d2 = dx * dx + dy * dy;
            if (p == 0 || d2 < nearest2) {
                nearest2 = d2;
                angle = GetAngleDif_Deg(DirectionTo(focused.x, focused.y, points[p][0], points[p][1]), degrees);
            }
        }
        if (nearest2 < best_distance2 && angle < kFocusMaxAngle && angle <= limit) {
            best_distance2 = nearest2;
            limit = angle + kFocusLimitSlack;
            winner = i;
        }
    }
    return winner;
}

int FocusIndexInDirection(const Layout_FocusCandidate* items, int count, int current, float degrees) {
    int nearest = NearestFocusIndex(items, count, current, degrees);
    if (nearest >= 0) return nearest;
    if (current < 0 || current >= count) return NextFocusIndex(items, count, -1, 0);
    return NextFocusIndex(items, count, current, degrees > 45.0f ? 1 : -1);
}

}  // namespace KW
