// SPDX-License-Identifier: GPL-3.0-or-later
// Animations, animation items, branches and keys: compile, update, resets.
#include "layout/LayoutAnimation.h"

#include <algorithm>
#include <cmath>

#include "layout/Layout.h"
#include "render/Particle.h"

namespace KW {

namespace {

// What an animation item without a layout item starts from.
const Layout_Values& DefaultValues() {
    // Built once, on the first call, and shared by every caller: a default-constructed
    // Layout_Values.
    static const Layout_Values defaults;
    return defaults;
}

// A name, or the text of the variable it names when it starts with '$'.
const char* Resolve(Layout* layout, const TString& name) { return layout->ReturnStringOrVarContent(name.c_str()); }

}  // namespace

// ---------------------------------------------------------------------------
// Keys

Layout_Key::Layout_Key(float key_time, uint32_t key_curve) : time(key_time), curve(key_curve) {}

void Layout_Key::Compile(Layout* layout) {
    if (sound != 0) layout->BufferSound(sound);
    // The music name is resolved through Resolve before it is hashed, so a '$' name buffers the
    // track that its variable holds at compile time.
    if (!music.Empty()) layout->BufferMusic(GenerateHashFromString(Resolve(layout, music)));
}

bool Layout_Key::AddSetVar(const char* name, const TString& expression) {
    Layout_Variable* assignment = new Layout_Variable;
    assignment->Set(name, expression.c_str());
    // On success the array owns the assignment. On failure it is deleted here, so nothing leaks,
    // and the caller sees false.
    if (!assignments.Add(assignment)) {
        delete assignment;
        return false;
    }
    return true;
}

void Layout_Key::UpdateVariablesToSet(Layout* layout, float f, uint32_t curve_hash) {
    // The interpolation factor is set to the eased f before any assignment runs. Every SetVariable
    // of this call then follows that factor.
    layout->SetInterpolationFactor(ModifyInterpolationFactor(f, curve_hash));
    for (Layout_Variable* assignment : assignments)
        layout->SetVariable(assignment->hash, assignment->value, false, assignment);
}

void Layout_Key::ResetVariablesCache() {
    // Only the cached_target pointer of each assignment is cleared; names and expressions stay.
    for (Layout_Variable* assignment : assignments) assignment->cached_target = nullptr;
}

// ---------------------------------------------------------------------------
// Sections

LayoutBranchSet::~LayoutBranchSet() = default;

LayoutBranch* LayoutBranchSet::AddIf(const char* variable, const TString& text, LayoutComparison comparison,
                                     LayoutBranch* parent) {
    // The new branch belongs to this set's owner item, and its condition is identified by
    // ConditionVariableHash(variable, comparison). On a failed Add the branch is deleted and null
    // returned.
    LayoutBranch* branch = new LayoutBranch(owner, ConditionVariableHash(variable, comparison), text, comparison, parent);
    if (!branches.Add(branch)) {
        delete branch;
        return nullptr;
    }
    return branch;
}

// The first true conditional branch, else the last unconditional one.
LayoutBranch* LayoutBranchSet::Select() const {
    Layout* layout = owner->GetLayout();
    LayoutBranch* candidate = nullptr;
    // A true conditional branch wins at once wherever it sits. For example, [A, if x (false), B]
    // yields B, while [A, if y (true), B] yields the y branch. With no branches, or only false
    // conditionals, the result is null.
    for (LayoutBranch* branch : branches) {
        if (!branch->IsConditional()) candidate = branch;
        else if (layout->CompareVariable(branch->variable, branch->text, branch->comparison)) return branch;
    }
    return candidate;
}

bool LayoutBranchSet::Update(float time, float dt) {
    // An empty set leaves `active` unchanged; a set with branches but no candidate drops it.
    if (branches.Empty()) return false;
    LayoutBranch* chosen = Select();
    if (!chosen) {
        active = nullptr;
        return false;
    }
    // Only a change of branch passes here. When `active` was null (first update or after Reset),
    // there is no blend.
    if (chosen != active) {
        if (active) {
            // Coming from another branch, the new one either glides from the owner's current
            // values over side_time seconds or cuts straight to its keys.
            if (chosen->side_time > 0) chosen->UpdateSideKey(chosen->side_time);
            else chosen->blend_left = 0;
        }
        active = chosen;
        // Rewind recompiles the branch (fresh values and key timings) and sets time_base to
        // `time`, so its branch time starts again at 0. Resume sets time_base to minus the owner's
        // last update time. Otherwise time_base keeps its old value.
        if (chosen->rewind) {
            chosen->Compile();
            chosen->time_base = time;
        } else if (chosen->resume) {
            chosen->time_base = -owner->last_update_time;
        }
    }
    active->Update(time, dt);
    return true;
}

void LayoutBranchSet::Reset() {
    // With `active` null, the next Update treats the chosen branch as a first activation, without
    // a blend.
    active = nullptr;
    for (LayoutBranch* branch : branches) branch->Reset();
}

void LayoutBranchSet::Compile() {
    for (LayoutBranch* branch : branches) branch->Compile();
}

void LayoutBranchSet::CopyTimings(const LayoutBranchSet& other) {
    // Sets of different sizes are left as they are, `active` included. Otherwise branches are
    // paired by index, and the active one maps to the same index.
    if (other.branches.Count() != branches.Count()) return;
    active = nullptr;
    for (uint32_t i = 0; i < branches.Count(); ++i) {
        branches[i]->CopyTimings(*other.branches[i]);
        if (other.active == other.branches[i]) active = branches[i];
    }
}

void LayoutBranchSet::ResetVariablesCache() {
    for (LayoutBranch* branch : branches) branch->ResetVariablesCache();
}

bool LayoutBranchSet::ApplyEventVariable(LayoutEventID id) {
    // Without an active branch the event goes to the first branch; an empty set returns false.
    LayoutBranch* branch = active ? active : (branches.Empty() ? nullptr : branches[0]);
    return branch && branch->ApplyEventVariable(id, owner->GetLayout());
}

// ---------------------------------------------------------------------------
// Branches

LayoutBranch::LayoutBranch(Layout_AnimationItem* owner_item, uint32_t condition_variable, const TString& condition_text,
                     LayoutComparison condition, LayoutBranch* parent_branch)
    : variable(condition_variable),
      text(condition_text),
      comparison(condition),
      blend_source(0, kCurveLerp),
      owner(owner_item),
      nested(owner_item),
      parent(parent_branch) {
    events.Copy(owner->events);
    // The branch starts with the owner's event sounds as they are when it is built. Later edits to
    // the owner's array don't reach it.
    for (uint32_t i = 0; i < LayoutEvent_Count; ++i) event_sounds[i] = owner->event_sounds[i];
}

LayoutBranch::~LayoutBranch() = default;

Layout_Key* LayoutBranch::AddKey(float time, uint32_t curve) {
    Layout_Key* key = new Layout_Key(time, curve);
    if (!keys.Add(key)) {
        delete key;
        return nullptr;
    }
    return key;
}

void LayoutBranch::UpdateSideKey(float blend_time) {
    // blend_left equal to blend_total means the blend starts at progress 0 from this snapshot.
    blend_source.values.CopyFrom(owner->current_values);
    blend_left = blend_total = blend_time;
}

void LayoutBranch::Compile() {
    Layout* layout = owner->GetLayout();
    // Resets the owner to its layout item's base values (or the defaults), so the first key has a
    // starting point.
    owner->current_values.CopyFrom(owner->item ? owner->item->base_values : DefaultValues());
    const uint32_t n = keys.Count();
    // The first key takes any property it leaves out from those values.
    if (n > 0) keys[0]->values.SetUnusedValues(owner->current_values);
    // Key times are increments: each key starts when the one before ends.
    for (uint32_t i = 0; i < n; ++i) {
        Layout_Key& key = *keys[i];
        // The first key's time is its absolute start; every later key's time is the length of the
        // span before it. Times [0.5, 1, 2] give starts 0.5, 1.5, 3.5 and ends 1.5, 3.5, 3.5.
        key.start = i == 0 ? key.time : keys[i - 1]->end;
        key.end = key.start + (i + 1 < n ? keys[i + 1]->time : 0);
    }
    // A property a key leaves out lies on the line between the keys around
    // it that set it; the first later key that sets it decides.
    for (uint32_t i = 1; i + 1 < n; ++i) {
        const Layout_Key& previous = *keys[i - 1];
        for (uint32_t j = i + 1; j < n; ++j) {
            const float span = keys[j]->start - previous.start;
            // Previous key at 0, this key at 1, later key at 4: f = 0.25. A span under
            // kLayoutMinSpan gives f = 1, the later key's value. The first and last keys are not
            // filled this way.
            const float f = span > kLayoutMinSpan ? (keys[i]->start - previous.start) / span : 1.0f;
            keys[i]->values.InterpolateUnused(previous.values, keys[j]->values, f);
        }
    }
    // Properties still unset are copied forward key by key, so a property that no later key sets
    // holds the previous key's value.
    for (uint32_t i = 1; i < n; ++i) keys[i]->values.SetUnusedValues(keys[i - 1]->values);
    for (Layout_Key* key : keys) key->Compile(layout);
    for (uint32_t sound : event_sounds)
        if (sound != 0) layout->BufferSound(sound);
    // Nested branches are compiled last. Each branch's Compile rewrites the owner's current values
    // from the base values.
    nested.Compile();
}

void LayoutBranch::Reset() {
    time_base = 0;
    blend_left = 0;
    // A null last_key makes the next update run the reached key's entry actions again.
    last_key = nullptr;
    nested.Reset();
}

void LayoutBranch::CopyTimings(const LayoutBranch& other) {
    // Only time_base is copied, here and recursively in the nested sets.
    time_base = other.time_base;
    nested.CopyTimings(other.nested);
}

void LayoutBranch::ResetVariablesCache() {
    events.ResetVariablesCache();
    for (Layout_Key* key : keys) key->ResetVariablesCache();
    nested.ResetVariablesCache();
}

bool LayoutBranch::ApplyEventVariable(LayoutEventID id, Layout* layout) {
    // When no event of that id runs, no sound plays. Only ids up to LayoutEvent_OnClick have a
    // sound.
    if (!events.ExecuteEvents(id, layout, owner)) return false;
    if (id <= LayoutEvent_OnClick && event_sounds[id] != 0) layout->PlaySoundFx(event_sounds[id]);
    return true;
}

// The key the branch time has reached: the last one whose start is not
// after t, or the first while t is before the second.
int LayoutBranch::CurrentKeyIndex(float t) const {
    const uint32_t n = keys.Count();
    if (n == 0) return -1;
    // Starts [0.5, 1.5, 3.5]: t = 0.2 or 1 gives 0, t = 2 gives 1 and t = 4 gives 2. A branch
    // without keys gives -1.
    if (n == 1 || keys[1]->start > t) return 0;
    uint32_t i = 1;
    while (i + 1 < n && keys[i + 1]->start <= t) ++i;
    return int(i);
}

// A key's time offset skips ahead (positive), restarts the branch (a
// negative offset longer than the key's start) or loops the seconds before
// the key. Each key jumps at most once per update: a jump that lands on its
// own key again (a positive offset on the last key, a restart on a key at
// 0) would otherwise repeat without end.
bool LayoutBranch::ApplyTimeOffset(Layout_Key& key, float& t) {
    if (key.time_offset == 0 || key.jump_serial == update_serial) return false;
    // update_serial is raised at the start of each Update, so this stamp blocks a second jump by
    // this key in the same update only.
    key.jump_serial = update_serial;
    const float offset = key.time_offset;
    if (offset > 0) {
        t += offset;
        return true;
    }
    const float loop = -offset;
    if (loop > key.start) {
        // The whole branch time so far moves into time_base, so t stays 0 now and in later
        // updates.
        time_base += t;
        t = 0;
        return true;
    }
    // The loop runs from (start - loop) up to start. With start 3, offset -2 and t 4.5: fmodf(3,
    // 2) = 1, fmodf(3.5, 2) = 1.5, so t = 1 + 1.5 = 2.5.
    t = (key.start - loop) + fmodf(t - fmodf(key.start, loop), loop);
    return true;
}

void LayoutBranch::EnterKey(Layout_Key& key) {
    Layout* layout = owner->GetLayout();
    // Music is cleared before new music is started, so a key that does both ends up playing its
    // own track.
    if (key.clear_music) layout->ClearMusic();
    if (!key.animation_switch.Empty()) layout->SelectAnimation(Resolve(layout, key.animation_switch));
    if (key.sound != 0) layout->PlaySoundFx(key.sound);
    if (!key.callback.Empty()) layout->ExecuteCallback(owner, key.callback);
    if (!key.music.Empty()) layout->PlayMusic(GenerateHashFromString(Resolve(layout, key.music)));
}

void LayoutBranch::Update(float a, float dt) {
    // While a nested branch is in charge, it does all the work. This branch's keys, layout master
    // values and OnInside/OnOutside events are skipped, and last_update_time is only set by the
    // branch that runs.
    if (nested.Update(a, dt)) return;
    Layout* layout = owner->GetLayout();
    Layout_Values& current = owner->current_values;
    owner->last_update_time = a;
    float t = a - time_base;
    update_serial += 1;

    int index = CurrentKeyIndex(t);
    // The assignments of the reached key run with factor 0 before its time offset. After each jump
    // the key is found again. As each key jumps once per update, there are at most as many jumps
    // as keys.
    while (index >= 0) {
        Layout_Key& key = *keys[uint32_t(index)];
        if (key.HasAssignments()) key.UpdateVariablesToSet(layout, 0, key.curve);
        if (!ApplyTimeOffset(key, t)) break;
        index = CurrentKeyIndex(t);
    }

    if (index >= 0) {
        Layout_Key& key = *keys[uint32_t(index)];
        if (key.waits && !layout->FindVariable(key.wait_variable)->value.Equals(key.wait_value)) {
            // The branch time stands still until the variable holds the text.
            time_base += dt;
            key.values.UpdateVariableValues(layout);
            current.CopyFrom(key.values);
            current.UpdateVariableValues(layout);
            return;
        }
        if (blend_left <= 0 && key.smooth_time > 0) {
            // Glide: a bound position that moved starts a blend from where
            // the key stood last frame.
            const bool had_snapshot = blend_source.values.IsSet(ValueBit_BlendSnapshot);
            blend_source.values.CopyFrom(key.values);
            blend_source.values.mask |= ValueBit_BlendSnapshot;
            key.values.UpdateVariableValues(layout);
            if (had_snapshot && key.values != blend_source.values) blend_left = blend_total = key.smooth_time;
        } else {
            key.values.UpdateVariableValues(layout);
        }
        if (key.to_front) owner->GetAnimation()->ToFront(owner);
        if (blend_left > 0) {
            // blend_left counts down to 0. With total 0.5, left 0.5 and dt 0.1, it drops to 0.4
            // and the factor is 0.2. last_key isn't set while blending, so entry actions wait
            // until the blend ends.
            blend_left = blend_left > dt ? blend_left - dt : 0;
            current.CopyFrom(blend_source.values);
            current.Interpolate(key.values, 1 - blend_left / blend_total, key.curve, nullptr, nullptr);
            current.UpdateVariableValues(layout);
            return;
        }
        // Entry actions run once per visit to a key; a new key or a cleared last_key triggers
        // them.
        if (&key != last_key) EnterKey(key);
        current.CopyFrom(key.values);
        if (uint32_t(index) + 1 < keys.Count()) {
            Layout_Key& next = *keys[uint32_t(index) + 1];
            const float span = next.start - key.start;
            float f = 0;
            // CurrentKeyIndex keeps t below the next start, and a time before the first key is
            // clamped to 0, so f lies in [0, 1). Key at 1.5, next at 3.5, t = 2: f = 0.25.
            if (span > kLayoutMinSpan) f = std::max(0.0f, (t - key.start) / span);
            if (next.HasAssignments()) next.UpdateVariablesToSet(layout, f, key.curve);
            next.values.UpdateVariableValues(layout);
            if (span > kLayoutMinSpan) {
                // The two keys after the next are also passed, or null past the end.
                const uint32_t k2 = uint32_t(index) + 2, k3 = uint32_t(index) + 3;
                current.Interpolate(next.values, f, key.curve, k2 < keys.Count() ? &keys[k2]->values : nullptr,
                                    k3 < keys.Count() ? &keys[k3]->values : nullptr);
            }
        }
        current.UpdateVariableValues(layout);
        last_key = &key;
    } else {
        // With no keys, nothing is entered, so the first key added later still fires its actions.
        last_key = nullptr;
    }

    if (owner->HasFlag(AnimationItemFlag_DrivesLayout)) {
        // Only values this frame actually holds are pushed to the layout.
        if (current.IsSet(ValueBit_MasterAlpha)) layout->SetMasterAlpha(current.MasterAlpha());
        if (current.IsSet(ValueBit_MasterVolume)) layout->SetMasterVolume(current.MasterVolume());
        if (current.IsSet(ValueBit_MusicVolume)) layout->SetMusicVolume(current.MusicVolume());
    }
    // OnInside and OnOutside are offered on every update that gets this far.
    events.ExecuteEvents(LayoutEvent_OnInside, layout, owner);
    events.ExecuteEvents(LayoutEvent_OnOutside, layout, owner);
}

// ---------------------------------------------------------------------------
// Animation items

Layout_AnimationItem::Layout_AnimationItem(const char* name, Layout_Animation* owner_animation)
    : Layout_Object(name, owner_animation->GetLayout()),
      item(layout->GetItemByNameHash(name_hash)),
      branches(this),
      animation(owner_animation) {
    // A layout item with a url makes the animation item clickable.
    if (item && !item->url.Empty()) flags |= AnimationItemFlag_Clickable;
}

Layout_AnimationItem::~Layout_AnimationItem() = default;

void Layout_AnimationItem::Update(float time, float dt) {
    // The item is marked as the one being updated before its branches run. Its final position is
    // then taken from the new current values, and particles advance by dt.
    layout->SetUpdatingItem(this);
    branches.Update(time, dt);
    current_values.UpdateFinalPosition(item, layout);
    if (item && item->particles) item->particles->Update(dt);
}

void Layout_AnimationItem::Reset() {
    last_update_time = 0;
    // Index 0 and 1 are the two axes of each touch field.
    for (int i = 0; i < 2; ++i) last_touch[i] = grab_offset[i] = touch_delta[i] = 0;
    flags &= ~uint32_t(AnimationItemFlag_Touching);
    branches.Reset();
}

void Layout_AnimationItem::Compile() {
    const Layout_Values& declared = item ? item->declared_values : DefaultValues();
    current_values.CopyFrom(declared);
    // start_values keeps the declared values. branches.Compile then rewrites current_values from
    // the base values whenever the item has a branch.
    start_values.CopyFrom(declared);
    branches.Compile();
}

void Layout_AnimationItem::CopyTimings(const Layout_AnimationItem& other) {
    branches.CopyTimings(other.branches);
    last_update_time = other.last_update_time;
}

void Layout_AnimationItem::ResetVariablesCache() {
    events.ResetVariablesCache();
    branches.ResetVariablesCache();
}

bool Layout_AnimationItem::ApplyEventVariable(LayoutEventID id) { return branches.ApplyEventVariable(id); }

namespace {

// Scale, rotate (the opposite sense to a drawn quad) and move a point into
// the frame of a parent with values p.
void TransformByParent(float pos[3], const Layout_Values& p) {
    const float s = p.Scale();
    // Degrees to radians. At 90° and scale 1, the point (1, 0) becomes (0, -1) before the parent's
    // final position minus its scaled anchor is added.
    const float r = p.Rotation() * 3.14159265358979f / 180.0f;
    const float x = pos[0] * s, y = pos[1] * s;
    const float c = cosf(r), sn = sinf(r);
    pos[0] = x * c + y * sn + p.final_position[0] - p.Anchor()[0].value * s;
    pos[1] = -x * sn + y * c + p.final_position[1] - p.Anchor()[1].value * s;
}

}  // namespace

void Layout_AnimationItem::UpdateFinalPositionParentChildren() {
    // It runs after every item's Update, so the parent's values are this frame's. The parent's own
    // parent transform is already applied only when the parent comes earlier in `items`.
    if (parent) TransformByParent(current_values.final_position, parent->current_values);
    if (!item || !item->IsGroup()) return;
    for (Layout_Item* member : *item->group_items) {
        // Group members are placed from their base values and the group item's base values, not
        // from animated current values.
        member->base_values.UpdateFinalPosition(member, layout);
        TransformByParent(member->base_values.final_position, item->base_values);
    }
}

// ---------------------------------------------------------------------------
// Animations

Layout_Animation::Layout_Animation(const char* name, Layout* owner)
    : Layout_Object(name && *name ? name : "main", owner) {}

Layout_Animation::~Layout_Animation() = default;

Layout_AnimationItem* Layout_Animation::AddAnimationItem(const char* name) {
    Layout_AnimationItem* item = new Layout_AnimationItem(name, this);
    // The item joins both lists. If the draw order fails, it is detached from `items` first, so it
    // is deleted once, here.
    if (!items.Add(item)) {
        delete item;
        return nullptr;
    }
    if (!draw_order.Add(item)) {
        items.Detach(items.Count() - 1);
        delete item;
        return nullptr;
    }
    // emplace keeps an existing entry, so the first item of a name hash stays the one found.
    item_index.emplace(item->NameHash(), item);
    return item;
}

Layout_AnimationItem* Layout_Animation::GetAnimationItemByNameHash(uint32_t hash) const {
    const auto found = item_index.find(hash);
    return found == item_index.end() ? nullptr : found->second;
}

Layout_AnimationItem* Layout_Animation::GetAnimationItemByName(const char* name) const {
    return GetAnimationItemByNameHash(GenerateHashFromString(name ? name : ""));
}

Layout_AnimationItem* Layout_Animation::FindItemsByTutorialID(uint32_t id, Layout_AnimationItem* after) const {
    bool passed = after == nullptr;
    // Searches from the end of the draw order to the start. With [A, B, C] all matching: after
    // null gives C, after C gives B. An `after` that isn't in the list gives null.
    for (uint32_t i = draw_order.Count(); i-- > 0;) {
        Layout_AnimationItem* item = draw_order[i];
        if (passed && item->tutorial_id == id) return item;
        if (item == after) passed = true;
    }
    return nullptr;
}

void Layout_Animation::Update(float time, float dt, Input* input) {
    current_time = time;
    // Before start_delay, only current_time moves; after it, items see time minus the delay.
    if (time < start_delay) return;
    const float t = time - start_delay;
    for (Layout_AnimationItem* item : items) item->Update(t, dt);
    // Positions are completed for all items before the input is handled.
    for (Layout_AnimationItem* item : items) item->UpdateFinalPositionParentChildren();
    HandleInput(input);
}

void Layout_Animation::Reset() {
    current_time = 0;
    touch_slots.Clear();
    ShowKeyboard(nullptr);
    for (Layout_AnimationItem* item : items) item->Reset();
}

void Layout_Animation::Compile() {
    for (Layout_AnimationItem* item : items) item->Compile();
    edited_item = nullptr;
    focused_item = nullptr;
    focus_origin = nullptr;
    // With the focus cleared, FocusNext(0) picks the first focusable item.
    FocusNext(0);
}

void Layout_Animation::CopyTimings(const Layout_Animation& other) {
    current_time = other.current_time;
    // The focus stays where the player put it (a language change reloads).
    if (other.focused_item) focused_item = GetAnimationItemByNameHash(other.focused_item->NameHash());
    // Items without a same-named counterpart keep their own timings.
    for (Layout_AnimationItem* item : items)
        if (Layout_AnimationItem* same = other.GetAnimationItemByNameHash(item->NameHash()))
            item->CopyTimings(*same);
}

void Layout_Animation::ResetVariablesCache() {
    for (Layout_AnimationItem* item : items) item->ResetVariablesCache();
}

int Layout_Animation::DrawIndex(const Layout_AnimationItem* item) const {
    for (uint32_t i = 0; i < draw_order.Count(); ++i)
        if (draw_order[i] == item) return int(i);
    return -1;
}

void Layout_Animation::ToFront(Layout_AnimationItem* item) {
    const int at = DrawIndex(item);
    // A missing item, or one already last, is left where it is.
    if (at < 0 || uint32_t(at) + 1 == draw_order.Count()) return;
    draw_order.Remove(uint32_t(at));
    draw_order.Add(item);
}

void Layout_Animation::ToBack(Layout_AnimationItem* item) {
    const int at = DrawIndex(item);
    // A missing item, or one already first, is left where it is.
    if (at <= 0) return;
    draw_order.Remove(uint32_t(at));
    draw_order.Insert(0, item);
}

void Layout_Animation::MoveInFrontOf(Layout_AnimationItem* item, Layout_AnimationItem* other) {
    const int at = DrawIndex(item);
    if (at < 0 || !other || other == item || DrawIndex(other) < 0) return;
    draw_order.Remove(uint32_t(at));
    // Other's index is read after the removal, as indices shift. [item, X, other] becomes [X,
    // other, item].
    draw_order.Insert(uint32_t(DrawIndex(other)) + 1, item);
}

void Layout_Animation::MoveBehind(Layout_AnimationItem* item, Layout_AnimationItem* other) {
    const int at = DrawIndex(item);
    if (at < 0 || !other || other == item || DrawIndex(other) < 0) return;
    draw_order.Remove(uint32_t(at));
    // Inserting at other's index after the removal puts the item directly before it.
    draw_order.Insert(uint32_t(DrawIndex(other)), item);
}

}  // namespace KW
