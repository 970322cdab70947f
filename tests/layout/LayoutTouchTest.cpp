// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "layout/Layout.h"
#include "layout/LayoutTouch.h"

using namespace KW;

namespace {

// Gives each slot a distinct, non-null item pointer built from n. The pointer is only compared and
// never dereferenced, so Fake(2) later finds the slot taken with Fake(2).
Layout_AnimationItem* Fake(uintptr_t n) { return reinterpret_cast<Layout_AnimationItem*>(n * 16); }

TEST(LayoutTouchTest, SlotsKeepTheirOrderAndAFullTableIgnoresNewTouches) {
    Layout_TouchSlots slots;
    const float rect[4] = {0, 0, 10, 10};
    // Fills every slot with touch ids 1 to kSlots. Each touch uses its own item and the same
    // rectangle.
    for (unsigned i = 1; i <= Layout_TouchSlots::kSlots; ++i) ASSERT_NE(slots.Take(i, Fake(i), rect), nullptr);
    EXPECT_EQ(slots.Take(99, Fake(99), rect), nullptr);
    EXPECT_EQ(slots.FindTouch(99), nullptr);
    EXPECT_EQ(slots.Used(), Layout_TouchSlots::kSlots);

    // Frees one slot found by its item and one found by its touch id. Compact then closes both
    // gaps without reordering the rest, so the expected list is 1 to 10 without 2 and 5.
    slots.Free(slots.FindItem(Fake(2)));
    slots.Free(slots.FindTouch(5));
    slots.Compact();
    ASSERT_EQ(slots.Used(), Layout_TouchSlots::kSlots - 2);
    const uint32_t expected[] = {1, 3, 4, 6, 7, 8, 9, 10};
    for (unsigned i = 0; i < slots.Used(); ++i) EXPECT_EQ(slots[i].touch_id, expected[i]);
    EXPECT_EQ(slots.FindItem(Fake(2)), nullptr);
    // Once the table is compacted, a new touch goes to the end, after the survivors.
    ASSERT_NE(slots.Take(11, Fake(11), rect), nullptr);
    EXPECT_EQ(slots[slots.Used() - 1].touch_id, 11u);
    slots.Clear();
    EXPECT_EQ(slots.Used(), 0u);
}

TEST(LayoutTouchTest, TouchPointsLandWhereTheLayoutIsDrawn) {
    const float view[4] = {-40, 0, 520, 320};
    const float pivot[2] = {240, 160};
    struct {
        float nx, ny, rotation, x, y;
    } cases[] = {
        {0, 0, 0, -40, 0},
        {0.5f, 0.5f, 0, 240, 160},
        {1, 1, 0, 520, 320},
        {0.5f, 0.5f, 90, 240, 160},  // the pivot stays
        // A layout turned by 90 degrees draws its point (340, 160) at
        // (240, 260): a touch there means (340, 160).
        {280.0f / 560.0f, 260.0f / 320.0f, 90, 340, 160},
    };
    // TransformTouch first spreads the normalised point over the view rectangle. In the last case,
    // 0.5 gives 240 across a width of 560 starting at -40. It then undoes the rotation about the
    // pivot: (240, 260) lies 100 below the pivot and turns back to 100 right of it, which is (340,
    // 160).
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << "," << c.ny << " rot " << c.rotation);
        float x = c.nx, y = c.ny;
        TransformTouch(view, c.rotation, pivot, x, y);
        EXPECT_NEAR(x, c.x, 1e-3);
        EXPECT_NEAR(y, c.y, 1e-3);
    }
    Layout layout(nullptr, nullptr, nullptr);
    layout.SetCoords(0, 0, 480, 320);
    // With coords 0,0,480,320 the normalised point scales directly: 0.25 * 480 = 120 and 0.5 * 320
    // = 160.
    Vector2D<float> p = layout.TransformTouchCoords(Vector2D<float>{0.25f, 0.5f});
    EXPECT_FLOAT_EQ(p.x, 120);
    EXPECT_FLOAT_EQ(p.y, 160);
}

}  // namespace
