// SPDX-License-Identifier: GPL-3.0-or-later
// Layout animation: curves, key timing and filling, branch selection and
// blends, time offsets, waits, entry actions, the layout's update and view.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <unistd.h>

#include "foundation/Hash.h"
#include "layout/Layout.h"
#include "render/RAL.h"

using namespace KW;

namespace {

// Builds one layout from inline XML and reads the state of item x back out of the animation that
// will run.
class LayoutAnimationTest : public ::testing::Test {
protected:
    void Load(const std::string& body) {
        TString text(("<layout_file>" + body + "</layout_file>").c_str());
        // The third argument is true in every call to the loader shown here.
        ASSERT_TRUE(LayoutFromXML::LoadFromString(&layout, text, true));
    }
    // One item "x" animated by the given branch content.
    void LoadItem(const std::string& content) {
        Load("<item id=\"x\"/><animation id=\"main\"><item value=\"x\">" + content + "</item></animation>");
    }
    // Runs the animation at layout time t (one update with the step that
    // gets there, then one that evaluates there).
    void Seek(float t) {
        // The step is the distance from the current layout time, so seeking to an earlier t passes
        // a negative step, as SplineRunsOneKeyAhead does going from 0.5 to 0.25.
        layout.Update(t - layout.GetTime(), nullptr);
        layout.Update(0, nullptr);
    }
    Layout_AnimationItem* X() {
        // Before the first update the loaded animation may only be queued, not current, so the
        // queued one is used as a fallback.
        Layout_Animation* a = layout.CurrentAnimation() ? layout.CurrentAnimation() : layout.NextAnimation();
        return a->GetAnimationItemByName("x");
    }
    // Reads only the first component of the current position.
    float PosX() { return X()->current_values.Position()[0].value; }
    void Set(const char* name, const char* text) { layout.SetVariableText(name, text); }

    Layout layout{nullptr, nullptr, nullptr};
};

TEST(LayoutCurves, EachCurveAtAFewPoints) {
    const float pi = 3.14159265f;
    struct Case {
        const char* curve;
        float at[4];  // f = 0, 0.25, 0.5, 1
    } cases[] = {
        {"lerp", {0, 0.25f, 0.5f, 1}},
        {"unknown", {0, 0.25f, 0.5f, 1}},
        {"spline", {0, 0.25f, 0.5f, 1}},
        {"sqr", {0, 0.0625f, 0.25f, 1}},
        {"sin", {0, sinf(pi / 8), sinf(pi / 4), 1}},
        {"cos", {0, 1 - cosf(pi / 8), 1 - cosf(pi / 4), 1}},
        {"sin2", {0, sinf(0.0625f * pi / 2), sinf(0.25f * pi / 2), 1}},
        {"cos2", {0, 1 - cosf(0.0625f * pi / 2), 1 - cosf(0.25f * pi / 2), 1}},
        {"wave", {0, (1 - cosf(0.25f * pi)) * 0.5f, 0.5f, 1}},
        {"waveinv", {0, sinf(0.25f * pi) * 0.5f, 0.5f, 1}},
        {"hard", {0, 0, 0, 1}},
    };
    const float fs[4] = {0, 0.25f, 0.5f, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(ModifyInterpolationFactor(fs[i], GenerateHashFromString(c.curve)), c.at[i], 1e-5f) << fs[i];
    }
    // Hard stays at 0 for any factor short of 1, even 0.99998.
    EXPECT_FLOAT_EQ(ModifyInterpolationFactor(0.99998f, kCurveHard), 0);
    // The second half of wave and waveinv.
    EXPECT_NEAR(ModifyInterpolationFactor(0.75f, kCurveWave), (sinf(0.25f * pi) + 1) * 0.5f, 1e-6f);
    EXPECT_NEAR(ModifyInterpolationFactor(0.75f, kCurveWaveInv), 1 - 0.5f * sinf(0.25f * pi), 1e-6f);
}

TEST_F(LayoutAnimationTest, KeyTimesAreIncrementsAndValuesInterpolate) {
    // Key values are increments: 0, +1 and +0.5 give starts of 0, 1 and 1.5, so the key with 30
    // comes last.
    LoadItem(R"(<key value="0"><position value="0"/></key><key value="1"><position value="10"/></key>
                <key value="0.5"><position value="30"/></key>)");
    LayoutBranch* branch = X()->Branches().At(0);
    EXPECT_FLOAT_EQ(branch->Key(0)->start, 0);
    EXPECT_FLOAT_EQ(branch->Key(1)->start, 1);
    EXPECT_FLOAT_EQ(branch->Key(2)->start, 1.5f);
    struct Case {
        float t, x;
    } cases[] = {{0, 0}, {0.5f, 5}, {1, 10}, {1.25f, 20}, {1.5f, 30}, {9, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Seek(c.t);
        EXPECT_NEAR(PosX(), c.x, 1e-4f);
    }
}

TEST_F(LayoutAnimationTest, HardCurveJumpsAtTheEndOfItsSegment) {
    LoadItem(R"(<interpolation value="hard"/><key value="0"><position value="0"/></key>
                <key value="1"><position value="10"/></key>)");
    // At 0.9 the hard curve has not jumped yet.
    Seek(0.9f);
    EXPECT_FLOAT_EQ(PosX(), 0);
    Seek(1);
    EXPECT_FLOAT_EQ(PosX(), 10);
}

TEST_F(LayoutAnimationTest, SplineRunsOneKeyAhead) {
    // Keys start at 0, 1, 2 and 3 with positions 0, 10, 20 and 30.
    LoadItem(R"(<interpolation value="spline"/><key value="0"><position value="0"/></key>
                <key value="1"><position value="10"/></key><key value="1"><position value="20"/></key>
                <key value="1"><position value="30"/></key>)");
    // Between keys 0 and 1 the curve goes from key 1 (10) to key 2 (20);
    // evenly spaced points make it a straight line.
    Seek(0.5f);
    EXPECT_NEAR(PosX(), 15, 1e-4f);
    Seek(0.25f);
    // A quarter of the way through the segment gives 10 + 0.25 * 10 = 12.5.
    EXPECT_NEAR(PosX(), 12.5f, 1e-4f);
    EXPECT_FLOAT_EQ(InterpolateCatmullRom(0, 10, 20, 40, 1), 20);
    // The uneven last point bends the midpoint: 0.5 * (20 + 20 * 0.5 - 10 * 0.25 + 10 * 0.125) =
    // 14.375 rather than 15.
    EXPECT_NEAR(InterpolateCatmullRom(0, 10, 20, 40, 0.5f), 14.375f, 1e-5f);
}

TEST_F(LayoutAnimationTest, KeysFillWhatTheyLeaveOut) {
    // The item's own values are position 5,6 and alpha 1; key 1 sets only scale.
    Load(R"(<item id="x"><position value="5,6"/><alpha value="1"/></item><animation id="main"><item value="x">
              <key value="0"><position value="0"/></key><key value="1"><scale value="2"/></key>
              <key value="1"><position value="20"/></key></item></animation>)");
    LayoutBranch* branch = X()->Branches().At(0);
    // Key 0 takes the item's values it does not set, key 1 lies on the line between its
    // neighbours, key 2 takes key 1's scale.
    EXPECT_FLOAT_EQ(branch->Key(0)->values.Position()[1].value, 0);  // a position is given whole
    EXPECT_FLOAT_EQ(branch->Key(0)->values.Alpha(), 1);
    // Key 1 starts at 1, halfway between key 0 (0 at time 0) and key 2 (20 at time 2), so its
    // position is 10.
    EXPECT_FLOAT_EQ(branch->Key(1)->values.Position()[0].value, 10);
    EXPECT_TRUE(branch->Key(1)->values.IsSet(ValueBit_Position));
    EXPECT_FLOAT_EQ(branch->Key(2)->values.Scale(), 2);
    Seek(1.5f);
    // Halfway from key 1 (10) to key 2 (20).
    EXPECT_NEAR(PosX(), 15, 1e-4f);
}

TEST_F(LayoutAnimationTest, TimeOffsetsLoopRestartAndNeverHang) {
    struct Case {
        const char* offset;
        float t, branch_time;  // layout time, expected key reached
        float x;
    } cases[] = {
        // A key at 3 s looping the last 2 s: time 3.5 shows 1.5.
        {"-2", 3.5f, 1.5f, 15},
        {"-2", 4.9f, 2.9f, 29},
        // Longer than the key's start: the branch restarts from 0.
        {"-5", 3.5f, 0, 0},
        // Skipping ahead from the last key stays there: one jump per update.
        {"4", 3.5f, 3, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.offset) + " at " + std::to_string(c.t));
        // Key 1 starts at 3 with position 30, so the position grows 10 per second and the expected
        // x is ten times branch_time.
        LoadItem(std::string(R"(<key value="0"><position value="0"/></key><key value="3"><position value="30"/>
                 <time_offset value=")") + c.offset + R"("/></key>)");
        Seek(c.t);
        EXPECT_NEAR(PosX(), c.x, 1e-3f);
        Seek(c.t + 0.01f);  // the next update goes on without hanging
    }
    // A restart on a key that starts at 0 lands on itself.
    LoadItem(R"(<key value="0"><time_offset value="-1"/><position value="7"/></key>)");
    Seek(0.5f);
    EXPECT_FLOAT_EQ(PosX(), 7);
}

TEST_F(LayoutAnimationTest, WaitingKeyHoldsTheBranchAndShowsItsBoundValues) {
    // The position comes from the variables px and py; the branch stays on this key until go
    // equals yes.
    LoadItem(R"(<key value="0"><position value="$px,$py"/><wait_for id="go" value="yes"/></key>
                <key value="1"><position value="100"/></key>)");
    Set("px", "12");
    Set("py", "34");
    // 2.5 seconds pass while the branch is held.
    for (int i = 0; i < 10; ++i) layout.Update(0.25f, nullptr);
    EXPECT_FLOAT_EQ(PosX(), 12);  // waiting, with the variable's value
    EXPECT_FLOAT_EQ(X()->current_values.Position()[1].value, 34);
    Set("go", "yes");
    layout.Update(0.5f, nullptr);  // evaluated where the wait ended
    layout.Update(0, nullptr);
    // Half a second into the segment from 12 to 100 gives 12 + 88 * 0.5 = 56.
    EXPECT_NEAR(PosX(), 12 + (100 - 12) * 0.5f, 1e-3f);
}

TEST_F(LayoutAnimationTest, BranchSelection) {
    // Branches are tried in file order: with mode a and n 9 both the first and the third match and
    // 1 wins; the if with an empty value and no id is never chosen in these cases, and the bare if
    // catches the rest.
    LoadItem(R"(<if id="mode" value="a"><key value="0"><position value="1"/></key></if>
                <if value=""><key value="0"><position value="2"/></key></if>
                <ifgt id="n" value="5"><key value="0"><position value="3"/></key></ifgt>
                <if><key value="0"><position value="4"/></key></if>)");
    struct Case {
        const char* mode;
        const char* n;
        float x;
    } cases[] = {{"", "", 4}, {"a", "", 1}, {"b", "9", 3}, {"a", "9", 1}, {"b", "10", 3}, {"b", "1", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + "/" + c.n);
        Set("mode", c.mode);
        Set("n", c.n);
        layout.Update(0.1f, nullptr);
        EXPECT_FLOAT_EQ(PosX(), c.x);
    }
}

TEST_F(LayoutAnimationTest, SideKeyBlendsIntoANewBranch) {
    LoadItem(R"(<if id="on" value="1"><side_key value="1"/><key value="0"><position value="10"/></key></if>
                <key value="0"><position value="0"/></key>)");
    layout.Update(0.1f, nullptr);
    EXPECT_FLOAT_EQ(PosX(), 0);
    Set("on", "1");
    layout.Update(0.25f, nullptr);
    EXPECT_NEAR(PosX(), 2.5f, 1e-4f);
    layout.Update(0.25f, nullptr);
    EXPECT_NEAR(PosX(), 5, 1e-4f);
    for (int i = 0; i < 4; ++i) layout.Update(0.25f, nullptr);
    // After 1.5 seconds in total the blend has finished at 10.
    EXPECT_FLOAT_EQ(PosX(), 10);
}

TEST_F(LayoutAnimationTest, AssignmentsRunEveryFrameWhileTheirKeyIsCurrent) {
    // The second key starts 10 seconds later, so key 0 stays current for all five updates and
    // count rises once per update.
    LoadItem(R"(<key value="0"><modvar id="count" value="+1"/></key><key value="10"/>)");
    for (int i = 0; i < 5; ++i) layout.Update(0.1f, nullptr);
    EXPECT_EQ(atof(layout.GetVariable("count").c_str()), 5);
}

// Counts render callbacks by name.
struct CallbackProbe {
    // Appends the name of each callback the layout fires, plus a semicolon; the layout pointer is
    // needed to ask for that name.
    void Called(Layout_Object*) { names += layout->CallbackName().c_str(), names += ";"; }
    Layout* layout = nullptr;
    std::string names;
};

TEST_F(LayoutAnimationTest, EntryActionsRunOncePerKeyVisit) {
    Load(R"(<item id="x"/><animation id="main"><item value="x"><key value="0"><callback value="first"/></key>
            <key value="1"><callback value="$which"/><change_animation value="next"/></key></item></animation>
            <animation id="next"/>)");
    CallbackProbe probe;
    probe.layout = &layout;
    ClosureDispMethod_1<CallbackProbe, Layout_Object*> handler(&probe, &CallbackProbe::Called);
    layout.SetCallbackHandler(&handler);
    Set("which", "second");
    // Half a second of updates fire first only once, though key 0 is current for all five.
    for (int i = 0; i < 5; ++i) layout.Update(0.1f, nullptr);
    EXPECT_EQ(probe.names, "first;");
    // By 1.3 seconds key 1 has been entered once: $which is resolved to second and the animation
    // switches to next.
    for (int i = 0; i < 8; ++i) layout.Update(0.1f, nullptr);
    EXPECT_EQ(probe.names, "first;second;");
    EXPECT_EQ(layout.CurrentAnimation()->NameHash(), HashConst("next"));
}

TEST_F(LayoutAnimationTest, ItemsWithoutADeclarationOnlyAnimateValues) {
    Load(R"(<animation id="main"><item value="ghost"><static_offset value="1,2,0"/>
              <key value="0"><position value="0"/><alpha value="1"/></key><key value="1"><position value="10"/></key>
              <on_inside id="hit" name="ghost" value="1"/></item>
            <item value="child"><parent value="ghost"/><key value="0"><position value="1,1"/></key></item>
            </animation>)");
    Seek(0.5f);
    Layout_AnimationItem* ghost = layout.CurrentAnimation()->GetAnimationItemByName("ghost");
    EXPECT_EQ(ghost->item, nullptr);
    // Half a second into the segment from 0 to 10.
    EXPECT_NEAR(ghost->current_values.Position()[0].value, 5, 1e-4f);
    Layout_AnimationItem* child = layout.CurrentAnimation()->GetAnimationItemByName("child");
    EXPECT_NEAR(child->current_values.final_position[0], 6, 1e-4f);  // moved with its parent
}

TEST_F(LayoutAnimationTest, LayoutUpdateSpeedStartTimeAndReset) {
    Load(R"(<anim_speed value="0.5"/><item id="x"/><animation id="main"><max_start_time value="0.2"/>
            <item value="x"><key value="0"><position value="0"/></key><key value="1"><position value="10"/></key>
            </item></animation><animation id="other"><item value="x"/></animation>)");
    layout.SetTime(5);
    layout.Update(0.4f, nullptr);  // main becomes current: time capped, then half speed
    // Time 5 is capped at 0.2, then the 0.4 step at half speed adds 0.2, giving 0.4.
    EXPECT_NEAR(layout.GetTime(), 0.4f, 1e-6f);
    layout.SelectAnimation("main");  // the current one: nothing queued
    EXPECT_EQ(layout.NextAnimation(), nullptr);
    // Reset returns the time to 0, so the next update shows the first key's position, 0.
    layout.Reset();
    EXPECT_FLOAT_EQ(layout.GetTime(), 0);
    layout.Update(0, nullptr);
    EXPECT_FLOAT_EQ(PosX(), 0);
}

TEST_F(LayoutAnimationTest, OverscanKeepsTheDesignVisible) {
    // The design area is 480 by 320, a ratio of 3:2.
    Load(R"(<coords value="0,0,480,320"/><overscan/><animation id="main"/>)");
    struct Case {
        int w, h;
        float left, top, right, bottom;
    } cases[] = {
        {1024, 768, 0, -20, 480, 340},          // 4:3 is taller than 3:2
        {1280, 720, -44.4444f, 0, 524.4444f, 320},  // 16:9 is wider
        {1280, 1024, 0, -32, 480, 352},         // 5:4
        {960, 640, 0, 0, 480, 320},             // the design's own ratio
    };
    // The screen size is global, so it is saved here and restored after the loop.
    const int saved_w = screen_width, saved_h = screen_height;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        screen_width = c.w;
        screen_height = c.h;
        // Both design orientations are expected to give the same view rectangle.
        for (int orientation : {0, 1}) {
            application_design_orientation = orientation;
            layout.CalcViewMatrices();
            const float* v = layout.ViewRect();
            EXPECT_NEAR(v[0], c.left, 1e-3f);
            EXPECT_NEAR(v[1], c.top, 1e-3f);
            EXPECT_NEAR(v[2], c.right, 1e-3f);
            EXPECT_NEAR(v[3], c.bottom, 1e-3f);
        }
    }
    screen_width = saved_w;
    screen_height = saved_h;
}

TEST_F(LayoutAnimationTest, ReloadKeepsTimingsAndVariables) {
    // The process id keeps the file name apart from other runs.
    const std::string file = ::testing::TempDir() + "reload_layout_" + std::to_string(getpid()) + ".xml";
    const char* path = file.c_str();
    FILE* f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    fputs(R"(<layout_file><item id="x"/><animation id="main"><item value="x"><key value="0"><position value="0"/>
             </key><key value="2"><position value="20"/></key></item></animation></layout_file>)", f);
    fclose(f);
    Layout* loaded = new Layout(nullptr, nullptr, nullptr);
    ASSERT_TRUE(LayoutFromXML::Load(loaded, path, true));
    // One second into the segment from 0 to 20, position 10.
    loaded->Update(1, nullptr);
    loaded->SetVariableText("kept", "yes");
    Layout* reloaded = loaded->Reload();  // the old layout is gone
    ASSERT_NE(reloaded, nullptr);
    Layout_AnimationItem* x = reloaded->CurrentAnimation()->GetAnimationItemByName("x");
    // The reloaded layout keeps its time, still showing 10 without a further update.
    EXPECT_NEAR(x->current_values.Position()[0].value, 10, 1e-3f);
    EXPECT_STREQ(reloaded->GetVariable("kept").c_str(), "yes");
    // Only the reloaded layout is deleted here.
    delete reloaded;
    remove(path);
}

}  // namespace
