// SPDX-License-Identifier: GPL-3.0-or-later
// Hit rectangles of layout items, both forms: an animation item's answer for
// touches (clickable, touchable, visible, with its hit area offset) and a
// record's rectangle with an extra offset; and the render pass's result.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "layout/Layout.h"

using namespace KW;

namespace {

// Items at 10,10 sized 20 x 10 with anchor 5,5, shown by one key each.
std::unique_ptr<Layout> Load(const std::string& items, const std::string& animation_items) {
    TString text(("<layout>" + items + "<animation id=\"main\">" + animation_items + "</animation></layout>").c_str());
    std::unique_ptr<Layout> layout(new Layout(nullptr, nullptr, nullptr));
    EXPECT_TRUE(LayoutFromXML::LoadFromString(layout.get(), text, true));
    layout->Update(0.0f, nullptr);
    return layout;
}

std::string Item(const char* name, const char* extra = "") {
    return std::string("<item id=\"") + name +
           "\"><position value=\"10,10\"/><anchor value=\"5,5\"/><size value=\"20,10\"/>" + extra + "</item>";
}

std::string Shown(const char* name, const char* extra = "", const char* alpha = "1") {
    return std::string("<item value=\"") + name + "\">" + extra + "<key value=\"0\"><alpha value=\"" + alpha +
           "\"/></key></item>";
}

}  // namespace

TEST(LayoutHitTest, AnimationItemAnswersClickableTouchableOrMissed) {
    std::unique_ptr<Layout> layout =
        Load(Item("button") + Item("label") + Item("glass") + Item("ghost") + Item("wide", "<hit_area_offset value=\"-10,0,10,0\"/>"),
             Shown("button", "<on_click id=\"button_click\" value=\"1\"/>") + Shown("label") +
                 Shown("glass", "<no_touches/>") + Shown("ghost", "", "0") + Shown("wide") + Shown("missing"));
    Layout_Animation* animation = layout->CurrentAnimation();
    ASSERT_NE(animation, nullptr);
    struct Case {
        const char* item;
        float x, y;
        int answer;
    } cases[] = {
        {"button", 5, 5, 1},     // top-left corner of 5,5 .. 25,15
        {"button", 25, 15, 1},   // bottom-right corner
        {"button", 25.1f, 15, 0},
        {"label", 10, 10, -1},   // hit, but takes no clicks
        {"glass", 10, 10, 0},    // takes no touches
        {"ghost", 10, 10, 0},    // alpha 0
        {"wide", -4, 10, -1},    // widened by its hit area offset
        {"wide", 35, 10, -1},
        {"wide", 36, 10, 0},
        {"missing", 0, 0, 0},    // no layout item: never hit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        Layout_AnimationItem* item = animation->GetAnimationItemByName(c.item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->HitTest(c.x, c.y, nullptr), c.answer);
    }
    float rect[4];
    animation->GetAnimationItemByName("wide")->HitTest(0, 0, rect);
    EXPECT_FLOAT_EQ(rect[0], -5);
    EXPECT_FLOAT_EQ(rect[1], 5);
    EXPECT_FLOAT_EQ(rect[2], 35);
    EXPECT_FLOAT_EQ(rect[3], 15);
}

TEST(LayoutHitTest, ValuesRectangleTakesTheExtraOffsetAndTheScaledPartial) {
    std::unique_ptr<Layout> layout =
        Load(Item("part", "<scale value=\"2\"/><partial value=\"10,0,20,10\"/>"), Shown("part"));
    const Layout_Values& values = layout->CurrentAnimation()->GetAnimationItemByName("part")->current_values;
    // F - A s = 0,0; the part starts 10 * 2 units in and is 20 x 20.
    float rect[4];
    EXPECT_TRUE(values.HitTest(30, 10, rect, nullptr));
    EXPECT_FLOAT_EQ(rect[0], 20);
    EXPECT_FLOAT_EQ(rect[1], 0);
    EXPECT_FLOAT_EQ(rect[2], 40);
    EXPECT_FLOAT_EQ(rect[3], 20);
    EXPECT_FALSE(values.HitTest(10, 10, nullptr, nullptr)) << "the part of the item that is not drawn";
    const Vector4D<float> extra{-15, 0, 0, 0};
    EXPECT_TRUE(values.HitTest(10, 10, rect, &extra));
    EXPECT_FLOAT_EQ(rect[0], 5);
}

TEST(LayoutRenderResult, TrueWheneverAnAnimationIsCurrent) {
    // Still in its start delay, and with nothing visible: drawn all the same,
    // so a dialog over it is drawn too.
    TString text("<layout><item id=\"a\"><size value=\"4,4\"/></item><animation id=\"main\">"
                 "<start_delay value=\"5\"/><item value=\"a\"><key value=\"0\"/></item></animation></layout>");
    Layout layout(nullptr, nullptr, nullptr);
    ASSERT_TRUE(LayoutFromXML::LoadFromString(&layout, text, true));
    EXPECT_FALSE(layout.Render()) << "no current animation before the first update";
    layout.Update(1.0f / 60.0f, nullptr);
    EXPECT_TRUE(layout.Render());

    Layout empty(nullptr, nullptr, nullptr);
    empty.Update(1.0f / 60.0f, nullptr);
    EXPECT_FALSE(empty.Render());
}
