// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Input: what the player does, offered to the game in three forms.
//
// Special commands are the few navigation commands produced from keys (back,
// confirm, the four directions); touches are pointer contacts normalised to
// the viewport (the mouse, and any multi-touch device); input triggers are
// named actions bound to a key or controller button, configurable by the
// player and stored in the settings. The window and controller layers feed
// it during event handling; states and layouts read it during their update.
#pragma once

#include <cstdint>

#include "foundation/Array.h"
#include "foundation/TString.h"
#include "foundation/Utf8.h"

namespace KW {

class Settings;

// Commands from the window, offered to the states before they reach the
// input. 0 means nothing new this frame.
typedef int SpecialCommand;
enum : int {
    SpecialCommand_None = 0,
    SpecialCommand_Pause = 1,    // Help, Pause
    SpecialCommand_Back = 2,     // Esc
    SpecialCommand_Confirm = 3,  // Space, Return, Enter
    SpecialCommand_Up = 4,       // Cursor Up, wheel down
    SpecialCommand_Down = 5,     // Cursor Down, wheel up
    SpecialCommand_Left = 6,
    SpecialCommand_Right = 7,
};

// Touch phases. Phase 1 is never produced here; 5 marks an empty record.
enum : int {
    TouchPhase_Released = 0,
    TouchPhase_BeganUnused = 1,
    TouchPhase_Relative = 2,
    TouchPhase_Pressed = 3,
    TouchPhase_Dragged = 4,
    TouchPhase_Empty = 5,
};

struct TouchInput {
    float x = 0;   // window pixels, or a pixel delta for relative motion
    float y = 0;
    int phase = TouchPhase_Empty;
    double time = 0;  // 0 or below: stamped when queued
    int id = 0;       // 1 left button, 2 right button, -1 relative motion
};

// One contact slot.
struct TouchHandler {
    void Free();

    int id = 0;  // 0 when free
    bool active = false;
    float x = 0, y = 0;  // normalised position
    int last_phase = 1;  // 1 when idle
    TouchInput latest[5];
    TouchInput previous[5];
    int event_count = 0;
};

// What a trigger is bound to: a device code (a raw key code for keys), three
// device qualifiers and a readable name. All zero means unbound.
struct InputTriggerMappingInfo {
    static constexpr uint32_t kKeyboard[3] = {0xFF00FF00u, 0x00FF00FFu, 0xFF00FF00u};

    void Clear();
    bool IsClear() const;
    bool Equals(const InputTriggerMappingInfo& other) const;
    void SetText(const char* text);
    // "%u-%u-%u-%u-%s" into a shared buffer; "" when unbound.
    const char* GetAsString() const;
    // Anything that does not start with four numbers clears the mapping.
    bool SetFromString(const TString& text);
    static InputTriggerMappingInfo Key(unsigned char rawKey);

    uint32_t code[4] = {0, 0, 0, 0};
    char text[32] = {0};
};

class InputTrigger {
public:
    InputTrigger(uint32_t id, const char* settingName, const char* displayName,
                 uint32_t userValue, bool singleShot);
    virtual ~InputTrigger() = default;

    void Activate(bool down);

    uint32_t id;
    InputTriggerMappingInfo mapping;
    TString setting_name;
    TString display_name;
    uint32_t user_value;
    bool triggered = false;
    bool single_shot;
    int press_count = 0;
    bool reported = false;
};

class Input {
public:
    explicit Input(Settings* settings);
    ~Input();

    // Frame protocol: Update at the start of the game manager's update,
    // EndFrame at its end.
    void Update(float dt);
    void EndFrame();

    void SetMaxSimultanTouches(unsigned n);
    // The frame's viewport in window pixels (x, y, width, height), read at
    // every touch so that it follows the frame; its owner keeps it alive.
    // Touches are queued in window pixels and kept as fractions of it;
    // without one (null, the default) they are kept as given.
    void SetViewport(const int* rectangle) { viewport = rectangle; }
    void QueueTouchInput(const TouchInput& touch);
    void RemoveTouches();
    bool IsIdle() const;
    const TouchHandler* GetByID(int id) const;
    TouchHandler* GetByID(int id);
    const TouchHandler* GetSlot(unsigned index) const;
    unsigned SlotCount() const { return slot_count; }
    unsigned ActiveTouchCount() const { return active_touches; }

    void SetSpecialCommand(SpecialCommand command);
    SpecialCommand GetSpecialCommand() const { return current_command; }
    // A layout that answered the command takes it, so no other layout
    // answers it again this frame.
    void ConsumeSpecialCommand() { current_command = SpecialCommand_None; }

    // Triggers: the input owns registered triggers.
    void RegisterInputTrigger(InputTrigger* trigger);
    InputTrigger* GetInputTriggerByID(unsigned id) const;
    bool IsTriggered(unsigned id) const;
    void QueueTriggerInput(const InputTriggerMappingInfo& mapping);
    void ConfigureTrigger(unsigned id);
    void CancelConfigureTrigger();
    bool IsConfiguring() const { return configuring != nullptr; }
    bool ConfigurationEnded() const { return configuration_ended; }
    void LoadInputTriggersFromSettings();
    void SaveInputTriggersToSettings();

    bool IsLocked() const { return locked; }
    void SetLocked(bool lock) { locked = lock; }

private:
    TouchHandler* ChooseSlot(int id);
    void NormalizeToViewport(float& x, float& y) const;

    TouchHandler* slots = nullptr;
    unsigned slot_count = 0;
    unsigned active_touches = 0;
    SpecialCommand last_command = SpecialCommand_None;
    SpecialCommand current_command = SpecialCommand_None;
    OwnedArray<InputTrigger> triggers;
    InputTrigger* configuring = nullptr;
    InputTrigger* configured_last = nullptr;
    unsigned reports_this_frame = 0;
    bool accept_configuration_input = false;
    bool configuration_just_ended = false;
    Settings* settings;
    const int* viewport = nullptr;
    unsigned touch_events_this_frame = 0;
    unsigned touch_events_last_frame = 0;
    bool locked = false;
    bool configuration_ended = false;
};

// Text entry with an on-screen-keyboard model. The window queues what the
// player typed during the frame (UTF-8 text from the system's text input,
// plus the editing keys Backspace 8, Tab 9, Return 13 and Delete 127); a
// layout editing a text applies the queue to the shared text through
// GetKeyboardState. Texts are UTF-8 throughout: a name like "Zoë" is typed,
// stored and drawn as it is.
void ShowKeyboard(int active);
bool IsKeyboardActive();
void SetKeyboardText(const TString& text);
// Selects the whole text (as a prefilled name is): the next printable key
// replaces it, Backspace or Delete clears it, Return keeps it. Setting a
// text ends the selection.
void SelectKeyboardText();
bool IsKeyboardTextSelected();
// Applies what was typed since the last call to the shared text (Backspace
// and Delete remove the last character, printable characters are appended,
// a Return ends the run and drops what follows it), empties the queue, copies
// the text to out and returns the last key taken (a Unicode code point; 13
// for Return), or 0 when nothing was typed.
int GetKeyboardState(TString& out);
// Queues one typed character (a code point); 0 empties the queue (the window
// does so at the start of each frame).
void SetTypedCharacter(int c);
// Queues typed UTF-8 text; malformed sequences and control bytes are dropped.
void QueueTypedText(const char* utf8);
// Longest text the keyboard model edits, and most bytes queued per frame.
constexpr int kKeyboardTextLimit = 255;
constexpr int kTypedQueueLimit = 256;

// Names of the raw key codes (null where a code has no name).
extern const char* const kInputKeyboardStrings[256];
// Readable name of a raw key code ("Esc", "Key 70").
const char* GetKeyDescription(unsigned char key);

}  // namespace KW
