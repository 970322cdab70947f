// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "foundation/Hash.h"
#include "layout/LayoutFocus.h"

using namespace KW;

namespace {

// A visible, clickable button of 40 x 20 at (x, y).
Layout_FocusCandidate Button(float x, float y) {
    Layout_FocusCandidate c;
    c.can_focus = true;
    c.clickable = true;
    c.alpha = 1;
    c.x = x;
    c.y = y;
    c.w = 40;
    c.h = 20;
    return c;
}

Layout_FocusCandidate Label(float x, float y) {
    Layout_FocusCandidate c = Button(x, y);
    c.clickable = false;
    return c;
}

TEST(LayoutFocusTest, SequentialFocusSkipsWhatCannotBeReachedAndWraps) {
    std::vector<Layout_FocusCandidate> items = {Label(0, 0), Button(0, 40), Button(0, 80), Label(0, 120),
                                                Button(0, 160)};
    items[2].alpha = 0;  // hidden
    const int n = int(items.size());
    struct {
        int current, direction, expected;
    } cases[] = {
        {-1, 0, 1}, {4, 0, 1},   // first: from the start whatever was focused
        {1, 1, 4}, {4, 1, 1},    // next, wrapping at the end
        {1, -1, 4}, {4, -1, 1},  // previous, wrapping at the start
        {-1, -1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " " << c.direction);
        EXPECT_EQ(NextFocusIndex(items.data(), n, c.current, c.direction), c.expected);
    }
    std::vector<Layout_FocusCandidate> none = {Label(0, 0)};
    EXPECT_EQ(NextFocusIndex(none.data(), 1, -1, 0), -1);
    EXPECT_EQ(NextFocusIndex(nullptr, 0, -1, 0), -1);
}

// Items that name a focus marker are preferred, even while they are still
// invisible (a menu focuses its first button before it has faded in).
TEST(LayoutFocusTest, ItemsWithAFocusMarkerComeFirst) {
    std::vector<Layout_FocusCandidate> items = {Button(0, 0), Button(0, 40), Button(0, 80)};
    items[2].alpha = 0;
    items[2].focus_item = GenerateHashFromString("marker");
    items[1].name_hash = items[1].focus_item = GenerateHashFromString("self");  // its own name does not count
    EXPECT_EQ(NextFocusIndex(items.data(), 3, -1, 0), 2);
    EXPECT_EQ(NextFocusIndex(items.data(), 3, 2, 1), 2);  // the only marked one, a full round
}

TEST(LayoutFocusTest, DirectionsPickTheNearestItemWithinTheAngle) {
    //        up
    // left focused right far-right
    //       down
    std::vector<Layout_FocusCandidate> items = {Button(200, 100), Button(200, 0), Button(100, 100),
                                                Button(300, 100), Button(400, 100), Button(200, 200)};
    struct {
        float degrees;
        int expected;
    } cases[] = {{0, 1}, {180, 5}, {-90, 2}, {90, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(NearestFocusIndex(items.data(), int(items.size()), 0, c.degrees), c.expected);
        EXPECT_EQ(FocusIndexInDirection(items.data(), int(items.size()), 0, c.degrees), c.expected);
    }
}

// One item straight to the right and a nearer one straight below: right
// means right.
TEST(LayoutFocusTest, ANearerItemInAnotherDirectionDoesNotWin) {
    std::vector<Layout_FocusCandidate> items = {Button(100, 100), Button(300, 100), Button(100, 130)};
    EXPECT_EQ(NearestFocusIndex(items.data(), 3, 0, 90), 1);
    EXPECT_EQ(NearestFocusIndex(items.data(), 3, 0, 180), 2);
}

TEST(LayoutFocusTest, WithoutAnItemInTheDirectionTheFocusMovesOnInSequence) {
    std::vector<Layout_FocusCandidate> items = {Button(100, 40), Button(100, 80), Button(100, 120)};
    const int n = int(items.size());
    EXPECT_EQ(NearestFocusIndex(items.data(), n, 1, 90), -1);  // nothing to the right
    EXPECT_EQ(FocusIndexInDirection(items.data(), n, 1, 90), 2);   // right: forwards
    EXPECT_EQ(FocusIndexInDirection(items.data(), n, 1, -90), 0);  // left: backwards
    EXPECT_EQ(FocusIndexInDirection(items.data(), n, 2, 180), 0);  // down from the last wraps
    EXPECT_EQ(FocusIndexInDirection(items.data(), n, 0, 0), 2);    // up from the first wraps
    EXPECT_EQ(FocusIndexInDirection(items.data(), n, -1, 180), 0); // nothing focused: the first
}

}  // namespace
