// SPDX-License-Identifier: GPL-3.0-or-later
// The port reader, fed with state words (no device needed).
#include <gtest/gtest.h>

#include "input/Input.h"
#include "platform/window/Joystick.h"

using namespace KW;

namespace {

// Input is built with a null argument; the tests only bind triggers and feed state words.
class PortReader : public testing::Test {
protected:
    PortReader() : input(nullptr) {}

    // A trigger bound to control index on port (0-based).
    unsigned Bind(unsigned control, unsigned port) {
        // Ids count up from 0 in binding order and are what IsTriggered is asked about.
        unsigned id = next_id++;
        InputTrigger* trigger = new InputTrigger(id, "", "", 0, false);
        trigger->mapping.code[0] = control;
        // The port is stored 1-based: port index 2 is stored as 3, as the configuring test
        // expects.
        trigger->mapping.code[2] = port + 1;
        input.RegisterInputTrigger(trigger);
        return id;
    }

    Input input;
    unsigned next_id = 0;
};

TEST_F(PortReader, HeldControlsAreReportedAndTheLastDecidesTheCommand) {
    // Controls 1, 5 and 6 are Up, Button1 and Button2 on port index 0; the last binding listens
    // for Up on port index 1.
    unsigned up = Bind(1, 0), button1 = Bind(5, 0), button2 = Bind(6, 0), otherPort = Bind(1, 1);
    input.Update(0);
    uint32_t state = JoyPort_TypeGameController | JoyPort_Up | JoyPort_Button1;
    // Up and Button1 are both held, and the command comes out as Confirm rather than Up.
    EXPECT_EQ(Joystick::ReportPortState(input, 0, state), SpecialCommand_Confirm);
    EXPECT_TRUE(input.IsTriggered(up));
    EXPECT_TRUE(input.IsTriggered(button1));
    EXPECT_FALSE(input.IsTriggered(button2));
    // Button2 was not held, and the port-1 binding does not react to port 0.
    EXPECT_FALSE(input.IsTriggered(otherPort));

    // The second port reports as port 2. (A trigger stays on for the frame
    // after its last report.)
    input.Update(0);
    // Two frames pass so that the port-0 triggers, which stay on one frame after their report,
    // have gone off.
    input.Update(0);
    // A joystick-type word on port index 1 triggers only the binding stored with port 2.
    EXPECT_EQ(Joystick::ReportPortState(input, 1, JoyPort_TypeJoystick | JoyPort_Up), SpecialCommand_Up);
    EXPECT_TRUE(input.IsTriggered(otherPort));
    EXPECT_FALSE(input.IsTriggered(up));
}

// Each control alone, then mixes that show which control decides the command when several are
// held.
TEST_F(PortReader, CommandsOfTheControls) {
    struct Case {
        uint32_t bits;
        SpecialCommand command;
    } cases[] = {
        {JoyPort_Up, SpecialCommand_Up},          {JoyPort_Down, SpecialCommand_Down},
        {JoyPort_Left, SpecialCommand_Left},      {JoyPort_Right, SpecialCommand_Right},
        {JoyPort_Button6, SpecialCommand_Confirm}, {JoyPort_Play, SpecialCommand_Pause},
        {JoyPort_Back, SpecialCommand_Back},
        // Play is examined after the buttons and directions.
        {JoyPort_Play | JoyPort_Button1 | JoyPort_Left, SpecialCommand_Pause},
        {JoyPort_Right | JoyPort_Down, SpecialCommand_Right},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Joystick::ReportPortState(input, 0, JoyPort_TypeGameController | c.bits), c.command)
            << std::hex << c.bits;
}

// Only the controller and joystick types are read. A word of any other type reports nothing even
// with every control bit set, and a controller word with no control bits reports nothing either.
TEST_F(PortReader, OtherDevicesAndEmptyWordsReportNothing) {
    unsigned up = Bind(1, 0);
    input.Update(0);
    for (uint32_t type : {0x00000000u, 0x20000000u, 0x40000000u, 0xF0000000u})
        EXPECT_EQ(Joystick::ReportPortState(input, 0, type | 0x0FFFFFFFu), SpecialCommand_None) << std::hex << type;
    EXPECT_EQ(Joystick::ReportPortState(input, 0, JoyPort_TypeGameController), SpecialCommand_None);
    EXPECT_FALSE(input.IsTriggered(up));
}

TEST_F(PortReader, ConfiguringNamesTheControlAndSkipsPlay) {
    unsigned id = Bind(0, 0);
    // Makes the next control seen on any port the binding for this trigger.
    input.ConfigureTrigger(id);
    input.Update(0);  // a frame without input: ready for a binding

    // Play alone pauses; it never becomes a binding.
    EXPECT_EQ(Joystick::ReportPortState(input, 2, JoyPort_TypeGameController | JoyPort_Play), SpecialCommand_Pause);
    EXPECT_TRUE(input.IsConfiguring());

    input.Update(0);
    // With Play and Button2 held, Button2 becomes the binding while Pause is still returned:
    // control 6 on port index 2, stored as port 3.
    EXPECT_EQ(Joystick::ReportPortState(input, 2, JoyPort_TypeGameController | JoyPort_Play | JoyPort_Button2),
              SpecialCommand_Pause);
    ASSERT_FALSE(input.IsConfiguring());
    const InputTriggerMappingInfo& mapping = input.GetInputTriggerByID(id)->mapping;
    EXPECT_EQ(mapping.code[0], 6u);
    EXPECT_EQ(mapping.code[1], 0u);
    EXPECT_EQ(mapping.code[2], 3u);
    EXPECT_EQ(mapping.code[3], 0u);
    EXPECT_STREQ(mapping.text, "Joy 3 Btn. 2");
}

// FreePort gives the lowest port no reader uses: three adds take 0, 1 and 2, and with 0 and 2
// taken it gives 1.
TEST(JoystickList, NewReadersTakeTheLowestFreePort) {
    JoystickList list;
    list.Add(new Joystick(&list, list.FreePort()));
    list.Add(new Joystick(&list, list.FreePort()));
    list.Add(new Joystick(&list, list.FreePort()));
    EXPECT_EQ(list.At(2)->Port(), 2u);
    list.Clear();
    list.Add(new Joystick(&list, 0));
    list.Add(new Joystick(&list, 2));
    EXPECT_EQ(list.FreePort(), 1u);
}

}  // namespace
