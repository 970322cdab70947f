// SPDX-License-Identifier: GPL-3.0-or-later
// Focus navigation of a layout animation, as plain geometry.
//
// Keyboard and game pad drive a menu by moving a focus between its items.
// The animation describes its items as focus candidates (in file order) and
// these functions choose where the focus goes, so the rules can be read and
// tested apart from the items that carry them.
//
// The arrows follow what the player sees: a menu is read as rows (items
// whose boxes share a horizontal band). Left and Right move within the row,
// Up and Down to the nearest row above or below, and at the edge of the
// menu the focus stays where it is instead of jumping round to the other
// end (Up from "Play" must never land on "Quit").
#pragma once

#include <cstdint>

namespace KW {

struct Layout_FocusCandidate {
    uint32_t name_hash = 0;
    uint32_t focus_item = 0;  // hash of the item drawn as its focus marker, 0 none
    bool can_focus = false;
    bool clickable = false;
    float alpha = 0;
    // The drawn box in design units (y grows downwards).
    float left = 0, top = 0, right = 0, bottom = 0;

    float CentreX() const { return 0.5f * (left + right); }
    float CentreY() const { return 0.5f * (top + bottom); }
};

// Sequential focus: the index of the item that FocusNext(direction) focuses
// (direction 0 first, 1 next, -1 previous), or -1. Items are visited
// cyclically from `current` (-1: before the first item): first for an item
// that can take the focus and names a focus marker other than itself, and
// when a whole round finds none, for one that can take the focus, is
// clickable and visible.
int NextFocusIndex(const Layout_FocusCandidate* items, int count, int current, int direction);

// The four arrows, as the degrees the layout names them by (0 up, 90 right,
// 180 down, -90 left); other angles count as the nearest of the four.
enum FocusArrow { FocusArrow_Up, FocusArrow_Right, FocusArrow_Down, FocusArrow_Left };
FocusArrow FocusArrowOfDegrees(float degrees);

// Two boxes lie in one row when the centre line of either crosses the other.
bool FocusSameRow(const Layout_FocusCandidate& a, const Layout_FocusCandidate& b);

// Where an arrow moves the focus from `current` among the visible,
// clickable, focusable items, or -1 to stay:
// - Left/Right: the nearest item of the same row on that side.
// - Up/Down: the nearest row on that side; in it `preferred` (the item the
//   focus came from, so Down undoes Up) when it lies there, otherwise the
//   item nearest to the current one horizontally, the earlier one in file
//   order on a tie.
// With nothing focused an arrow focuses the first item (as FocusNext(0)).
int FocusAlongRows(const Layout_FocusCandidate* items, int count, int current, FocusArrow arrow, int preferred);

}  // namespace KW
