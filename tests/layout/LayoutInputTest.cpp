// SPDX-License-Identifier: GPL-3.0-or-later
// Touches, navigation commands, focus and text editing of loaded layouts,
// driven through the real input object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/Hash.h"
#include "input/Input.h"
#include "layout/Layout.h"
#include "layout/LayoutAnimation.h"
#include "layout/LayoutFromXML.h"
#include "render/RAL.h"

using namespace KW;

namespace {

// A menu of 480 x 320 design units: a column of three buttons (play, options,
// back) 100 x 40 at x 240, a name field, a label over the lower right corner
// that swallows touches, a slider knob that keeps its touch, and "ghost", an
// animation item whose item the file never declares.
const char kMenu[] = R"(<layout_file><coords value="0,0,480,320"/>
<item id="play"><picture value="white"/><size value="100,40"/><position value="240,80"/><alpha value="1"/></item>
<item id="options"><picture value="white"/><size value="100,40"/><position value="240,140"/><alpha value="1"/></item>
<item id="back"><picture value="white"/><size value="100,40"/><position value="240,200"/><alpha value="1"/></item>
<item id="name"><font value="font"/><size value="100,40"/><position value="400,80"/><alpha value="1"/><text value="$username"/></item>
<item id="cover"><picture value="white"/><size value="80,80"/><position value="440,280"/><alpha value="1"/></item>
<item id="under"><picture value="white"/><size value="40,40"/><position value="440,280"/><alpha value="1"/></item>
<item id="knob"><size value="30,30"/><position value="60,280"/><alpha value="1"/></item>
<animation id="main">
  <item value="play"><on_enter id="log" value=".E"/><on_leave id="log" value=".L"/><on_click id="play_click" value="1"/><key value="0"/></item>
  <item value="options"><on_click id="options_click" value="1"/><key value="0"/></item>
  <item value="back"><special_command value="cancel"/><on_click id="back_click" value="1"/><key value="0"/></item>
  <item value="name"><editable value="8"/><on_click id="name_click" value="1"/><key value="0"/></item>
  <item value="under"><on_click id="under_click" value="1"/><key value="0"/></item>
  <item value="cover"><key value="0"/></item>
  <item value="knob"><keep_touch/><can_focus value="0"/><on_click id="knob_click" value="1"/><key value="0"/></item>
  <item value="ghost"><on_click id="ghost_click" value="1"/><key value="0"><position value="60,200"/><size value="50,50"/><alpha value="1"/></key></item>
</animation></layout_file>)";

class LayoutInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        TString text(kMenu);
        ASSERT_TRUE(LayoutFromXML::LoadFromString(&layout, text, true));
        layout.SetInstantInput(true);
        input.SetViewport(viewport);
        Frame();
    }

    // One frame: the input's update, the layout's update and render (which
    // polls the keyboard), the input's end.
    void Frame() {
        input.Update(1.0f / 60);
        layout.Update(1.0f / 60, &input);
        layout.Render();
        input.EndFrame();
        input.SetSpecialCommand(SpecialCommand_None);
    }
    // Mouse button 1 at design coordinates (the viewport is the design).
    void Touch(int phase, float x, float y, int id = 1) {
        TouchInput t;
        t.phase = phase;
        t.id = id;
        t.x = x;
        t.y = y;
        QueueDesignTouch(t);
    }
    void QueueDesignTouch(TouchInput t) {
        int w = 0, h = 0;
        GetViewportSize(w, h);
        // Without a window the viewport is empty and positions pass as given.
        t.x = t.x / 480.0f * float(w > 0 ? w : 1);
        t.y = t.y / 320.0f * float(h > 0 ? h : 1);
        input.QueueTouchInput(t);
    }
    void Command(SpecialCommand command) {
        input.SetSpecialCommand(command);
        layout.Update(1.0f / 60, &input);
        layout.Render();
        input.EndFrame();
        input.SetSpecialCommand(SpecialCommand_None);
    }
    std::string Var(const char* name) { return layout.GetVariable(name).c_str(); }
    Layout_AnimationItem* Focused() { return layout.CurrentAnimation()->focused_item; }
    Layout_AnimationItem* Anim(const char* name) {
        return layout.CurrentAnimation()->GetAnimationItemByName(name);
    }

    Layout layout{nullptr, nullptr, nullptr};
    Input input{nullptr};
};

TEST_F(LayoutInputTest, AClickIsAPressAndAReleaseOnTheSameItem) {
    Touch(TouchPhase_Pressed, 240, 80);
    Frame();
    EXPECT_EQ(Var("log"), "E");
    EXPECT_EQ(Focused(), Anim("play"));
    Touch(TouchPhase_Dragged, 250, 85);  // still inside
    Frame();
    EXPECT_FALSE(layout.IsVariableTrue("play_click"));
    Touch(TouchPhase_Released, 250, 85);
    Frame();
    EXPECT_EQ(Var("log"), "EL");
    EXPECT_TRUE(layout.IsVariableTrue("play_click"));
}

TEST_F(LayoutInputTest, DraggingOutOfTheButtonCancelsTheClick) {
    Touch(TouchPhase_Pressed, 240, 80);
    Frame();
    Touch(TouchPhase_Dragged, 100, 80);  // off the button, over nothing
    Frame();
    EXPECT_EQ(Var("log"), "EL");
    Touch(TouchPhase_Released, 100, 80);
    Frame();
    EXPECT_FALSE(layout.IsVariableTrue("play_click"));
}

TEST_F(LayoutInputTest, AnItemThatKeepsItsTouchClicksWhereverItIsReleased) {
    Touch(TouchPhase_Pressed, 60, 280);
    Frame();
    Touch(TouchPhase_Dragged, 300, 20);
    Frame();
    Touch(TouchPhase_Released, 300, 20);
    Frame();
    EXPECT_TRUE(layout.IsVariableTrue("knob_click"));
}

TEST_F(LayoutInputTest, ASecondTouchOnAHeldItemIsIgnored) {
    Touch(TouchPhase_Pressed, 240, 80, 1);
    Frame();
    Touch(TouchPhase_Pressed, 245, 85, 2);
    Frame();
    EXPECT_EQ(Var("log"), "E");
    Touch(TouchPhase_Released, 245, 85, 2);
    Touch(TouchPhase_Released, 240, 80, 1);
    Frame();
    Frame();
    EXPECT_EQ(Var("log"), "EL");
}

// An animation item without a declared item is values only: a tap on where
// it would be and every focus move pass it by.
TEST_F(LayoutInputTest, ItemsTheFileNeverDeclaredTakeNoTouchesAndNoFocus) {
    Touch(TouchPhase_Pressed, 60, 200);
    Frame();
    Touch(TouchPhase_Released, 60, 200);
    Frame();
    EXPECT_FALSE(layout.IsVariableTrue("ghost_click"));
    Layout_AnimationItem* ghost = Anim("ghost");
    ASSERT_NE(ghost, nullptr);
    for (SpecialCommand command : {SpecialCommand_Down, SpecialCommand_Down, SpecialCommand_Down, SpecialCommand_Left, SpecialCommand_Down,
                                   SpecialCommand_Up, SpecialCommand_Up, SpecialCommand_Right, SpecialCommand_Left, SpecialCommand_Left}) {
        Command(command);
        EXPECT_NE(Focused(), ghost);
        EXPECT_NE(Focused(), nullptr);
    }
    for (int i = 0; i < 8; ++i) {
        layout.CurrentAnimation()->FocusNext(1);
        EXPECT_NE(Focused(), ghost);
    }
}

// A press and release that arrive within one frame (a quick click) still click.
TEST_F(LayoutInputTest, AQuickClickWithinOneFrameCounts) {
    Touch(TouchPhase_Pressed, 240, 200);
    Touch(TouchPhase_Released, 240, 200);
    Frame();
    Frame();
    EXPECT_TRUE(layout.IsVariableTrue("back_click"));
}

TEST_F(LayoutInputTest, AnItemThatTakesNoClicksSwallowsTouchesAboveOthers) {
    Touch(TouchPhase_Pressed, 440, 280);
    Frame();
    Touch(TouchPhase_Released, 440, 280);
    Frame();
    EXPECT_FALSE(layout.IsVariableTrue("under_click"));
}

TEST_F(LayoutInputTest, KeysMoveTheFocusAndConfirmClicksIt) {
    EXPECT_EQ(Focused(), Anim("play"));  // the first focusable item, at compile
    Command(SpecialCommand_Down);
    EXPECT_EQ(Focused(), Anim("options"));
    Command(SpecialCommand_Down);
    EXPECT_EQ(Focused(), Anim("back"));
    Command(SpecialCommand_Up);
    Command(SpecialCommand_Up);
    EXPECT_EQ(Focused(), Anim("play"));
    Command(SpecialCommand_Right);
    EXPECT_EQ(Focused(), Anim("name"));
    Command(SpecialCommand_Left);
    EXPECT_EQ(Focused(), Anim("play"));
    Command(SpecialCommand_Confirm);
    EXPECT_TRUE(layout.IsVariableTrue("play_click"));
    EXPECT_EQ(input.GetSpecialCommand(), SpecialCommand_None);  // taken by the layout
}

TEST_F(LayoutInputTest, CancelClicksTheItemThatNamesIt) {
    Command(SpecialCommand_Back);
    EXPECT_TRUE(layout.IsVariableTrue("back_click"));
    // Pause names no item here: the command stays with the input.
    input.SetSpecialCommand(SpecialCommand_Pause);
    layout.Update(1.0f / 60, &input);
    EXPECT_EQ(input.GetSpecialCommand(), SpecialCommand_Pause);
}

TEST_F(LayoutInputTest, TypedTextGoesIntoTheFocusedFieldUpToItsMaximum) {
    layout.SetVariableText("username", "");
    Command(SpecialCommand_Right);
    Command(SpecialCommand_Confirm);
    ASSERT_TRUE(layout.IsEditing());
    QueueTypedText("J\xC3\xBCrgen");
    Frame();
    EXPECT_EQ(Var("username"), "J\xC3\xBCrgen");
    QueueTypedText("Zo\xC3\xAB!");
    Frame();
    EXPECT_EQ(Var("username"), "J\xC3\xBCrgenZo");  // eight characters
    SetTypedCharacter(13);
    Frame();
    EXPECT_FALSE(layout.IsEditing());
    EXPECT_FALSE(IsKeyboardActive());
}

// A slider track as the menus build it: it keeps its touch and writes the
// touch terms of every drag. Pressed at 150,165 on the track at 100,160.
const char kTrack[] = R"(<layout_file><coords value="0,0,480,320"/>
<item id="track"><picture value="white"/><size value="200,20"/><position value="100,160"/><alpha value="1"/></item>
<animation id="main">
  <item value="track"><keep_touch/>
    <on_enter id="px" value="="/>
    <on_drag id="px" value="?x"/><on_drag id="pxl" value="?xl"/><on_drag id="pxr" value="?xr"/><on_drag id="pxd" value="?xd"/>
    <on_drag id="py" value="?y"/><on_drag id="pyl" value="?yl"/><on_drag id="pyr" value="?yr"/><on_drag id="pyd" value="?yd"/>
    <key value="0"/></item>
</animation></layout_file>)";

TEST_F(LayoutInputTest, DragsReportTheTouchToTheDraggedItem) {
    TString text(kTrack);
    ASSERT_TRUE(LayoutFromXML::LoadFromString(&layout, text, true));
    Frame();
    Touch(TouchPhase_Pressed, 150, 165);
    Frame();
    EXPECT_EQ(Var("px"), "");
    // Held beyond the track: the touch is still the track's.
    Touch(TouchPhase_Dragged, 180, 300);
    Frame();
    struct Term {
        const char* variable;
        double value;
    };
    const Term terms[] = {
        {"px", 180},  {"pxl", 80},  {"pxr", 130}, {"pxd", 30},  // touch, from the item, grabbed, moved
        {"py", 300},  {"pyl", 140}, {"pyr", 295}, {"pyd", 135},
    };
    for (const Term& term : terms) EXPECT_DOUBLE_EQ(atof(Var(term.variable).c_str()), term.value) << term.variable;
    Touch(TouchPhase_Dragged, 170, 300);
    Frame();
    EXPECT_DOUBLE_EQ(atof(Var("pxd").c_str()), -10);
    EXPECT_DOUBLE_EQ(atof(Var("pyd").c_str()), 0);
}

}  // namespace
