// SPDX-License-Identifier: GPL-3.0-or-later
// Touch slots and touch coordinates.
#include "layout/LayoutTouch.h"

#include <cmath>

namespace KW {

Layout_TouchSlot* Layout_TouchSlots::FindItem(const Layout_AnimationItem* item) {
    for (unsigned i = 0; i < used; ++i)
        if (slots[i].item == item) return &slots[i];
    return nullptr;
}

Layout_TouchSlot* Layout_TouchSlots::FindTouch(uint32_t touch_id) {
    for (unsigned i = 0; i < used; ++i)
        if (slots[i].item && slots[i].touch_id == touch_id) return &slots[i];
    return nullptr;
}

Layout_TouchSlot* Layout_TouchSlots::Take(uint32_t touch_id, Layout_AnimationItem* item, const float rect[4]) {
    // Compacting first reclaims slots that handlers freed while walking, so the capacity check
    // below counts only slots still holding an item, and the new slot goes right after the last
    // held one.
    Compact();
    if (used >= kSlots || !item) return nullptr;
    Layout_TouchSlot& slot = slots[used++];
    slot.touch_id = touch_id;
    slot.item = item;
    for (int i = 0; i < 4; ++i) slot.rect[i] = rect[i];
    return &slot;
}

void Layout_TouchSlots::Compact() {
    unsigned kept = 0;
    for (unsigned i = 0; i < used; ++i)
        if (slots[i].item) slots[kept++] = slots[i];
    // The slots past the kept ones are reset, so no stale item pointer or touch id lingers beyond
    // `used`.
    for (unsigned i = kept; i < used; ++i) slots[i] = Layout_TouchSlot();
    used = kept;
}

void Layout_TouchSlots::Clear() {
    for (Layout_TouchSlot& slot : slots) slot = Layout_TouchSlot();
    used = 0;
}

void TransformTouch(const float view_rect[4], float rotation, const float pivot[2], float& x, float& y) {
    // Input runs 0..1 over the viewport: with a view rectangle of {0, 0, 800, 600}, x = 0.5
    // becomes 400 and y = 0.25 becomes 150.
    x = view_rect[0] + (view_rect[2] - view_rect[0]) * x;
    y = view_rect[1] + (view_rect[3] - view_rect[1]) * y;
    if (rotation == 0) return;
    // The layout is drawn rotated by `rotation` about the pivot; undo it.
    double radians = -double(rotation) * M_PI / 180.0;
    double c = cos(radians), s = sin(radians);
    double dx = x - pivot[0], dy = y - pivot[1];
    x = float(pivot[0] + dx * c - dy * s);
    y = float(pivot[1] + dx * s + dy * c);
}

}  // namespace KW
