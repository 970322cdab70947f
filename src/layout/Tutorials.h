// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Tutorials: one-time hint windows shown over the game.
//
// A game registers hints by id and name and triggers them (by name, id or a
// condition callback); the manager queues them, builds a small layout for the
// front hint from "layout_tutorial_item.xml", fades it in, waits until the
// player has let go of every control and pressed again, fades it out and
// remembers in "tutorials.dat" which hints were shown. A hint is shown at most
// once until Reset. Pipwhirl registers no hints, so there the manager stays
// idle and never touches the file.
#pragma once

#include <cstdint>

#include "data/SimpleXML.h"
#include "foundation/Array.h"
#include "foundation/Closure.h"
#include "foundation/TString.h"

namespace KW {

class Input;
class Layout;

class Tutorial_Item {
public:
    Tutorial_Item(unsigned id, const char* name, int stateId);

    // Builds the hint layout for `target` (needs a current game state), or
    // null when the template, the font or the target is missing.
    Layout* ToLayout(Layout* target);

    uint32_t id;
    uint32_t name_hash;
    int state_id;
    bool shown = false;
    TString first_text;   // a text or a "%name" locale reference
    TString second_text;
    bool blocks_layout_input = false;
    Layout* target = nullptr;
};

// Where the hint window and its arrow go. Inputs: the target's coords and
// view rectangles (left, top, right, bottom), the window size, whether an
// item points at the hint (`has_anchor`, at `anchor`) and the template's
// arrow item size (0 when it has none).
struct TutorialPlacement {
    float x = 0, y = 0;
    float arrow_angle = 0;
    float arrow_offset_x = 0, arrow_offset_y = 0;
    bool arrow_visible = false;
};
TutorialPlacement PlaceTutorial(const float coords[4], const float view[4], float width, float height,
                                     bool has_anchor, const float anchor[2], const float arrow_size[2]);

// What the manager needs to know about the running game states: the current
// top-level state's id, its current (or else pending) sub-state's id (-1 for
// none), whether it has a sub-state or a pending one, and its main layout.
struct TutorialStateView {
    bool exists = false;
    int state_id = -1;
    int sub_state_id = -1;
    bool busy = false;
    Layout* main_layout = nullptr;
    Layout* sub_main_layout = nullptr;
};

class Tutorials : public SimpleXML {
public:
    static Tutorials& Access();
    Tutorials() = default;
    ~Tutorials() override;

    Tutorial_Item* RegisterTutorialItem(unsigned id, const char* name, int stateId);
    void TriggerTutorialItem(Tutorial_Item* item, Layout* target);
    void TriggerTutorialItemByName(const char* name, Layout* target);
    void TriggerTutorialItemByID(unsigned id, Layout* target);
    // Queues the first registered, not shown item the callback accepts.
    void CheckTutorialItemConditions();
    void SetConditionCallback(const ClosureDispatcher_1R<Tutorial_Item*, bool>* callback);

    // Returns whether a hint is being shown, over the game states the caller
    // describes. The game manager passes no layout; hints fade only on its
    // call.
    bool Update(float dt, Input* input, Layout* layout, const TutorialStateView& states);
    void Render();
    void ReloadLayouts();
    // A shown hint starts fading out.
    void Dismiss();
    // Shows a hint layout built elsewhere (the manager owns it): it fades in,
    // waits for the player and fades out like a registered hint.
    void ShowHintLayout(Layout* layout, bool blocksInput);
    void ClearQueue() { queue.Clear(); }
    // Every hint may be shown again.
    void Reset();

    // tutorials.dat in the storage directory: written atomically, read
    // silently (a damaged file marks every hint not shown, a missing one
    // changes nothing). Both do nothing while no hint is registered.
    bool Load();
    bool Save();
    // The file's text for the registered items.
    void Serialize(TString& out) const;

    bool DoStartElement(const TString& name, const StringPairs& attributes) override;

    // While a shown hint blocks layout input the states give their layouts
    // none.
    bool IsInputBlocked() const { return input_blocked; }
    bool IsShowing() const { return hint != nullptr; }
    int Phase() const { return phase; }
    float Fade() const { return fade; }
    uint32_t ItemCount() const { return items.Count(); }
    Tutorial_Item* ItemAt(uint32_t index) const { return items[index]; }
    uint32_t QueueLength() const { return queue.Count(); }
    Tutorial_Item* QueueAt(uint32_t index) const { return queue[index]; }

private:
    bool Queued(const Tutorial_Item* item) const;

    OwnedArray<Tutorial_Item> items;
    PtrArray<Tutorial_Item> queue;
    Layout* hint = nullptr;
    int phase = 0;
    float fade = 0;
    bool input_blocked = false;
    ClosureDispatcher_1R<Tutorial_Item*, bool>* condition = nullptr;
};

}  // namespace KW
