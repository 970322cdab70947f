// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "data/Settings.h"
#include "input/Input.h"

using namespace KW;

namespace {

// Each test gets a fresh Input on the Settings singleton. SetUp passes a pointer to the viewport
// array rather than its values, so a test that edits viewport afterwards changes how later touches
// are scaled, as the centre test relies on.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override { input.SetViewport(viewport); }
    // Builds one raw touch in window pixels. The phase is a plain int so that tests can pass
    // values outside the TouchPhase names.
    static TouchInput Touch(float x, float y, int phase, int id) {
        TouchInput t;
        t.x = x;
        t.y = y;
        t.phase = phase;
        t.id = id;
        return t;
    }
    int viewport[4] = {0, 0, 1000, 500};
    Input input{&Settings::Access()};
};

TEST_F(InputTest, HeldKeyReportsItsCommandOnce) {
    input.Update(0);
    input.SetSpecialCommand(SpecialCommand_Up);
    EXPECT_EQ(input.GetSpecialCommand(), SpecialCommand_Up);
    for (int frame = 0; frame < 3; ++frame) {
        input.Update(0);
        input.SetSpecialCommand(SpecialCommand_Up);  // the window repeats held keys
        EXPECT_EQ(input.GetSpecialCommand(), SpecialCommand_None);
    }
    // A None between two reports counts as a release without any Update, so the next Up is a fresh
    // press.
    input.SetSpecialCommand(SpecialCommand_None);  // released
    input.SetSpecialCommand(SpecialCommand_Up);    // pressed again
    EXPECT_EQ(input.GetSpecialCommand(), SpecialCommand_Up);
}

TEST_F(InputTest, WithoutAViewportTouchesKeepTheirPixels) {
    input.SetViewport(nullptr);
    input.QueueTouchInput(Touch(600, 250, TouchPhase_Pressed, 1));
    ASSERT_NE(input.GetByID(1), nullptr);
    EXPECT_FLOAT_EQ(input.GetByID(1)->x, 600.0f);
    EXPECT_FLOAT_EQ(input.GetByID(1)->y, 250.0f);
}

TEST_F(InputTest, PressAtTheViewportCentreHoldsASlotUntilReleased) {
    // Worked through: x = (600 - 100) / 1000 = 0.5 and y = (250 - 0) / 500 = 0.5, since the
    // viewport is x, y, width, height.
    viewport[0] = 100;  // the viewport origin is subtracted
    input.QueueTouchInput(Touch(600, 250, TouchPhase_Pressed, 1));
    const TouchHandler* slot = input.GetByID(1);
    ASSERT_NE(slot, nullptr);
    EXPECT_FLOAT_EQ(slot->x, 0.5f);
    EXPECT_FLOAT_EQ(slot->y, 0.5f);
    EXPECT_TRUE(slot->active);
    EXPECT_GT(slot->latest[TouchPhase_Pressed].time, 0.0);  // stamped when queued
    EXPECT_FALSE(input.IsIdle());

    // Release clears active at once. The test still lets two frames pass before it expects IsIdle.
    input.QueueTouchInput(Touch(600, 250, TouchPhase_Released, 1));
    EXPECT_FALSE(slot->active);
    input.Update(0);
    input.Update(0);
    EXPECT_TRUE(input.IsIdle());
}

// Relative motion carries no contact id (-1). It is still divided by the viewport width, 100 /
// 1000 = 0.2, and it lands in slot 0.
TEST_F(InputTest, RelativeMotionIsScaled) {
    input.QueueTouchInput(Touch(100, 0, TouchPhase_Relative, -1));
    const TouchHandler* slot = input.GetSlot(0);
    EXPECT_FLOAT_EQ(slot->x, 0.2f);
    EXPECT_FALSE(slot->active);  // relative motion holds no slot
}

TEST_F(InputTest, UnknownPhasesAndMissingSlotsAreDropped) {
    for (int i = 0; i < 10; ++i) input.QueueTouchInput(Touch(10, 10, TouchPhase_Pressed, 100 + i));
    // A bad phase must not recycle the ten busy slots.
    input.QueueTouchInput(Touch(10, 10, 7, 555));
    // Phase -1 probes below the known phases as 7 probes above them. Neither may claim a slot or
    // free one.
    input.QueueTouchInput(Touch(10, 10, -1, 556));
    EXPECT_NE(input.GetByID(100), nullptr);
    EXPECT_EQ(input.GetByID(555), nullptr);
    // An eleventh contact recycles them all and takes the first.
    input.QueueTouchInput(Touch(10, 10, TouchPhase_Pressed, 200));
    EXPECT_EQ(input.GetSlot(0)->id, 200);
    // The new press never touched id 101, so its absence shows that the recycle cleared more than
    // the slot it took.
    EXPECT_EQ(input.GetByID(101), nullptr);

    input.SetMaxSimultanTouches(0);
    input.QueueTouchInput(Touch(10, 10, TouchPhase_Pressed, 1));  // dropped, no crash
    EXPECT_EQ(input.GetByID(1), nullptr);
}

// The two triggers differ only in id, names and their last constructor argument, which here marks
// trigger 1 as the one-shot. Their keys, 0x40 and 0x45, are the codes that KeyNames gives as Space
// and Esc, and the names double as Settings keys.
class TriggerTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        input.RegisterInputTrigger(new InputTrigger(0, "trigger_flap", "Flap", 0, false));
        input.RegisterInputTrigger(new InputTrigger(1, "trigger_pause", "Pause", 0, true));
        input.GetInputTriggerByID(0)->mapping = InputTriggerMappingInfo::Key(0x40);
        input.GetInputTriggerByID(1)->mapping = InputTriggerMappingInfo::Key(0x45);
    }
};

// A one-shot trigger is true only in the frame its key is first reported. A frame with no report
// counts as the release.
TEST_F(TriggerTest, OneShotTriggerFiresInTheFirstFrameOfAPress) {
    InputTriggerMappingInfo esc = InputTriggerMappingInfo::Key(0x45);
    input.Update(0);
    input.QueueTriggerInput(esc);
    input.QueueTriggerInput(esc);  // reported twice in one frame: still one press
    EXPECT_TRUE(input.IsTriggered(1));
    input.Update(0);
    input.QueueTriggerInput(esc);  // held
    EXPECT_FALSE(input.IsTriggered(1));
    input.Update(0);  // released: not reported
    input.Update(0);
    input.QueueTriggerInput(esc);
    EXPECT_TRUE(input.IsTriggered(1));

    input.Update(0);
    input.QueueTriggerInput(InputTriggerMappingInfo::Key(0x40));
    EXPECT_TRUE(input.IsTriggered(0));
    input.Update(0);
    input.QueueTriggerInput(InputTriggerMappingInfo::Key(0x40));
    EXPECT_TRUE(input.IsTriggered(0));  // continuous trigger stays on
    EXPECT_FALSE(input.IsTriggered(77));
}

// ConfigureTrigger clears the mapping at once. It binds only a key that starts after a frame in
// which nothing was held, so a key still down from before cannot bind itself.
TEST_F(TriggerTest, ConfigurationWaitsForReleaseAndEscTakesItBack) {
    InputTriggerMappingInfo held = InputTriggerMappingInfo::Key(0x20);
    InputTriggerMappingInfo fresh = InputTriggerMappingInfo::Key(0x21);
    input.Update(0);
    input.QueueTriggerInput(held);
    input.ConfigureTrigger(0);
    EXPECT_TRUE(input.GetInputTriggerByID(0)->mapping.IsClear());
    input.Update(0);
    input.QueueTriggerInput(held);  // still held from before: not taken
    EXPECT_TRUE(input.IsConfiguring());
    input.Update(0);  // everything released
    input.Update(0);
    input.QueueTriggerInput(fresh);
    EXPECT_FALSE(input.IsConfiguring());
    EXPECT_TRUE(input.GetInputTriggerByID(0)->mapping.Equals(fresh));

    // Back right after a binding undoes it on the next Update. The trigger is left unbound, and
    // its earlier key is not brought back.
    input.SetSpecialCommand(SpecialCommand_Back);  // Esc right after binding
    input.Update(0);
    EXPECT_TRUE(input.GetInputTriggerByID(0)->mapping.IsClear());
}

// A mapping round-trips through its string form, which carries the key's display text. A string
// that fails to parse leaves the mapping cleared, and saving stores each trigger under its first
// name.
TEST_F(TriggerTest, MappingsSurviveTheSettings) {
    InputTriggerMappingInfo space = InputTriggerMappingInfo::Key(0x40);
    InputTriggerMappingInfo copy;
    ASSERT_TRUE(copy.SetFromString(TString(space.GetAsString())));
    EXPECT_TRUE(copy.Equals(space));
    EXPECT_STREQ(copy.text, "Space");
    EXPECT_FALSE(copy.SetFromString(TString("12-x")));
    EXPECT_TRUE(copy.IsClear());
    EXPECT_STREQ(InputTriggerMappingInfo().GetAsString(), "");

    input.SaveInputTriggersToSettings();
    EXPECT_STREQ(Settings::Access().Get("trigger_flap").c_str(), space.GetAsString());
    input.GetInputTriggerByID(0)->mapping.Clear();
    input.LoadInputTriggersFromSettings();
    EXPECT_TRUE(input.GetInputTriggerByID(0)->mapping.Equals(space));
    Settings::Access().Set("trigger_flap", "garbage");
    input.LoadInputTriggersFromSettings();
    EXPECT_TRUE(input.GetInputTriggerByID(0)->mapping.IsClear());
}

// Codes without a name fall back to "Key " followed by the code in hex, so 0x70 gives "Key 70".
TEST(KeyNames, Descriptions) {
    EXPECT_STREQ(GetKeyDescription(0x45), "Esc");
    EXPECT_STREQ(GetKeyDescription(0x40), "Space");
    EXPECT_STREQ(GetKeyDescription(0x59), "F10");
    EXPECT_STREQ(GetKeyDescription(0x70), "Key 70");
}

// The keyboard text is one shared global, so each step builds on what the last one left.
// GetKeyboardState returns the last accepted character and copies the text, then returns 0 until
// something new is typed.
TEST(Keyboard, TypedCharactersEditTheSharedText) {
    TString out;
    ShowKeyboard(1);
    SetKeyboardText(TString("ab"));
    SetTypedCharacter('c');
    EXPECT_EQ(GetKeyboardState(out), 'c');
    EXPECT_STREQ(out.c_str(), "abc");
    SetTypedCharacter(8);
    GetKeyboardState(out);
    EXPECT_STREQ(out.c_str(), "ab");
    EXPECT_EQ(GetKeyboardState(out), 0);  // taken once

    // Several characters in one frame, beyond Latin-1 too; Backspace takes
    // a whole character; a Return ends the run.
    SetKeyboardText(TString("Zo"));
    QueueTypedText("\xC3\xAB\x01\xFF!");  // ë, a control byte, a stray byte, !
    EXPECT_EQ(GetKeyboardState(out), '!');
    EXPECT_STREQ(out.c_str(), "Zo\xC3\xAB!");
    // 127 deletes as 8 does. From "Zoë!" the two remove '!' and then both bytes of ë. 0x1F426,
    // being above 0xFFFF, is then stored as four UTF-8 bytes.
    SetTypedCharacter(127);
    SetTypedCharacter(8);
    SetTypedCharacter(0x1F426);
    GetKeyboardState(out);
    EXPECT_STREQ(out.c_str(), "Zo\xF0\x9F\x90\xA6");
    QueueTypedText("a");
    // "b" is queued after the Return in the same frame and is dropped, so the state reports 13.
    SetTypedCharacter(13);
    QueueTypedText("b");
    EXPECT_EQ(GetKeyboardState(out), 13);
    EXPECT_STREQ(out.c_str(), "Zo\xF0\x9F\x90\xA6" "a");
    // Counts characters, not bytes: Z, o, the four-byte one and a make 4, and the first 3 of them
    // take 1 + 1 + 4 = 6 bytes.
    EXPECT_EQ(Utf8Count(out.c_str()), 4u);
    EXPECT_EQ(Utf8PrefixBytes(out.c_str(), 3), 6u);
    EXPECT_EQ(Utf8SequenceLength("\xC0\x80"), 0);      // overlong
    EXPECT_EQ(Utf8SequenceLength("\xED\xA0\x80"), 0);  // a surrogate

    SetKeyboardText(TString(std::string(300, 'x').c_str()));
    SetTypedCharacter('y');
    GetKeyboardState(out);
    EXPECT_EQ(out.Length(), kKeyboardTextLimit);  // capped
    // 200 two-byte characters are cut to whole ones, so the expected limit - 1 holds only while
    // kKeyboardTextLimit is odd.
    std::string umlauts;
    for (int i = 0; i < 200; ++i) umlauts += "\xC3\xBC";
    SetKeyboardText(TString(umlauts.c_str()));
    GetKeyboardState(out);
    EXPECT_EQ(out.Length(), kKeyboardTextLimit - 1);  // never half a character
    // 0xE9 needs two UTF-8 bytes but only one is free, so the whole character is refused.
    SetTypedCharacter(0xE9);
    GetKeyboardState(out);
    EXPECT_EQ(out.Length(), kKeyboardTextLimit - 1);  // no room for two bytes
    ShowKeyboard(0);
    SetTypedCharacter(8);
    GetKeyboardState(out);
    EXPECT_EQ(out.Length(), kKeyboardTextLimit - 1);  // inactive: no editing
}

}  // namespace
