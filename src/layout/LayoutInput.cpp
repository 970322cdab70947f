// SPDX-License-Identifier: GPL-3.0-or-later
// Layout_Animation (src/layout/LayoutAnimation.cpp): touches, navigation
// commands, focus and keyboard editing.
//
// A touch belongs to the topmost visible item that takes touches under it;
// the slot it takes follows it until it is released (a click), leaves the
// item's rectangle or disappears. Keys and game pad reach the same events
// through the special commands: the four directions move the focus, okay
// clicks the focused item, pause and cancel click the items that name them.
#include <cstring>

#include "foundation/Hash.h"
#include "foundation/Utf8.h"
#include "input/Input.h"
#include "layout/Layout.h"
#include "layout/LayoutAnimation.h"
#include "layout/LayoutFocus.h"
#include "platform/System.h"

namespace KW {

namespace {

constexpr uint32_t kCommandPause = HashConst("pause");
constexpr uint32_t kCommandCancel = HashConst("cancel");
constexpr uint32_t kCommandOkay = HashConst("okay");
constexpr int kKeyReturn = 13;

// The four directions: their command, the event an item may answer it with,
// and the direction the focus moves in when it does not.
struct DirectionCommand {
    SpecialCommand command;
    LayoutEventID event;
    float degrees;
};
const DirectionCommand kDirections[] = {
    {SpecialCommand_Up, LayoutEvent_OnUp, 0.0f},
    {SpecialCommand_Down, LayoutEvent_OnDown, 180.0f},
    {SpecialCommand_Left, LayoutEvent_OnLeft, -90.0f},
    {SpecialCommand_Right, LayoutEvent_OnRight, 90.0f},
};

bool Visible(const Layout_AnimationItem* ai) { return ai->current_values.Alpha() > 0; }

// An animation item without a declared item only animates values: it is
// never hit (HitTest), focused or edited.
bool Editable(const Layout_AnimationItem* ai) { return ai->item && ai->editable > 0; }
// A text field answers clicks (it starts editing) even when the file gives
// it no event: otherwise a name field could be neither tapped nor reached
// with the keys.
bool Clickable(const Layout_AnimationItem* ai) {
    return ai->item && (ai->HasFlag(AnimationItemFlag_Clickable) || ai->editable > 0) && Visible(ai);
}
bool CanFocus(const Layout_AnimationItem* ai) { return ai->item && ai->HasFlag(AnimationItemFlag_CanFocus); }

// A contact that is down, or one pressed and released within this frame (a
// quick click must not get lost between two updates): its press position.
bool NewPress(const TouchHandler& touch, float& x, float& y) {
    if (touch.id <= 0) return false;
    if (touch.last_phase == TouchPhase_Pressed || touch.last_phase == TouchPhase_Dragged) {
        x = touch.x;
        y = touch.y;
        return true;
    }
    const TouchInput& press = touch.latest[TouchPhase_Pressed];
    if (touch.last_phase == TouchPhase_Released && touch.event_count >= 2 && press.phase == TouchPhase_Pressed) {
        x = press.x;
        y = press.y;
        return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Touch bookkeeping of one item


void Layout_AnimationItem::UpdateTouchCoords(const Vector2D<float>& point) {
    const float* final_position = current_values.final_position;
    if (!HasFlag(AnimationItemFlag_Touching)) {
        flags |= AnimationItemFlag_Touching;
        grab_offset[0] = final_position[0] - point.x;
        grab_offset[1] = final_position[1] - point.y;
        touch_delta[0] = touch_delta[1] = 0;
    } else {
        touch_delta[0] = point.x - last_touch[0];
        touch_delta[1] = point.y - last_touch[1];
    }
    last_touch[0] = point.x;
    last_touch[1] = point.y;
}

void Layout_AnimationItem::EndTouch(const Vector2D<float>& point) {
    flags &= ~uint32_t(AnimationItemFlag_Touching);
    touch_delta[0] = touch_delta[1] = 0;
    last_touch[0] = point.x;
    last_touch[1] = point.y;
}

// ---------------------------------------------------------------------------
// Input of one frame

void Layout_Animation::HandleInput(Input* input) {
    if (!input) return;
    Layout_AnimationItem* focused_before = focused_item;
    TrackTouches(input);
    StartTouches(input);
    HandleSpecialCommand(input);
    // Moving the focus away ends a key binding that was waiting for a key.
    if (focused_item != focused_before) input->CancelConfigureTrigger();
}

void Layout_Animation::TrackTouches(Input* input) {
    Layout* layout = GetLayout();
    bool lost = false;
    for (unsigned i = 0; i < touch_slots.Used(); ++i) {
        Layout_TouchSlot& slot = touch_slots[i];
        Layout_AnimationItem* ai = slot.item;
        if (!ai) continue;
        TouchHandler* touch = input->GetByID(int(slot.touch_id));
        if (!touch) {
            Release(ai, Vector2D<float>{ai->last_touch[0], ai->last_touch[1]});
            lost = true;
            continue;
        }
        Vector2D<float> point = layout->TransformTouchCoords(Vector2D<float>{touch->x, touch->y});
        touch->event_count = 0;
        if (!ai->HasFlag(AnimationItemFlag_LeaveEndsTouch) || RectContains(slot.rect, point.x, point.y)) {
            ai->UpdateTouchCoords(point);
            if (touch->last_phase == TouchPhase_Pressed || touch->last_phase == TouchPhase_Dragged) {
                ai->ApplyEventVariable(LayoutEvent_OnDrag);
            } else {
                Release(ai, point);
                touch_slots.Free(&slot);
            }
        } else {
            ai->EndTouch(point);
            ai->ApplyEventVariable(LayoutEvent_OnLeave);
            ShowKeyboard(nullptr);
            touch_slots.Free(&slot);
        }
    }
    if (lost) touch_slots.Clear();
    else touch_slots.Compact();
}

// The end of a touch on its item: leave, click, then the item's url and
// editing.
void Layout_Animation::Release(Layout_AnimationItem* ai, const Vector2D<float>& point) {
    ai->EndTouch(point);
    ai->ApplyEventVariable(LayoutEvent_OnLeave);
    ai->ApplyEventVariable(LayoutEvent_OnClick);
    FollowClick(ai);
}

void Layout_Animation::FollowClick(Layout_AnimationItem* ai) {
    if (ai->item) OpenURL(ai->item->url.c_str());
    ShowKeyboard(Editable(ai) ? ai : nullptr);
}

void Layout_Animation::StartTouches(Input* input) {
    Layout* layout = GetLayout();
    for (unsigned i = 0; i < input->SlotCount(); ++i) {
        const TouchHandler* touch = input->GetSlot(i);
        float x = 0, y = 0;
        if (!NewPress(*touch, x, y) || touch_slots.FindTouch(uint32_t(touch->id))) continue;
        Vector2D<float> point = layout->TransformTouchCoords(Vector2D<float>{x, y});
        ShowKeyboard(nullptr);
        for (uint32_t d = draw_order.Count(); d-- > 0;) {
            Layout_AnimationItem* ai = draw_order[d];
            float rect[4];
            const int hit = ai->HitTest(point.x, point.y, rect);
            if (hit == 0) continue;
            // The topmost item under the touch decides: one that is not
            // clickable swallows it, one already held ignores it, and a
            // full slot table drops it.
            if ((hit > 0 || Editable(ai)) && !touch_slots.FindItem(ai) &&
                touch_slots.Take(uint32_t(touch->id), ai, rect)) {
                if (CanFocus(ai)) {
                    SetFocusedItem(ai);
                    focus_origin = nullptr;
                }
                ai->ApplyEventVariable(LayoutEvent_OnEnter);
                ai->UpdateTouchCoords(point);
            }
            break;
        }
    }
}

// The first clickable, visible item from the top whose special_command is
// `command`: it gets on_click (on_enter when it has no click). False when
// there is none.
bool Layout_Animation::ClickSpecialItem(uint32_t command) {
    for (uint32_t d = draw_order.Count(); d-- > 0;) {
        Layout_AnimationItem* ai = draw_order[d];
        if (ai->special_command != command || !Clickable(ai)) continue;
        if (!ai->ApplyEventVariable(LayoutEvent_OnClick)) ai->ApplyEventVariable(LayoutEvent_OnEnter);
        FollowClick(ai);
        return true;
    }
    return false;
}

// Returns whether an item answered the command.
bool Layout_Animation::HandleSpecialCommand(Input* input) {
    SpecialCommand command = input->GetSpecialCommand();
    bool handled = false;
    switch (command) {
        case SpecialCommand_None:
            return false;
        case SpecialCommand_Pause:
            handled = ClickSpecialItem(kCommandPause);
            break;
        case SpecialCommand_Back:
            handled = ClickSpecialItem(kCommandCancel);
            break;
        case SpecialCommand_Confirm:
            if (focused_item && Clickable(focused_item)) {
                focused_item->ApplyEventVariable(LayoutEvent_OnClick);
                FollowClick(focused_item);
                handled = true;
            } else {
                handled = ClickSpecialItem(kCommandOkay);
            }
            break;
        default:
            for (const DirectionCommand& direction : kDirections) {
                if (direction.command != command) continue;
                if (focused_item && focused_item->ApplyEventVariable(direction.event)) {
                    handled = true;
                } else {
                    Layout_AnimationItem* before = focused_item;
                    FindNearestFocusItemFromCurrent(direction.degrees);
                    handled = focused_item != before;
                }
            }
            break;
    }
    if (handled && !GetLayout()->KeepsSpecialCommands()) input->ConsumeSpecialCommand();
    return handled;
}

// ---------------------------------------------------------------------------
// Focus

void Layout_Animation::SetFocusedItem(Layout_AnimationItem* ai) {
    if (ai != edited_item) ShowKeyboard(nullptr);
    focused_item = ai;
}

// The items as focus candidates, in file order; the index of the focused one.
int Layout_Animation::CollectFocusCandidates() {
    focus_candidates.ResetCount();
    int current = -1;
    for (uint32_t i = 0; i < items.Count(); ++i) {
        Layout_AnimationItem* ai = items[i];
        Layout_FocusCandidate c;
        c.name_hash = ai->NameHash();
        c.focus_item = ai->focus_item;
        c.can_focus = CanFocus(ai);
        c.clickable = Clickable(ai);
        c.alpha = ai->current_values.Alpha();
        float box[4];
        ai->current_values.QuadRect(box);
        c.left = box[0];
        c.top = box[1];
        c.right = box[2];
        c.bottom = box[3];
        if (!focus_candidates.Add(c)) return -1;
        if (ai == focused_item) current = int(i);
    }
    return current;
}

void Layout_Animation::FocusNext(int direction) {
    int current = CollectFocusCandidates();
    int next = NextFocusIndex(focus_candidates.Data(), int(focus_candidates.Count()), current, direction);
    focus_origin = nullptr;
    SetFocusedItem(next >= 0 ? items[uint32_t(next)] : nullptr);
}

void Layout_Animation::FindNearestFocusItemFromCurrent(float degrees) {
    int current = CollectFocusCandidates();
    int preferred = -1;
    for (uint32_t i = 0; i < items.Count(); ++i)
        if (items[i] == focus_origin) preferred = int(i);
    const FocusArrow arrow = FocusArrowOfDegrees(degrees);
    int next = FocusAlongRows(focus_candidates.Data(), int(focus_candidates.Count()), current, arrow, preferred);
    if (next < 0) return;
    // Up and Down remember where they came from, so the opposite arrow
    // returns there rather than to whatever lies nearest.
    const bool vertical = arrow == FocusArrow_Up || arrow == FocusArrow_Down;
    focus_origin = vertical ? focused_item : nullptr;
    FocusByKey(items[uint32_t(next)]);
}

// A text field reached with the keys is ready for typing at once, its text
// selected so that typing replaces it; any other item ends the editing.
void Layout_Animation::FocusByKey(Layout_AnimationItem* ai) {
    SetFocusedItem(ai);
    if (ai && Editable(ai)) ShowKeyboard(ai, true);
}

// ---------------------------------------------------------------------------
// Keyboard

// The text an item edits: the variable its text names ("$name"), or the
// text itself.
static TString& EditedText(Layout* layout, Layout_AnimationItem* ai) {
    return layout->ReturnStringToModify(ai->item->text);
}

void Layout_Animation::ShowKeyboard(Layout_AnimationItem* ai, bool select) {
    if (ai == edited_item) return;
    if (ai && !ai->item) ai = nullptr;
    edited_item = ai;
    if (!ai) {
        KW::ShowKeyboard(0);
        return;
    }
    KW::ShowKeyboard(1);
    SetKeyboardText(EditedText(GetLayout(), ai));
    if (select) SelectKeyboardText();
}

void Layout_Animation::PollKeyboard() {
    if (!edited_item) return;
    TString& text = EditedText(GetLayout(), edited_item);
    int key = GetKeyboardState(text);
    if (key == kKeyReturn) {
        // Return finishes the field and goes on to what lies below it, as
        // in a form: the next field, or the button that ends the dialog.
        // A dialog that needs no second press ends on "field_return".
        ShowKeyboard(nullptr);
        FindNearestFocusItemFromCurrent(180.0f);
        GetLayout()->SetVariableText("field_return", "1");
        return;
    }
    const int maximum = edited_item->editable;
    if (key != 0 && maximum > 0 && Utf8Count(text.c_str()) >= unsigned(maximum)) {
        Utf8Truncate(text, unsigned(maximum));
        SetKeyboardText(text);
    }
}

}  // namespace KW
