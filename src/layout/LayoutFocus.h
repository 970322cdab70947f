// SPDX-License-Identifier: GPL-3.0-or-later
// Focus navigation of a layout animation, as plain geometry.
//
// Keyboard and game pad drive a menu by moving a focus between its items.
// The animation describes its items as focus candidates (in file order) and
// these functions choose where the focus goes, so the rules can be read and
// tested apart from the items that carry them.
#pragma once

#include <cstdint>

namespace KW {

struct Layout_FocusCandidate {
    uint32_t name_hash = 0;
    uint32_t focus_item = 0;  // hash of the item drawn as its focus marker, 0 none
    bool can_focus = false;
    bool clickable = false;
    float alpha = 0;
    float x = 0, y = 0;  // final position (centre)
    float w = 0, h = 0;  // size
};

// Sequential focus: the index of the item that FocusNext(direction) focuses
// (direction 0 first, 1 next, -1 previous), or -1. Items are visited
// cyclically from `current` (-1: before the first item): first for an item
// that can take the focus and names a focus marker other than itself, and
// when a whole round finds none, for one that can take the focus, is
// clickable and visible.
int NextFocusIndex(const Layout_FocusCandidate* items, int count, int current, int direction);

// Directional focus from `current` towards `degrees` (0 up, 90 right, 180
// down, -90 left): the nearest visible, clickable, focusable item whose
// direction differs from the wanted one by less than 75 degrees, judged by
// the nearest of its centre and four corners. Returns -1 when none qualifies
// or nothing is focused.
int NearestFocusIndex(const Layout_FocusCandidate* items, int count, int current, float degrees);

// Where a directional command moves the focus: the nearest item, else on in
// sequence (forwards for directions above 45 degrees, backwards otherwise;
// the first item when nothing was focused).
int FocusIndexInDirection(const Layout_FocusCandidate* items, int count, int current, float degrees);

}  // namespace KW
