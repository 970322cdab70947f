// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "foundation/Hash.h"
#include "layout/LayoutFocus.h"

using namespace KW;

namespace {

// A visible, clickable button whose box has its top left corner at (x, y).
Layout_FocusCandidate Button(float x, float y, float w = 40, float h = 20) {
    Layout_FocusCandidate c;
    c.can_focus = true;
    c.clickable = true;
    c.alpha = 1;
    c.left = x;
    c.top = y;
    c.right = x + w;
    c.bottom = y + h;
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

// The title's menu: a wide Play button above a row of four; the arrows move
// along the row and between the rows, and stop at the edges: Up from Play
// reaches nothing (certainly not Quit), Right from the last button stays.
TEST(LayoutFocusTest, ArrowsFollowTheRowsOfTheTitle) {
    enum { Play, Options, Scores, Achievements, Quit };
    const std::vector<Layout_FocusCandidate> items = {Button(332, 508, 360, 88), Button(22, 624, 230, 64),
                                                      Button(272, 624, 230, 64), Button(522, 624, 230, 64),
                                                      Button(772, 624, 230, 64)};
    struct {
        int from;
        FocusArrow arrow;
        int expected;
    } cases[] = {
        {Play, FocusArrow_Up, -1},          {Play, FocusArrow_Left, -1},
        {Play, FocusArrow_Right, -1},       {Play, FocusArrow_Down, Scores},  // equally near: the first
        {Scores, FocusArrow_Right, Achievements}, {Scores, FocusArrow_Left, Options},
        {Scores, FocusArrow_Down, -1},      {Options, FocusArrow_Left, -1},
        {Quit, FocusArrow_Right, -1},       {Quit, FocusArrow_Up, Play},
        {Achievements, FocusArrow_Up, Play},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " arrow " << c.arrow);
        EXPECT_EQ(FocusAlongRows(items.data(), int(items.size()), c.from, c.arrow, -1), c.expected);
    }
    // Down returns to the button Up came from.
    EXPECT_EQ(FocusAlongRows(items.data(), int(items.size()), Play, FocusArrow_Down, Quit), Quit);
    // ... but only when it lies in the row Down reaches.
    EXPECT_EQ(FocusAlongRows(items.data(), int(items.size()), Scores, FocusArrow_Up, Quit), Play);
}

// The options: two sliders, the row of three difficulties, a slider, a
// switch. Every choice of a row is reachable from its neighbours, a row is
// entered at the choice nearest to where the focus was, and what cannot be
// reached (hidden, not clickable) is passed over.
TEST(LayoutFocusTest, RowsOfChoicesAreWalkedInScreenOrder) {
    enum { Music, Sounds, Easy, Normal, Hard, Detail, Fullscreen, Hidden, Caption };
    std::vector<Layout_FocusCandidate> items = {
        Button(500, 150, 389, 13), Button(500, 218, 389, 13), Button(500, 272, 130, 52), Button(636, 272, 130, 52),
        Button(772, 272, 130, 52), Button(500, 354, 389, 13), Button(500, 406, 200, 56), Button(100, 290, 50, 20),
        Label(200, 290)};
    items[Hidden].alpha = 0;
    struct {
        int from;
        FocusArrow arrow;
        int expected;
    } cases[] = {
        {Easy, FocusArrow_Right, Normal}, {Normal, FocusArrow_Right, Hard}, {Hard, FocusArrow_Right, -1},
        {Hard, FocusArrow_Left, Normal},  {Easy, FocusArrow_Left, -1},      {Sounds, FocusArrow_Down, Normal},
        {Hard, FocusArrow_Down, Detail},  {Easy, FocusArrow_Up, Sounds},    {Detail, FocusArrow_Up, Normal},
        {Music, FocusArrow_Up, -1},       {Fullscreen, FocusArrow_Down, -1}, {Fullscreen, FocusArrow_Up, Detail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " arrow " << c.arrow);
        EXPECT_EQ(FocusAlongRows(items.data(), int(items.size()), c.from, c.arrow, -1), c.expected);
    }
    // Nothing focused: an arrow focuses the first item.
    EXPECT_EQ(FocusAlongRows(items.data(), int(items.size()), -1, FocusArrow_Down, -1), Music);
}

TEST(LayoutFocusTest, DegreesNameTheNearestArrow) {
    struct {
        float degrees;
        FocusArrow arrow;
    } cases[] = {{0, FocusArrow_Up},     {90, FocusArrow_Right}, {180, FocusArrow_Down}, {-90, FocusArrow_Left},
                 {270, FocusArrow_Left}, {-180, FocusArrow_Down}, {100, FocusArrow_Right}};
    for (const auto& c : cases) EXPECT_EQ(FocusArrowOfDegrees(c.degrees), c.arrow) << c.degrees;
}

}  // namespace
