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

#include "core/Input.h"
#include "foundation/Array.h"

namespace KW {

// Bits of a port state word.
enum : uint32_t {
    JOYPORT_TYPE_MASK = 0xF0000000u,
    JOYPORT_TYPE_GAMECTLR = 0x10000000u,
    JOYPORT_TYPE_JOYSTICK = 0x30000000u,
    JOYPORT_UP = 0x00000008u,
    JOYPORT_DOWN = 0x00000004u,
    JOYPORT_LEFT = 0x00000002u,
    JOYPORT_RIGHT = 0x00000001u,
    JOYPORT_BUTTON1 = 0x00800000u,
    JOYPORT_BUTTON2 = 0x00400000u,
    JOYPORT_BUTTON3 = 0x00200000u,
    JOYPORT_BUTTON4 = 0x00100000u,
    JOYPORT_BUTTON5 = 0x00080000u,
    JOYPORT_BUTTON6 = 0x00040000u,
    JOYPORT_PLAY = 0x00020000u,
    // A pad's Back/Select button: leaves dialogs like Esc does.
    JOYPORT_BACK = 0x00010000u,
};

class OS4Joysticks;

class OS4Joystick {
public:
    OS4Joystick(OS4Joysticks* list, unsigned port) : port(port) { (void)list; }
    virtual ~OS4Joystick() = default;

    // Reports the controls that are held; returns the special command of the
    // last one, or 0.
    virtual SpecialCommand Update(Input& input) {
        (void)input;
        return SPECIAL_NONE;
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
class OS4Joystick_GameController : public OS4Joystick {
public:
    // Takes ownership of an opened controller.
    OS4Joystick_GameController(OS4Joysticks* list, unsigned port, SDL_GameController* controller);
    ~OS4Joystick_GameController() override;

    SpecialCommand Update(Input& input) override;
    // The controller's state as a port state word.
    uint32_t ReadPortState() const;
    SDL_JoystickID InstanceID() const { return instance_id; }
    bool IsAttached() const;

private:
    SDL_GameController* controller;
    SDL_JoystickID instance_id;
};

class OS4Joysticks {
public:
    OS4Joysticks() = default;

    // Opens every attached game controller not yet in the list and drops the
    // ones that went away. A new controller takes the lowest free port, so
    // the others keep their ports (and the bindings made with them).
    void RefreshList();
    // Lets every controller report. Returns current when it is already a
    // command, else the command of the last controller that has one.
    SpecialCommand Update(Input& input, SpecialCommand current);
    void Clear() { joysticks.Clear(); }
    unsigned Count() const { return joysticks.Count(); }
    OS4Joystick* At(unsigned i) const { return joysticks[i]; }
    // Adds a reader (tests add their own); the list owns it.
    void Add(OS4Joystick* joystick);
    unsigned FreePort() const;

private:
    OwnedArray<OS4Joystick> joysticks;
};

}  // namespace KW
