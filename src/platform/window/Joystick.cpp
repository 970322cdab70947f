#include "platform/window/Joystick.h"

#include <SDL.h>

#include <cstdio>

namespace KW {

namespace {

struct JoyControl {
    uint32_t bit;
    const char* name;
    SpecialCommand command;
};

// Index 1 is the first entry. The order is the order of examination, so the
// last held control decides the command.
constexpr JoyControl kControls[] = {
    {JOYPORT_UP, "Up", SPECIAL_UP},
    {JOYPORT_DOWN, "Down", SPECIAL_DOWN},
    {JOYPORT_LEFT, "Left", SPECIAL_LEFT},
    {JOYPORT_RIGHT, "Right", SPECIAL_RIGHT},
    {JOYPORT_BUTTON1, "Btn. 1", SPECIAL_CONFIRM},
    {JOYPORT_BUTTON2, "Btn. 2", SPECIAL_CONFIRM},
    {JOYPORT_BUTTON3, "Btn. 3", SPECIAL_CONFIRM},
    {JOYPORT_BUTTON4, "Btn. 4", SPECIAL_CONFIRM},
    {JOYPORT_BUTTON5, "Btn. 5", SPECIAL_CONFIRM},
    {JOYPORT_BUTTON6, "Btn. 6", SPECIAL_CONFIRM},
    {JOYPORT_PLAY, "Play", SPECIAL_PAUSE},
    {JOYPORT_BACK, "Back", SPECIAL_BACK},
};
constexpr unsigned kControlCount = sizeof(kControls) / sizeof(kControls[0]);

// Half way out counts as pushed.
constexpr Sint16 kAxisThreshold = 16384;

}  // namespace

// ---------------------------------------------------------------------------
// The port reader

unsigned OS4Joystick::ControlCount() { return kControlCount; }

const char* OS4Joystick::ControlName(unsigned index) {
    return index >= 1 && index <= kControlCount ? kControls[index - 1].name : "";
}

SpecialCommand OS4Joystick::ReportPortState(Input& input, unsigned port, uint32_t state) {
    uint32_t type = state & JOYPORT_TYPE_MASK;
    if (type != JOYPORT_TYPE_GAMECTLR && type != JOYPORT_TYPE_JOYSTICK) return SPECIAL_NONE;
    if ((state & ~JOYPORT_TYPE_MASK) == 0) return SPECIAL_NONE;

    InputTriggerMappingInfo mapping;
    mapping.code[2] = port + 1;
    SpecialCommand command = SPECIAL_NONE;
    for (unsigned i = 0; i < kControlCount; ++i) {
        const JoyControl& control = kControls[i];
        if (!(state & control.bit)) continue;
        mapping.code[0] = i + 1;
        if (!input.IsConfiguring()) {
            mapping.SetText("");
            input.QueueTriggerInput(mapping);
        } else if (control.command != SPECIAL_PAUSE) {
            char name[32];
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

OS4Joystick_GameController::OS4Joystick_GameController(OS4Joysticks* list, unsigned port,
                                                       SDL_GameController* controller)
    : OS4Joystick(list, port), controller(controller), instance_id(-1) {
    if (controller) instance_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
}

OS4Joystick_GameController::~OS4Joystick_GameController() {
    if (controller) SDL_GameControllerClose(controller);
}

bool OS4Joystick_GameController::IsAttached() const {
    return controller && SDL_GameControllerGetAttached(controller) == SDL_TRUE;
}

uint32_t OS4Joystick_GameController::ReadPortState() const {
    if (!IsAttached()) return 0;
    auto button = [this](SDL_GameControllerButton b) {
        return SDL_GameControllerGetButton(controller, b) != 0;
    };
    auto axis = [this](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(controller, a); };

    uint32_t state = JOYPORT_TYPE_GAMECTLR;
    Sint16 x = axis(SDL_CONTROLLER_AXIS_LEFTX);
    Sint16 y = axis(SDL_CONTROLLER_AXIS_LEFTY);
    if (button(SDL_CONTROLLER_BUTTON_DPAD_UP) || y <= -kAxisThreshold) state |= JOYPORT_UP;
    if (button(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || y >= kAxisThreshold) state |= JOYPORT_DOWN;
    if (button(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || x <= -kAxisThreshold) state |= JOYPORT_LEFT;
    if (button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || x >= kAxisThreshold) state |= JOYPORT_RIGHT;
    if (button(SDL_CONTROLLER_BUTTON_A)) state |= JOYPORT_BUTTON1;
    if (button(SDL_CONTROLLER_BUTTON_B)) state |= JOYPORT_BUTTON2;
    if (button(SDL_CONTROLLER_BUTTON_X)) state |= JOYPORT_BUTTON3;
    if (button(SDL_CONTROLLER_BUTTON_Y)) state |= JOYPORT_BUTTON4;
    if (button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER) || axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) >= kAxisThreshold)
        state |= JOYPORT_BUTTON5;
    if (button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) || axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >= kAxisThreshold)
        state |= JOYPORT_BUTTON6;
    if (button(SDL_CONTROLLER_BUTTON_START)) state |= JOYPORT_PLAY;
    if (button(SDL_CONTROLLER_BUTTON_BACK)) state |= JOYPORT_BACK;
    return state;
}

SpecialCommand OS4Joystick_GameController::Update(Input& input) {
    return ReportPortState(input, port, ReadPortState());
}

// ---------------------------------------------------------------------------
// The list

void OS4Joysticks::Add(OS4Joystick* joystick) {
    if (joystick && !joysticks.Add(joystick)) delete joystick;
}

unsigned OS4Joysticks::FreePort() const {
    for (unsigned port = 0;; ++port) {
        bool used = false;
        for (uint32_t i = 0; i < joysticks.Count() && !used; ++i) used = joysticks[i]->Port() == port;
        if (!used) return port;
    }
}

void OS4Joysticks::RefreshList() {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) return;
    // Drop what went away; readers added by others (not controllers) stay.
    for (uint32_t i = joysticks.Count(); i-- > 0;) {
        auto* pad = dynamic_cast<OS4Joystick_GameController*>(joysticks[i]);
        if (pad && !pad->IsAttached()) joysticks.Remove(i);
    }
    int count = SDL_NumJoysticks();
    for (int device = 0; device < count; ++device) {
        if (!SDL_IsGameController(device)) continue;
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
        bool known = false;
        for (OS4Joystick* joystick : joysticks) {
            auto* pad = dynamic_cast<OS4Joystick_GameController*>(joystick);
            if (pad && pad->InstanceID() == id) known = true;
        }
        if (known) continue;
        SDL_GameController* controller = SDL_GameControllerOpen(device);
        if (controller) Add(new OS4Joystick_GameController(this, FreePort(), controller));
    }
}

SpecialCommand OS4Joysticks::Update(Input& input, SpecialCommand current) {
    SpecialCommand found = SPECIAL_NONE;
    for (OS4Joystick* joystick : joysticks) {
        SpecialCommand command = joystick->Update(input);
        if (command != SPECIAL_NONE) found = command;
    }
    return current != SPECIAL_NONE ? current : found;
}

}  // namespace KW
