// SPDX-License-Identifier: GPL-3.0-or-later
// Touch slots of a layout animation: which item each finger (or mouse
// button) is holding.
//
// A touch that begins on a clickable item takes a slot with the item and the
// hit rectangle it had at that moment; the slot is followed through drags
// until the touch is released, leaves that rectangle or disappears from the
// input. Used slots stay at the front in the order they were taken. When all
// slots are taken a new touch is ignored: the held items keep theirs.
#pragma once

#include <cstdint>

namespace KW {

class Layout_AnimationItem;

struct Layout_TouchSlot {
    uint32_t touch_id = 0;
    Layout_AnimationItem* item = nullptr;  // null: free
    float rect[4] = {0, 0, 0, 0};          // left, top, right, bottom at the start
};

class Layout_TouchSlots {
public:
    static constexpr unsigned kSlots = 10;

    // The slot holding the item, or null.
    Layout_TouchSlot* FindItem(const Layout_AnimationItem* item);
    Layout_TouchSlot* FindTouch(uint32_t touch_id);
    // Takes the first free slot; null (and nothing taken) when all are used.
    Layout_TouchSlot* Take(uint32_t touch_id, Layout_AnimationItem* item, const float rect[4]);
    // Marks a slot free; Compact moves the used ones to the front, keeping
    // their order. Handlers walking the slots free while walking and compact
    // afterwards.
    void Free(Layout_TouchSlot* slot) { slot->item = nullptr; }
    void Compact();
    void Clear();

    unsigned Used() const { return used; }
    Layout_TouchSlot& operator[](unsigned index) { return slots[index]; }

private:
    Layout_TouchSlot slots[kSlots];
    unsigned used = 0;
};

// A touch point from normalised input coordinates (0..1 over the viewport)
// to layout coordinates: scaled onto the view rectangle, then turned back by
// the layout's rotation (degrees) about the pivot, so a touch lands on what
// is drawn under it.
void TransformTouch(const float view_rect[4], float rotation, const float pivot[2], float& x,
                         float& y);

inline bool RectContains(const float rect[4], float x, float y) {
    return x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3];
}

}  // namespace KW
