// SPDX-License-Identifier: GPL-3.0-or-later
// Focus navigation over focus candidates.
#include "layout/LayoutFocus.h"

#include <cmath>

#include "foundation/MathHelpers.h"

namespace KW {

namespace {

// An item marks its focus through another item. A focus_item of 0 or equal to its own name hash
// does not count.
bool IsMarked(const Layout_FocusCandidate& c) {
    return c.can_focus && c.focus_item != 0 && c.focus_item != c.name_hash;
}

// An alpha of exactly 0 makes an item unreachable; any positive alpha passes.
bool IsReachable(const Layout_FocusCandidate& c) { return c.can_focus && c.clickable && c.alpha > 0; }

// Both bounds are inclusive, so a centre lying on an edge is inside.
bool Between(float v, float low, float high) { return v >= low && v <= high; }

}  // namespace

int NextFocusIndex(const Layout_FocusCandidate* items, int count, int current, int direction) {
    if (count <= 0) return -1;
    int step = direction < 0 ? -1 : 1;
    // With direction 0 or no valid current item, the search starts just outside the list: at -1
    // when stepping forward, so index 0 is visited first, or at count when stepping back, so the
    // last index is visited first.
    int start = direction == 0 || current < 0 || current >= count ? (step > 0 ? -1 : count) : current;
    bool (*const passes[2])(const Layout_FocusCandidate&) = {IsMarked, IsReachable};
    // The marked pass runs over the whole list before the reachable pass starts, so a marked item
    // far away beats a reachable neighbour.
    for (auto accepts : passes) {
        int index = start;
        for (int visited = 0; visited < count; ++visited) {
            // The double modulo keeps the index in range when stepping back. With count 5, index 0
            // and step -1, the result is (-1 % 5 + 5) % 5 = 4. After count steps the index is back
            // at current, so current itself is visited last and can be returned.
            index = ((index + step) % count + count) % count;
            if (accepts(items[index])) return index;
        }
    }
    return -1;
}

FocusArrow FocusArrowOfDegrees(float degrees) {
    // Checked in this order. When an angle lies exactly 45 degrees from two arrows, the earlier
    // one in the order up, right, down, left wins.
    const FocusArrow arrows[4] = {FocusArrow_Up, FocusArrow_Right, FocusArrow_Down, FocusArrow_Left};
    for (int i = 0; i < 4; ++i)
        if (GetAngleDif_Deg(degrees, 90.0f * float(i)) <= 45.0f) return arrows[i];
    // Reached only when no arrow's angle compares within 45 degrees.
    return FocusArrow_Up;
}

bool FocusSameRow(const Layout_FocusCandidate& a, const Layout_FocusCandidate& b) {
    // The test is symmetric but not transitive. For example, a spans 0..10 (centre 5) and b spans
    // 4..30 (centre 17): a's centre falls in b, so they share a row.
    return Between(a.CentreY(), b.top, b.bottom) || Between(b.CentreY(), a.top, a.bottom);
}

int FocusAlongRows(const Layout_FocusCandidate* items, int count, int current, FocusArrow arrow, int preferred) {
    // Nothing is focused, so the first item is picked as for direction 0.
    if (current < 0 || current >= count) return NextFocusIndex(items, count, -1, 0);
    const Layout_FocusCandidate& from = items[current];
    const bool horizontal = arrow == FocusArrow_Left || arrow == FocusArrow_Right;
    // y grows downwards, so Down, like Right, looks for larger coordinates.
    const float sign = arrow == FocusArrow_Right || arrow == FocusArrow_Down ? 1.0f : -1.0f;

    // Within the row: the nearest on the chosen side.
    if (horizontal) {
        int best = -1;
        float best_distance = 0;
        for (int i = 0; i < count; ++i) {
            const Layout_FocusCandidate& c = items[i];
            if (i == current || !IsReachable(c) || !FocusSameRow(from, c)) continue;
            float distance = sign * (c.CentreX() - from.CentreX());
            // Only items strictly on the chosen side count. An item with the same centre x is
            // skipped.
            if (distance <= 0) continue;
            // The strict comparison keeps the earlier item when two are equally near.
            if (best < 0 || distance < best_distance) {
                best = i;
                best_distance = distance;
            }
        }
        return best;
    }

    // Between rows: first the nearest row on the chosen side, named by its
    // nearest item, then the item within that row.
    int row = -1;
    float row_distance = 0;
    for (int i = 0; i < count; ++i) {
        const Layout_FocusCandidate& c = items[i];
        // Items in the current row are skipped, so the nearest row is the one holding the nearest
        // other-row item by centre y.
        if (i == current || !IsReachable(c) || FocusSameRow(from, c)) continue;
        float distance = sign * (c.CentreY() - from.CentreY());
        if (distance <= 0) continue;
        if (row < 0 || distance < row_distance) {
            row = i;
            row_distance = distance;
        }
    }
    if (row < 0) return -1;
    // The preferred item wins whenever it is reachable and lies in the chosen row but not the
    // current one, however far it is horizontally.
    if (preferred >= 0 && preferred < count && preferred != current && IsReachable(items[preferred]) &&
        FocusSameRow(items[row], items[preferred]) && !FocusSameRow(from, items[preferred]))
        return preferred;
    int best = -1;
    float best_offset = 0;
    for (int i = 0; i < count; ++i) {
        const Layout_FocusCandidate& c = items[i];
        // Candidates must share a row with the chosen nearest item, lie outside the current row
        // and lie on the chosen side. The one with the smallest horizontal centre offset wins.
        if (i == current || !IsReachable(c) || FocusSameRow(from, c) || !FocusSameRow(items[row], c)) continue;
        if (sign * (c.CentreY() - from.CentreY()) <= 0) continue;
        float offset = std::fabs(c.CentreX() - from.CentreX());
        if (best < 0 || offset < best_offset) {
            best = i;
            best_offset = offset;
        }
    }
    // Still -1 only if no item passed these tests, and then the focus stays.
    return best;
}

}  // namespace KW
