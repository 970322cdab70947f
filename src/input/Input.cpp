// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/Input.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "data/Settings.h"

namespace KW {

namespace {

constexpr unsigned kDefaultSlots = 10;

// One model shared by all the keyboard functions below; active > 0 means text is being edited, and
// typed queues input until GetKeyboardState consumes it.
struct KeyboardModel {
    int active = 0;
    TString text;
    // The whole text is selected: the first key replaces or clears it.
    bool selected = false;
    // UTF-8 typed this frame, editing keys included as their control bytes.
    TString typed;
};

// A function-local static, so the model exists on first use and every caller sees the same one.
KeyboardModel& Keyboard() {
    static KeyboardModel model;
    return model;
}

}  // namespace

// Out-of-class definition of the static constexpr array, which Key indexes.
constexpr uint32_t InputTriggerMappingInfo::kKeyboard[3];

// ---------------------------------------------------------------------------
// Touch slots

void TouchHandler::Free() {
    id = 0;
    active = false;
    last_phase = 1;
    event_count = 0;
}

Input::Input(Settings* settings) : settings(settings) { SetMaxSimultanTouches(kDefaultSlots); }

Input::~Input() { delete[] slots; }

// The same count with slots already made keeps them and their contacts; any other count drops
// every contact; zero leaves no slots, so ChooseSlot returns null and touches are ignored.
void Input::SetMaxSimultanTouches(unsigned n) {
    if (slots && n == slot_count) return;
    delete[] slots;
    slots = n ? new TouchHandler[n] : nullptr;
    slot_count = n;
    active_touches = 0;
}

// Maps a pixel position to the viewport's 0..1 range: with viewport {100, 0, 800, 600}, x = 500
// becomes (500 - 100) / 800 = 0.5.
void Input::NormalizeToViewport(float& x, float& y) const {
    if (!viewport) return;
    x -= float(viewport[0]);
    y -= float(viewport[1]);
    // A zero-sized viewport (minimised window) leaves the pixels as they are.
    if (viewport[2] > 0) x /= float(viewport[2]);
    if (viewport[3] > 0) y /= float(viewport[3]);
}

// Prefers the slot that already holds this id, then the first free one. With every slot held and a
// new id, all slots are freed and the new contact takes slot 0.
TouchHandler* Input::ChooseSlot(int id) {
    if (slot_count == 0) return nullptr;
    for (unsigned i = 0; i < slot_count; ++i)
        if (slots[i].active && slots[i].id == id) return &slots[i];
    for (unsigned i = 0; i < slot_count; ++i)
        if (!slots[i].active) return &slots[i];
    // More contacts than slots: start over rather than lose the new one.
    for (unsigned i = 0; i < slot_count; ++i) slots[i].Free();
    return &slots[0];
}

void Input::QueueTouchInput(const TouchInput& touch) {
    // Unknown phases are dropped before they can recycle a slot.
    if (touch.phase < TouchPhase_Released || touch.phase > TouchPhase_Dragged) return;
    touch_events_this_frame += 1;

    TouchInput copy = touch;
    if (copy.phase == TouchPhase_Relative) {
        // Relative motion is scaled rather than normalised: a delta of 50 becomes 0.1.
        copy.x *= 0.002f;
        copy.y *= 0.002f;
    } else {
        NormalizeToViewport(copy.x, copy.y);
    }
    // A missing (zero or negative) time becomes the wall-clock seconds.
    if (copy.time <= 0) copy.time = double(time(nullptr));

    TouchHandler* slot = ChooseSlot(copy.id);
    if (!slot) return;

    int phase = copy.phase;
    // A held slot sums relative deltas onto its last relative position; otherwise the delta itself
    // is stored.
    if (phase == TouchPhase_Relative && slot->active) {
        copy.x += slot->latest[phase].x;
        copy.y += slot->latest[phase].y;
    }
    // latest and previous are kept per phase, so each phase remembers its own last two events.
    slot->previous[phase] = slot->latest[phase];
    slot->latest[phase] = copy;
    slot->last_phase = phase;
    slot->event_count += 1;
    if (phase != TouchPhase_BeganUnused) {
        slot->x = copy.x;
        slot->y = copy.y;
    }

    if (!slot->active) {
        slot->active = true;
        slot->id = copy.id;
    }
    // Released contacts and relative motion do not hold a slot.
    if (phase <= TouchPhase_Relative) slot->active = false;
}

// Frees every slot whose last phase is above TouchPhase_Relative, except one whose id is -1.
void Input::RemoveTouches() {
    for (unsigned i = 0; i < slot_count; ++i)
        if (slots[i].last_phase > TouchPhase_Relative && slots[i].id != -1) slots[i].Free();
    active_touches = 0;
}

// Idle needs two quiet frames, since the previous frame's event count is checked as well as this
// one's.
bool Input::IsIdle() const {
    if (active_touches != 0 || touch_events_this_frame != 0 || touch_events_last_frame != 0) return false;
    if (current_command != SpecialCommand_None) return false;
    for (unsigned i = 0; i < slot_count; ++i)
        if (slots[i].active) return false;
    return true;
}

// Matches inactive slots too and returns the first hit; freed slots carry id 0.
const TouchHandler* Input::GetByID(int id) const {
    for (unsigned i = 0; i < slot_count; ++i)
        if (slots[i].id == id) return &slots[i];
    return nullptr;
}

TouchHandler* Input::GetByID(int id) {
    return const_cast<TouchHandler*>(static_cast<const Input*>(this)->GetByID(id));
}

// Null for an index past the slot count.
const TouchHandler* Input::GetSlot(unsigned index) const {
    return index < slot_count ? &slots[index] : nullptr;
}

// ---------------------------------------------------------------------------
// Frame protocol

void Input::Update(float) {
    // Counts held contacts from each slot's last phase.
    touch_events_last_frame = touch_events_this_frame;
    touch_events_this_frame = 0;
    active_touches = 0;
    for (unsigned i = 0; i < slot_count; ++i)
        if (slots[i].last_phase > TouchPhase_Relative) active_touches += 1;

    // Esc right after a binding was made takes the binding back.
    if (!configuring && configured_last && last_command == SpecialCommand_Back) configured_last->mapping.Clear();
    // A new binding is accepted only after every control was released.
    if (configuring && reports_this_frame == 0) accept_configuration_input = true;

    configured_last = nullptr;
    reports_this_frame = 0;
    configuration_just_ended = false;

    // A trigger not reported since the last Update is released; one that was reported keeps its
    // state until the next Update, which releases it unless it is reported again.
    for (InputTrigger* trigger : triggers) {
        if (!trigger->reported) {
            trigger->triggered = false;
            trigger->press_count = 0;
        }
        trigger->reported = false;
    }
}

// Clears the per-slot event counts that QueueTouchInput raised.
void Input::EndFrame() {
    for (unsigned i = 0; i < slot_count; ++i) slots[i].event_count = 0;
}

void Input::SetSpecialCommand(SpecialCommand command) {
    // While binding, or just after, a command is only remembered, so Update can undo a fresh
    // binding on Back.
    if (configuring || configuration_just_ended) {
        last_command = command;
        return;
    }
    reports_this_frame += 1;
    // Repeats are suppressed: Back, Back gives Back then None; Back then another command delivers
    // both.
    if (command == last_command) {
        current_command = SpecialCommand_None;  // a held key does not repeat
    } else {
        last_command = current_command = command;
    }
}

// ---------------------------------------------------------------------------
// Triggers

InputTrigger::InputTrigger(uint32_t id, const char* settingName, const char* displayName,
                           uint32_t userValue, bool singleShot)
    : id(id), setting_name(settingName), display_name(displayName), user_value(userValue),
      single_shot(singleShot) {}

// A single-shot trigger fires only on the first report of a press; later reports raise press_count
// but leave triggered false. Release resets all three.
void InputTrigger::Activate(bool down) {
    if (down) {
        triggered = single_shot ? press_count == 0 : true;
        press_count += 1;
        reported = true;
    } else {
        press_count = 0;
        reported = false;
        triggered = false;
    }
}

void InputTriggerMappingInfo::Clear() { *this = InputTriggerMappingInfo(); }

bool InputTriggerMappingInfo::IsClear() const {
    return code[0] == 0 && code[1] == 0 && code[2] == 0 && code[3] == 0 && text[0] == 0;
}

// Only the codes count; the display text has no part in matching.
bool InputTriggerMappingInfo::Equals(const InputTriggerMappingInfo& other) const {
    return memcmp(code, other.code, sizeof(code)) == 0;
}

void InputTriggerMappingInfo::SetText(const char* source) {
    snprintf(text, sizeof(text), "%s", source ? source : "");
}

// Returns a static buffer overwritten by each call; codes {1, 2, 3, 4} with text "Fire" give
// "1-2-3-4-Fire", a clear mapping gives "".
const char* InputTriggerMappingInfo::GetAsString() const {
    static char buffer[96];
    if (IsClear()) return "";
    snprintf(buffer, sizeof(buffer), "%u-%u-%u-%u-%s", code[0], code[1], code[2], code[3], text);
    return buffer;
}

// Clears first, so "1-2-3" fails and leaves the mapping clear. %n marks the end of the fourth
// number; one dash is skipped, so the text may hold dashes itself.
bool InputTriggerMappingInfo::SetFromString(const TString& source) {
    Clear();
    unsigned values[4];
    int consumed = 0;
    if (sscanf(source.c_str(), "%u-%u-%u-%u%n", &values[0], &values[1], &values[2], &values[3],
               &consumed) != 4)
        return false;
    for (int i = 0; i < 4; ++i) code[i] = values[i];
    const char* rest = source.c_str() + consumed;
    SetText(*rest == '-' ? rest + 1 : rest);
    return true;
}

InputTriggerMappingInfo InputTriggerMappingInfo::Key(unsigned char rawKey) {
    InputTriggerMappingInfo info;
    info.code[0] = rawKey;
    for (int i = 0; i < 3; ++i) info.code[i + 1] = kKeyboard[i];
    info.SetText(GetKeyDescription(rawKey));
    return info;
}

// Takes ownership: a trigger that Add refuses is deleted. Each accepted trigger gets an empty
// settings entry.
void Input::RegisterInputTrigger(InputTrigger* trigger) {
    if (!trigger) return;
    if (!triggers.Add(trigger)) {
        delete trigger;
        return;
    }
    if (settings) settings->RegisterValue(trigger->setting_name.c_str(), "");
}

InputTrigger* Input::GetInputTriggerByID(unsigned id) const {
    // Fast path for triggers registered in id order, where index equals id; otherwise a linear
    // search.
    if (id < triggers.Count() && triggers[id]->id == id) return triggers[id];
    for (InputTrigger* trigger : triggers)
        if (trigger->id == id) return trigger;
    return nullptr;
}

bool Input::IsTriggered(unsigned id) const {
    InputTrigger* trigger = GetInputTriggerByID(id);
    return trigger && trigger->triggered;
}

// While binding, the first report after a frame with none becomes the binding and ends
// configuration. Otherwise every trigger with equal codes is activated, so several may share a
// control.
void Input::QueueTriggerInput(const InputTriggerMappingInfo& mapping) {
    if (mapping.IsClear()) return;
    if (configuring) {
        if (accept_configuration_input) {
            accept_configuration_input = false;
            configuring->mapping = mapping;
            configured_last = configuring;
            configuring = nullptr;
            configuration_just_ended = true;
            configuration_ended = true;
        }
    } else {
        for (InputTrigger* trigger : triggers) {
            // The same control reported twice in one frame counts once, so a
            // one-shot trigger is not switched off again by the second report.
            if (trigger->mapping.Equals(mapping) && !trigger->reported) trigger->Activate(true);
        }
    }
    // Counted as activity either way, which keeps IsIdle and the configuration wait aware of key
    // reports.
    reports_this_frame += 1;
    touch_events_this_frame += 1;
}

// Ignored while another binding is pending. The old mapping is cleared at once, and input is
// accepted only after Update sees a frame without reports.
void Input::ConfigureTrigger(unsigned id) {
    if (configuring) return;
    InputTrigger* trigger = GetInputTriggerByID(id);
    if (!trigger) return;
    configuring = trigger;
    trigger->mapping.Clear();
    accept_configuration_input = false;
    configuration_just_ended = false;
}

// The mapping stays cleared, as ConfigureTrigger left it.
void Input::CancelConfigureTrigger() {
    if (!configuring) return;
    configuring = nullptr;
    configuration_just_ended = true;
    configuration_ended = true;
}

void Input::LoadInputTriggersFromSettings() {
    if (!settings) return;
    for (InputTrigger* trigger : triggers) {
        const TString& text = settings->Get(trigger->setting_name.c_str());
        // Malformed text leaves the mapping clear, since SetFromString clears first.
        if (!text.Empty()) trigger->mapping.SetFromString(text);
    }
}

void Input::SaveInputTriggersToSettings() {
    if (!settings) return;
    // Clear mappings are written as "".
    for (InputTrigger* trigger : triggers)
        settings->Set(trigger->setting_name.c_str(), trigger->mapping.GetAsString());
}

// ---------------------------------------------------------------------------
// Keyboard model and helpers

void ShowKeyboard(int active) {
    // A negative value is ignored; 0 turns editing off.
    if (active >= 0) Keyboard().active = active;
}

bool IsKeyboardActive() { return Keyboard().active > 0; }

// Drops any selection and limits the text to kKeyboardTextLimit bytes with Utf8TruncateBytes.
void SetKeyboardText(const TString& text) {
    KeyboardModel& model = Keyboard();
    model.text = text;
    model.selected = false;
    Utf8TruncateBytes(model.text, unsigned(kKeyboardTextLimit));
}

void SelectKeyboardText() {
    KeyboardModel& model = Keyboard();
    // An empty text can't be selected.
    model.selected = !model.text.Empty();
}

bool IsKeyboardTextSelected() {
    const KeyboardModel& model = Keyboard();
    return model.active > 0 && model.selected;
}

namespace {

// Editing keys travel in the typed queue as their control bytes.
constexpr uint32_t kKeyBackspace = 8;
constexpr uint32_t kKeyReturn = 13;
constexpr uint32_t kKeyDelete = 127;

// Control characters type nothing (C0, DEL and the C1 range).
bool IsPrintable(uint32_t code) { return code >= 32 && code != 127 && !(code >= 0x80 && code < 0xA0); }

void QueueBytes(const char* bytes, uint32_t length) {
    TString& typed = Keyboard().typed;
    // All or nothing: a character that would overrun kTypedQueueLimit is dropped whole, never
    // split.
    if (uint32_t(typed.Length()) + length > uint32_t(kTypedQueueLimit)) return;  // a flood: drop the rest
    typed.Append(bytes, length);
}

}  // namespace

// 0 empties the queue, a negative value is ignored, and any other code is queued as UTF-8, control
// codes included; this is how editing keys arrive (8 queues one Backspace byte).
void SetTypedCharacter(int c) {
    if (c == 0) {
        Keyboard().typed.SetLength(0);
        return;
    }
    char bytes[4];
    int length = c > 0 ? Utf8Encode(uint32_t(c), bytes) : 0;
    if (length > 0) QueueBytes(bytes, uint32_t(length));
}

void QueueTypedText(const char* utf8) {
    if (!utf8) return;
    while (*utf8) {
        int length = Utf8SequenceLength(utf8);
        if (length == 0) {
            ++utf8;  // a malformed byte goes alone
            continue;
        }
        // Control characters are filtered out here, so editing keys come only through
        // SetTypedCharacter.
        if (IsPrintable(Utf8Decode(utf8, length))) QueueBytes(utf8, uint32_t(length));
        utf8 += length;
    }
}

// Drains the whole queue, edits the text only while the keyboard is active, and returns the last
// code decoded, 13 if Return stopped it. With "ab" selected, typing "x" leaves "x".
int GetKeyboardState(TString& out) {
    KeyboardModel& model = Keyboard();
    int last = 0;
    for (const char* p = model.typed.c_str(); *p;) {
        int length = Utf8SequenceLength(p);
        if (length == 0) {
            ++p;
            continue;
        }
        uint32_t code = Utf8Decode(p, length);
        p += length;
        last = int(code);
        if (model.active <= 0) continue;
        if (model.selected) {
            // A selected text goes as a whole: replaced by what is typed,
            // cleared by Backspace or Delete, kept by Return.
            model.selected = false;
            if (code == kKeyBackspace || code == kKeyDelete) {
                model.text.SetLength(0);
                continue;
            }
            if (IsPrintable(code)) model.text.SetLength(0);
        }
        if (code == kKeyBackspace || code == kKeyDelete) {
            // The whole last character goes, not just its last byte.
            unsigned count = Utf8Count(model.text.c_str());
            // Counting characters makes Backspace on "aé" remove both bytes of é.
            if (count > 0) Utf8Truncate(model.text, count - 1);
        } else if (code == kKeyReturn) {
            break;  // editing ends here; what follows belongs to no text
        } else if (IsPrintable(code) && model.text.Length() + length <= kKeyboardTextLimit) {
            model.text.Append(p - length, uint32_t(length));
        }
    }
    // What followed a Return is discarded with the rest.
    model.typed.SetLength(0);
    out = model.text;
    return last;
}

#include "input/KeyNames.inc"

// Unnamed keys get a static buffer overwritten by each call: key 200 gives "Key C8".
const char* GetKeyDescription(unsigned char key) {
    if (kInputKeyboardStrings[key]) return kInputKeyboardStrings[key];
    static char buffer[16];
    snprintf(buffer, sizeof(buffer), "Key %02X", key);
    return buffer;
}

}  // namespace KW
