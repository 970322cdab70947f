// SPDX-License-Identifier: GPL-3.0-or-later
// Tutorial hints: queueing, the state rules, tutorials.dat and placement.
#include <gtest/gtest.h>

#include <string>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

#include "data/Paths.h"
#include "data/TempDir.h"
#include "input/Input.h"
#include "layout/Layout.h"
#include "layout/Tutorials.h"

using namespace KW;

namespace {

class TutorialsTest : public ::testing::Test {
protected:
    void SetUp() override { PathBuilder::Access().SetPrefix(PathID_Storage, dir.path.c_str()); }
    bool FileExists() const {
        struct stat st;
        return stat((dir / "tutorials.dat").c_str(), &st) == 0;
    }
    TempDir dir;
    Tutorials tutorials;
};

TEST_F(TutorialsTest, TriggeringQueuesEachHintOnceAndNeverAShownOne) {
    Tutorial_Item* jump = tutorials.RegisterTutorialItem(0, "jump", 3);
    Tutorial_Item* coins = tutorials.RegisterTutorialItem(1, "coins", 3);
    Tutorial_Item* bombs = tutorials.RegisterTutorialItem(7, "bombs", 3);
    Layout target(nullptr, nullptr, nullptr);

    tutorials.TriggerTutorialItemByName("coins", &target);
    tutorials.TriggerTutorialItemByName("coins", &target);
    tutorials.TriggerTutorialItemByID(7, nullptr);  // beyond the indices: searched
    tutorials.TriggerTutorialItemByID(1000, nullptr);
    tutorials.TriggerTutorialItemByName("nonsense", nullptr);
    jump->shown = true;
    tutorials.TriggerTutorialItem(jump, nullptr);
    tutorials.TriggerTutorialItem(nullptr, nullptr);
    ASSERT_EQ(tutorials.QueueLength(), 2u);
    EXPECT_EQ(tutorials.QueueAt(0), coins);
    EXPECT_EQ(coins->target, &target);
    EXPECT_EQ(tutorials.QueueAt(1), bombs);

    tutorials.ClearQueue();
    EXPECT_EQ(tutorials.QueueLength(), 0u);
    tutorials.Reset();
    EXPECT_FALSE(jump->shown);
}

TEST_F(TutorialsTest, ConditionCallbackQueuesOneHintPerCall) {
    struct Rule {
        bool Accept(Tutorial_Item* item) { return item->id != 0; }
    } rule;
    ClosureDispMethod_1R<Rule, Tutorial_Item*, bool> callback(&rule, &Rule::Accept);
    tutorials.CheckTutorialItemConditions();  // no callback: nothing
    for (unsigned id = 0; id < 3; ++id) tutorials.RegisterTutorialItem(id, "hint", 1);
    tutorials.CheckTutorialItemConditions();
    EXPECT_EQ(tutorials.QueueLength(), 0u);
    tutorials.SetConditionCallback(&callback);
    tutorials.CheckTutorialItemConditions();
    ASSERT_EQ(tutorials.QueueLength(), 1u);
    EXPECT_EQ(tutorials.QueueAt(0)->id, 1u);
    tutorials.CheckTutorialItemConditions();
    ASSERT_EQ(tutorials.QueueLength(), 2u);
    EXPECT_EQ(tutorials.QueueAt(1)->id, 2u);
}

TEST_F(TutorialsTest, FileHoldsOneElementPerHintAndReadsBack) {
    EXPECT_FALSE(tutorials.Save());  // nothing registered: no file
    dir.Write("tutorials.dat", "<tutorials><item id=\"1\" value=\"1\"/></tutorials>");
    EXPECT_FALSE(tutorials.Load());
    ::unlink((dir / "tutorials.dat").c_str());
    EXPECT_FALSE(FileExists());

    tutorials.RegisterTutorialItem(1, "first", 0)->shown = true;
    tutorials.RegisterTutorialItem(2, "second", 0);
    ASSERT_TRUE(tutorials.Save());
    EXPECT_EQ(dir.Read("tutorials.dat"),
              "<tutorials><item id=\"1\" value=\"1\"/><item id=\"2\" value=\"0\"/></tutorials>");
    struct stat st;
    ASSERT_EQ(stat((dir / "tutorials.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Tutorials reader;
    reader.RegisterTutorialItem(1, "first", 0);
    reader.RegisterTutorialItem(2, "second", 0)->shown = true;
    reader.RegisterTutorialItem(3, "third", 0)->shown = true;  // not in the file: unchanged
    ASSERT_TRUE(reader.Load());
    EXPECT_TRUE(reader.ItemAt(0)->shown);
    EXPECT_FALSE(reader.ItemAt(1)->shown);
    EXPECT_TRUE(reader.ItemAt(2)->shown);

    // Damaged records are skipped; the rest still counts.
    dir.Write("tutorials.dat", "<tutorials><item id=\"x1\" value=\"0\"/><item id=\"3\" value=\"no\"/><item");
    ASSERT_TRUE(reader.Load());
    EXPECT_TRUE(reader.ItemAt(0)->shown);
    EXPECT_FALSE(reader.ItemAt(2)->shown);
}

TEST_F(TutorialsTest, HintsWaitForTheirStateAndAreDroppedElsewhere) {
    Input input(nullptr);
    Tutorial_Item* hint = tutorials.RegisterTutorialItem(0, "hint", 5);
    tutorials.TriggerTutorialItem(hint, nullptr);

    // No running state: nothing happens at all.
    EXPECT_FALSE(tutorials.Update(0.1f, &input, nullptr, TutorialStateView()));
    EXPECT_EQ(tutorials.QueueLength(), 1u);

    TutorialStateView busy;
    busy.exists = true;
    busy.state_id = 5;
    busy.sub_state_id = 9;
    busy.busy = true;  // a dialog is open over the hint's state
    EXPECT_FALSE(tutorials.Update(0.1f, &input, nullptr, busy));
    EXPECT_EQ(tutorials.QueueLength(), 1u);

    TutorialStateView elsewhere;
    elsewhere.exists = true;
    elsewhere.state_id = 4;
    elsewhere.sub_state_id = 6;
    elsewhere.busy = true;
    EXPECT_FALSE(tutorials.Update(0.1f, &input, nullptr, elsewhere));
    EXPECT_EQ(tutorials.QueueLength(), 0u);
    EXPECT_FALSE(hint->shown);

    // Its state is on, but there is no template or font: the hint is used
    // up without showing anything.
    tutorials.TriggerTutorialItem(hint, nullptr);
    TutorialStateView here = elsewhere;
    here.sub_state_id = 5;
    EXPECT_FALSE(tutorials.Update(0.1f, &input, nullptr, here));
    EXPECT_TRUE(hint->shown);
    EXPECT_FALSE(tutorials.IsShowing());
    EXPECT_FALSE(tutorials.IsInputBlocked());
}

// A hint fades in, waits until the player has let go of everything, then
// for a press, and fades out; a frame without input is no release.
TEST_F(TutorialsTest, HintsFadeInWaitForThePlayerAndFadeOut) {
    Input input(nullptr);
    Layout* hint = new Layout(nullptr, nullptr, nullptr);
    hint->AddAnimation("main");
    tutorials.ShowHintLayout(hint, true);
    EXPECT_TRUE(tutorials.IsInputBlocked());
    TutorialStateView none;

    // A state updating over its own layout animates the hint but never fades it.
    Layout own(nullptr, nullptr, nullptr);
    EXPECT_TRUE(tutorials.Update(0.1f, &input, &own, none));
    EXPECT_FLOAT_EQ(tutorials.Fade(), 0);

    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tutorials.Update(0.1f, &input, nullptr, none));
    EXPECT_EQ(tutorials.Phase(), 0);
    EXPECT_NEAR(hint->GetMasterAlpha(), 0.75f, 1e-5);
    tutorials.Update(0.1f, &input, nullptr, none);
    EXPECT_EQ(tutorials.Phase(), 1);
    EXPECT_FLOAT_EQ(tutorials.Fade(), 1);

    for (int i = 0; i < 20; ++i) tutorials.Update(0.1f, nullptr, nullptr, none);
    EXPECT_EQ(tutorials.Phase(), 1);  // no input is not an idle input
    input.Update(0.1f);
    input.Update(0.1f);
    tutorials.Update(0.1f, &input, nullptr, none);
    EXPECT_EQ(tutorials.Phase(), 2);

    input.SetSpecialCommand(SpecialCommand_Confirm);
    tutorials.Update(0.1f, &input, nullptr, none);
    EXPECT_EQ(tutorials.Phase(), 3);
    for (int i = 0; i < 3 && tutorials.IsShowing(); ++i) tutorials.Update(0.1f, &input, nullptr, none);
    EXPECT_TRUE(tutorials.IsShowing());
    tutorials.Update(0.1f, &input, nullptr, none);
    EXPECT_FALSE(tutorials.IsShowing());
    EXPECT_FALSE(tutorials.IsInputBlocked());
    EXPECT_FALSE(tutorials.Update(0.1f, &input, nullptr, none));

    // Dismiss fades a shown hint out at once.
    Layout* second = new Layout(nullptr, nullptr, nullptr);
    tutorials.ShowHintLayout(second, false);
    tutorials.Dismiss();
    EXPECT_EQ(tutorials.Phase(), 3);
}

TEST(TutorialPlacementTest, WindowsSitBesideTheirItemInsideTheView) {
    const float coords[4] = {0, 0, 480, 320};
    const float view[4] = {-40, 0, 520, 320};
    const float no_arrow[2] = {0, 0};
    const float anchor[2] = {0, 0};

    TutorialPlacement centred = PlaceTutorial(coords, view, 200, 100, false, anchor, no_arrow);
    EXPECT_FLOAT_EQ(centred.x, 140);
    EXPECT_FLOAT_EQ(centred.y, 110);
    EXPECT_FALSE(centred.arrow_visible);

    // An item straight below the middle: the window above it, the arrow
    // pointing down at 180 degrees.
    const float middle[2] = {240, 300};
    const float arrow_item[2] = {30, 50};
    TutorialPlacement below = PlaceTutorial(coords, view, 200, 100, true, middle, arrow_item);
    float arrow = 50 * sqrtf(2);
    EXPECT_TRUE(below.arrow_visible);
    EXPECT_FLOAT_EQ(below.arrow_angle, 180);
    EXPECT_NEAR(below.arrow_offset_x, 0, 1e-4);
    EXPECT_NEAR(below.arrow_offset_y, -0.5f * arrow, 1e-4);
    EXPECT_FLOAT_EQ(below.x, 140);
    EXPECT_NEAR(below.y, 300 - arrow - 100, 1e-3);

    // An item at the top right corner: the window goes left and down of it,
    // kept inside the view rectangle.
    const float corner[2] = {500, 10};
    TutorialPlacement clamped = PlaceTutorial(coords, view, 200, 100, true, corner, no_arrow);
    EXPECT_LE(clamped.x + 200, view[2] + 1e-3);
    EXPECT_GE(clamped.y, view[1]);
    EXPECT_LT(clamped.arrow_offset_x, 0);  // -0.5 * A * d, d pointing right and up
    EXPECT_GT(clamped.arrow_offset_y, 0);
}

}  // namespace
