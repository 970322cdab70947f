// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/window/Joystick.h"

#include <SDL.h>

#include <cstdio>

namespace KW {

namespace {

// One row of the control table: the bit tested in a port state word, the name used in configuring
// reports, and the command the control yields when held.
struct JoyControl {
    uint32_t bit;
    const char* name;
    SpecialCommand command;
};

// Index 1 is the first entry. The order is the order of examination, so the
// last held control decides the command.
constexpr JoyControl kControls[] = {
    {JoyPort_Up, "Up", SpecialCommand_Up},
    {JoyPort_Down, "Down", SpecialCommand_Down},
    {JoyPort_Left, "Left", SpecialCommand_Left},
    {JoyPort_Right, "Right", SpecialCommand_Right},
    {JoyPort_Button1, "Btn. 1", SpecialCommand_Confirm},
    {JoyPort_Button2, "Btn. 2", SpecialCommand_Confirm},
    {JoyPort_Button3, "Btn. 3", SpecialCommand_Confirm},
    {JoyPort_Button4, "Btn. 4", SpecialCommand_Confirm},
    {JoyPort_Button5, "Btn. 5", SpecialCommand_Confirm},
    {JoyPort_Button6, "Btn. 6", SpecialCommand_Confirm},
    {JoyPort_Play, "Play", SpecialCommand_Pause},
    {JoyPort_Back, "Back", SpecialCommand_Back},
};
constexpr unsigned kControlCount = sizeof(kControls) / sizeof(kControls[0]);

// Half way out counts as pushed.
constexpr Sint16 kAxisThreshold = 16384;

}  // namespace

// ---------------------------------------------------------------------------
// The port reader

unsigned Joystick::ControlCount() { return kControlCount; }

// Indices are 1-based, matching code[0] in ReportPortState; 0 or anything past the table gives the
// empty name. For example, index 5 is kControls[4], "Btn. 1".
const char* Joystick::ControlName(unsigned index) {
    return index >= 1 && index <= kControlCount ? kControls[index - 1].name : "";
}

// The type nibble is checked first. For example, 0x10000008 (game controller, Up) is reported,
// 0x10000000 (no control bit) and 0x20000000 (unknown type) are not.
SpecialCommand Joystick::ReportPortState(Input& input, unsigned port, uint32_t state) {
    uint32_t type = state & JoyPort_TypeMask;
    if (type != JoyPort_TypeGameController && type != JoyPort_TypeJoystick) return SpecialCommand_None;
    if ((state & ~JoyPort_TypeMask) == 0) return SpecialCommand_None;

    InputTriggerMappingInfo mapping;
    // Ports are reported 1-based, so port 0 appears as 1. The same mapping is reused for every
    // held control, and only code[0] and the text change per control.
    mapping.code[2] = port + 1;
    SpecialCommand command = SpecialCommand_None;
    for (unsigned i = 0; i < kControlCount; ++i) {
        const JoyControl& control = kControls[i];
        if (!(state & control.bit)) continue;
        mapping.code[0] = i + 1;
        if (!input.IsConfiguring()) {
            mapping.SetText("");
            input.QueueTriggerInput(mapping);
        } else if (control.command != SpecialCommand_Pause) {
            char name[32];
            // For example, port 0 with Button2 gives "Joy 1 Btn. 2", well inside the 32 bytes.
            snprintf(name, sizeof(name), "Joy %u %s", port + 1, control.name);
            mapping.SetText(name);
            input.QueueTriggerInput(mapping);
        }
        command = control.command;
    }
    return command;
}

// ---------------------------------------------------------------------------
// SDL game controllers

GameControllerJoystick::GameControllerJoystick(JoystickList* list, unsigned port,
                                                       SDL_GameController* controller)
    : Joystick(list, port), controller(controller), instance_id(-1) {
    // The instance ID stays -1 without a controller. RefreshList compares it with each device's ID
    // to avoid opening a pad twice.
    if (controller) instance_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
}

// The reader owns the controller, so the controller is closed only when the reader is destroyed.
GameControllerJoystick::~GameControllerJoystick() {
    if (controller) SDL_GameControllerClose(controller);
}

bool GameControllerJoystick::IsAttached() const {
    return controller && SDL_GameControllerGetAttached(controller) == SDL_TRUE;
}

// A detached pad yields 0. Its type bits match neither accepted type, so ReportPortState reports
// nothing for it.
uint32_t GameControllerJoystick::ReadPortState() const {
    if (!IsAttached()) return 0;
    auto button = [this](SDL_GameControllerButton b) {
        return SDL_GameControllerGetButton(controller, b) != 0;
    };
    auto axis = [this](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(controller, a); };

    // The stick counts only past half deflection, and SDL's y grows downward. For example, y =
    // -20000 is at most -16384, so Up is set. The triggers run from 0 up, so a half-pressed
    // trigger sets Button5 or Button6.
    uint32_t state = JoyPort_TypeGameController;
    Sint16 x = axis(SDL_CONTROLLER_AXIS_LEFTX);
    Sint16 y = axis(SDL_CONTROLLER_AXIS_LEFTY);
    if (button(SDL_CONTROLLER_BUTTON_DPAD_UP) || y <= -kAxisThreshold) state |= JoyPort_Up;
    if (button(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || y >= kAxisThreshold) state |= JoyPort_Down;
    if (button(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || x <= -kAxisThreshold) state |= JoyPort_Left;
    if (button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || x >= kAxisThreshold) state |= JoyPort_Right;
    if (button(SDL_CONTROLLER_BUTTON_A)) state |= JoyPort_Button1;
    if (button(SDL_CONTROLLER_BUTTON_B)) state |= JoyPort_Button2;
    if (button(SDL_CONTROLLER_BUTTON_X)) state |= JoyPort_Button3;
    if (button(SDL_CONTROLLER_BUTTON_Y)) state |= JoyPort_Button4;
    if (button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER) || axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) >= kAxisThreshold)
        state |= JoyPort_Button5;
    if (button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) || axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >= kAxisThreshold)
        state |= JoyPort_Button6;
    if (button(SDL_CONTROLLER_BUTTON_START)) state |= JoyPort_Play;
    if (button(SDL_CONTROLLER_BUTTON_BACK)) state |= JoyPort_Back;
    return state;
}

SpecialCommand GameControllerJoystick::Update(Input& input) {
    return ReportPortState(input, port, ReadPortState());
}

// ---------------------------------------------------------------------------
// The list

void JoystickList::Add(Joystick* joystick) {
    // A reader the array refuses is deleted here, so the caller never keeps ownership. Null is
    // ignored.
    if (joystick && !joysticks.Add(joystick)) delete joystick;
}

// Returns the lowest port no reader holds. With ports 0 and 2 taken it returns 1. With n readers,
// some port in 0..n is free, so the loop ends.
unsigned JoystickList::FreePort() const {
    for (unsigned port = 0;; ++port) {
        bool used = false;
        for (uint32_t i = 0; i < joysticks.Count() && !used; ++i) used = joysticks[i]->Port() == port;
        if (!used) return port;
    }
}

// Controller support is optional in InitApp, so without that subsystem the list is left as it is.
void JoystickList::RefreshList() {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) return;
    // Drop what went away; readers added by others (not controllers) stay.
    for (uint32_t i = joysticks.Count(); i-- > 0;) {
        auto* pad = dynamic_cast<GameControllerJoystick*>(joysticks[i]);
        if (pad && !pad->IsAttached()) joysticks.Remove(i);
    }
    int count = SDL_NumJoysticks();
    for (int device = 0; device < count; ++device) {
        if (!SDL_IsGameController(device)) continue;
        // Device indices shift as pads come and go, while instance IDs stay with a device, so
        // known pads are matched by ID.
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
        bool known = false;
        for (Joystick* joystick : joysticks) {
            auto* pad = dynamic_cast<GameControllerJoystick*>(joystick);
            if (pad && pad->InstanceID() == id) known = true;
        }
        if (known) continue;
        SDL_GameController* controller = SDL_GameControllerOpen(device);
        // The port is chosen before Add, from the readers present now. A pad that fails to open is
        // tried again on the next refresh.
        if (controller) Add(new GameControllerJoystick(this, FreePort(), controller));
    }
}

// Every reader is updated even when current is already set, so trigger input is still queued. A
// command from an event beats the pads: with current Back and a pad giving Confirm, Back is
// returned.
SpecialCommand JoystickList::Update(Input& input, SpecialCommand current) {
    SpecialCommand found = SpecialCommand_None;
    for (Joystick* joystick : joysticks) {
        SpecialCommand command = joystick->Update(input);
        if (command != SpecialCommand_None) found = command;
    }
    return current != SpecialCommand_None ? current : found;
}

}  // namespace KW
