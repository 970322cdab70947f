// SPDX-License-Identifier: GPL-3.0-or-later
// Layout events: records, containers and their execution.
#include "layout/LayoutEvents.h"

#include <cstring>

#include "foundation/Hash.h"
#include "layout/Layout.h"
#include "layout/LayoutTouch.h"

namespace KW {

// Indexed by LayoutEventID, so the order of the names must match the enum; the parser's own
// element table spells the same names separately, so a rename has to be made in both places.
const char* const layout_event_names[LayoutEvent_Count] = {
    "on_enter", "on_leave", "on_click", "on_inside", "on_outside",
    "on_drag",  "on_left",  "on_right", "on_up",     "on_down",
};

// A case-sensitive linear search: "on_click" gives 2, while "On_Click", an unknown name or null
// gives -1.
int LayoutEventFromName(const char* name) {
    if (!name) return -1;
    for (int id = 0; id < int(LayoutEvent_Count); ++id)
        if (strcmp(name, layout_event_names[id]) == 0) return id;
    return -1;
}

bool Layout_VariableEvent::Execute(Layout* layout, Layout_AnimationItem* item) {
    // The item is registered as the one being updated before any target test or assignment runs.
    layout->SetUpdatingItem(item);
    if (HasTarget()) {
        if (!target_searched) {
            // The lookup runs only on the first Execute. A miss is remembered as well: with
            // target_searched true and no cached target, the record assigns nothing until
            // ResetVariablesCache or Copy clears the flag.
            cached_target = layout->FindAnimationItem(target);
            target_searched = true;
        }
        if (!cached_target) return false;
        bool inside = layout->IsItemInside(item, cached_target);
        // on_inside assigns only when the item is inside the target, and on_outside only when it
        // is not. Either way a false return means nothing was assigned.
        if (inside != (id == LayoutEvent_OnInside)) return false;
    }
    // Command records pass the stored name text and the value text. Plain records assign the value
    // to the variable by its hash.
    if (command) layout->TriggerCommandVariable(name.c_str(), value.c_str());
    else layout->SetVariable(variable, value);
    return true;
}

bool Layout_EventsContainer::Add(LayoutEventID id, const TString& variable, const TString& value,
                                 const TString* name) {
    // The unsigned comparison also rejects a negative number cast to the enum.
    if (uint32_t(id) >= LayoutEvent_Count) return false;
    Layout_VariableEvent* record = new Layout_VariableEvent;
    record->id = LayoutEventID(id);
    record->variable = GenerateHashFromString(variable.c_str());
    // The hash on the line above covers the whole name, the '!' included.
    record->command = variable[0] == '!';
    record->value = value;
    if (record->HasTarget()) {
        // With no name given, the targeted record keeps an empty name, and the target hash is
        // computed from that.
        if (name) record->name = *name;
        record->target = GenerateHashFromString(record->name.c_str());
    } else if (record->command) {
        record->name = variable;
    }
    // The array has not taken the record, so it is freed here. Nothing is left half-added.
    if (!records.Add(record)) {
        delete record;
        return false;
    }
    return true;
}

void Layout_EventsContainer::Copy(const Layout_EventsContainer& other) {
    // Without this guard, Clear would delete the very records the loop then reads.
    if (&other == this) return;
    records.Clear();
    for (const Layout_VariableEvent* source : other.records) {
        // The copy is member-wise, strings included. The cached pointer belongs to the source's
        // lookup, so it is dropped on the next lines.
        Layout_VariableEvent* copy = new Layout_VariableEvent(*source);
        copy->cached_target = nullptr;
        copy->target_searched = false;
        // A record that fails to append is dropped, so the copy can hold fewer records than other.
        if (!records.Add(copy)) delete copy;
    }
}

// Every record with the id runs, in insertion order. Execute's result is ignored, so true only
// means such a record exists, even if each one was filtered out by its target test.
bool Layout_EventsContainer::ExecuteEvents(LayoutEventID id, Layout* layout, Layout_AnimationItem* item) {
    bool found = false;
    for (Layout_VariableEvent* record : records) {
        if (record->id != id) continue;
        record->Execute(layout, item);
        found = true;
    }
    return found;
}

bool Layout_EventsContainer::Has(LayoutEventID id) const {
    for (const Layout_VariableEvent* record : records)
        if (record->id == id) return true;
    return false;
}

// Drops every cached target and every remembered miss, so each targeted record searches again on
// its next Execute.
void Layout_EventsContainer::ResetVariablesCache() {
    for (Layout_VariableEvent* record : records) {
        record->cached_target = nullptr;
        record->target_searched = false;
    }
}

// ---------------------------------------------------------------------------
// The layout's side of events and touches

Vector2D<float> Layout::TransformTouchCoords(Vector2D<float> normalised) const {
    // Returns the components as TransformTouch leaves them, after the view rectangle and the
    // master rotation about its pivot have been applied.
    TransformTouch(view_rect, master_rotation, master_rotation_pivot, normalised.x, normalised.y);
    return normalised;
}

void Layout::SetCallbackHandler(const Layout_CallbackHandler* handler) { InstallClosure(callback_handler, handler); }

void Layout::ExecuteCallback(Layout_Object* object, const TString& callbackName) {
    if (!callback_handler) return;
    // The name is resolved (literal text or a variable's content) and stored before the handler
    // runs, so the handler reads it from callback_name. With no handler, nothing is stored.
    callback_name = ReturnStringOrVarContent(callbackName.c_str());
    (*callback_handler)(object);
}

}  // namespace KW
