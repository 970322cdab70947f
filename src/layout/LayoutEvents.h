// SPDX-License-Identifier: GPL-3.0-or-later
// Layout events: what an item does when the player touches, clicks, drags or
// steers the focus onto it.
//
// An event record assigns a value to a layout variable (a click on "back"
// sets "back_click" to 1) when its event fires on the item's active branch.
// Branches copy their item's records when they are created, so one container
// holds the item's events plus the branch's own: the container grows with its
// records instead of stopping at a fixed count, because a data file must
// never be able to end the game.
#pragma once

#include <cstdint>

#include "foundation/Array.h"
#include "foundation/TString.h"

namespace KW {

class Layout;
class Layout_AnimationItem;

enum LayoutEventID : uint32_t {
    LayoutEvent_OnEnter = 0,
    LayoutEvent_OnLeave = 1,
    LayoutEvent_OnClick = 2,
    LayoutEvent_OnInside = 3,
    LayoutEvent_OnOutside = 4,
    LayoutEvent_OnDrag = 5,
    LayoutEvent_OnLeft = 6,
    LayoutEvent_OnRight = 7,
    LayoutEvent_OnUp = 8,
    LayoutEvent_OnDown = 9,
    LayoutEvent_Count = 10,
};

// Element and attribute names of the events, indexed by LayoutEventID.
extern const char* const layout_event_names[LayoutEvent_Count];
// The event id of a name ("on_click"), or -1 when it names no event.
int LayoutEventFromName(const char* name);
// The events that play a sound when they fire (enter, leave and click).
constexpr uint32_t kLayoutSoundEvents = 3;

struct Layout_VariableEvent {
    // Assigns the value to the variable (a "!" name runs the particle
    // command on the item the value names). on_inside and on_outside first
    // test the item's final position against the target's hit rectangle.
    // Returns whether the record assigned anything.
    bool Execute(Layout* layout, Layout_AnimationItem* item);
    bool HasTarget() const { return id == LayoutEvent_OnInside || id == LayoutEvent_OnOutside; }

    LayoutEventID id = LayoutEvent_OnEnter;
    uint32_t variable = 0;
    TString value;
    // The target's name (on_inside, on_outside), and the variable's name for
    // particle commands.
    TString name;
    bool command = false;
    uint32_t target = 0;
    // Looked up once among the current animation's items.
    Layout_AnimationItem* cached_target = nullptr;
    bool target_searched = false;
};

class Layout_EventsContainer {
public:
    Layout_EventsContainer() = default;
    Layout_EventsContainer(const Layout_EventsContainer&) = delete;
    Layout_EventsContainer& operator=(const Layout_EventsContainer&) = delete;

    // Appends a record for `variable` (hash of the whole name; a leading '!'
    // makes it a particle command) with the value; `name` is the target item
    // of on_inside/on_outside. False for an unknown id or when memory runs out.
    bool Add(LayoutEventID id, const TString& variable, const TString& value, const TString* name);
    // Becomes an exact copy of `other` (cached targets are looked up again).
    void Copy(const Layout_EventsContainer& other);
    // Executes every record with this id in order; returns whether there was one.
    bool ExecuteEvents(LayoutEventID id, Layout* layout, Layout_AnimationItem* item);
    bool Has(LayoutEventID id) const;
    void ResetVariablesCache();
    void Clear() { records.Clear(); }

    uint32_t Count() const { return records.Count(); }
    const Layout_VariableEvent* At(uint32_t index) const { return records[index]; }

private:
    OwnedArray<Layout_VariableEvent> records;
};

}  // namespace KW
