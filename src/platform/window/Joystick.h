// SPDX-License-Identifier: GPL-3.0-or-later
// Joysticks: game controllers feeding the input's triggers and commands.
//
// A controller is read as a port state word (directions and buttons as
// bits, the device type in the top four bits). One reader turns that word
// into trigger reports for KW::Input and a special command, whatever
// produced the word; on Linux the words come from SDL's game-controller
// layer, so any pad SDL knows flies the bird and drives the menus.
#pragma once

#include <cstdint>

#include <SDL_gamecontroller.h>

#include "foundation/Array.h"
#include "input/Input.h"

namespace KW {

// Bits of a port state word.
enum : uint32_t {
    JoyPort_TypeMask = 0xF0000000u,
    JoyPort_TypeGameController = 0x10000000u,
    JoyPort_TypeJoystick = 0x30000000u,
    JoyPort_Up = 0x00000008u,
    JoyPort_Down = 0x00000004u,
    JoyPort_Left = 0x00000002u,
    JoyPort_Right = 0x00000001u,
    JoyPort_Button1 = 0x00800000u,
    JoyPort_Button2 = 0x00400000u,
    JoyPort_Button3 = 0x00200000u,
    JoyPort_Button4 = 0x00100000u,
    JoyPort_Button5 = 0x00080000u,
    JoyPort_Button6 = 0x00040000u,
    JoyPort_Play = 0x00020000u,
    // A pad's Back/Select button: leaves dialogs like Esc does.
    JoyPort_Back = 0x00010000u,
};

class JoystickList;

class Joystick {
public:
    Joystick(JoystickList* list, unsigned port) : port(port) { (void)list; }
    virtual ~Joystick() = default;

    // Reports the controls that are held; returns the special command of the
    // last one, or 0.
    virtual SpecialCommand Update(Input& input) {
        (void)input;
        return SpecialCommand_None;
    }
    unsigned Port() const { return port; }

    // The reader of a port state word. Controls are examined in their table
    // order; each one held is queued as trigger input {control index, 0,
    // port + 1, 0}. While a trigger is being configured the report carries
    // the readable name "Joy <port + 1> <control>" and "Play" is not offered
    // (it pauses). A word of another device type, or without any control
    // bit, reports nothing.
    static SpecialCommand ReportPortState(Input& input, unsigned port, uint32_t state);
    // Number of controls in the table, and the name of control index 1..n.
    static unsigned ControlCount();
    static const char* ControlName(unsigned index);

protected:
    unsigned port;
};

// One SDL game controller.
class GameControllerJoystick : public Joystick {
public:
    // Takes ownership of an opened controller.
    GameControllerJoystick(JoystickList* list, unsigned port, SDL_GameController* controller);
    ~GameControllerJoystick() override;

    SpecialCommand Update(Input& input) override;
    // The controller's state as a port state word.
    uint32_t ReadPortState() const;
    SDL_JoystickID InstanceID() const { return instance_id; }
    bool IsAttached() const;

private:
    SDL_GameController* controller;
    SDL_JoystickID instance_id;
};

class JoystickList {
public:
    JoystickList() = default;

    // Opens every attached game controller not yet in the list and drops the
    // ones that went away. A new controller takes the lowest free port, so
    // the others keep their ports (and the bindings made with them).
    void RefreshList();
    // Lets every controller report. Returns current when it is already a
    // command, else the command of the last controller that has one.
    SpecialCommand Update(Input& input, SpecialCommand current);
    void Clear() { joysticks.Clear(); }
    unsigned Count() const { return joysticks.Count(); }
    Joystick* At(unsigned i) const { return joysticks[i]; }
    // Adds a reader (tests add their own); the list owns it.
    void Add(Joystick* joystick);
    unsigned FreePort() const;

private:
    OwnedArray<Joystick> joysticks;
};

}  // namespace KW
