// SPDX-License-Identifier: GPL-3.0-or-later
// Layout animations: animations, their animation items, the branches of an
// animation item and the keys of a branch.
//
// Every animation item owns a tree of conditional branches (LayoutBranch in
// LayoutBranchSet); each branch owns key frames (Layout_Key). Each frame
// the active branch finds the key its branch time has reached, copies the
// key's values into the item and eases them towards the following key with
// one of ten curves (LayoutInterpolation.cpp), performing the key's entry
// actions once per visit. Key times in a file are increments: a key starts
// when the one before it plus its own time has passed.
//
// Touches, focus and keyboard editing run inside the animation update
// (LayoutInput.cpp); drawing is LayoutRender.cpp.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "foundation/Array.h"
#include "foundation/Hash.h"
#include "foundation/TString.h"
#include "foundation/Vector.h"
#include "layout/LayoutEvents.h"
#include "layout/LayoutFocus.h"
#include "layout/LayoutItem.h"
#include "layout/LayoutTouch.h"
#include "layout/LayoutValues.h"
#include "layout/LayoutVariable.h"

namespace KW {

class Input;
class Layout;
class Layout_AnimationItem;
class Layout_Animation;
class LayoutBranch;

// Interpolation curves by name hash; any other name is "lerp".
constexpr uint32_t kCurveLerp = HashConst("lerp");
constexpr uint32_t kCurveSqr = HashConst("sqr");
constexpr uint32_t kCurveSin = HashConst("sin");
constexpr uint32_t kCurveCos = HashConst("cos");
constexpr uint32_t kCurveSin2 = HashConst("sin2");
constexpr uint32_t kCurveCos2 = HashConst("cos2");
constexpr uint32_t kCurveWave = HashConst("wave");
constexpr uint32_t kCurveWaveInv = HashConst("waveinv");
constexpr uint32_t kCurveHard = HashConst("hard");
constexpr uint32_t kCurveSpline = HashConst("spline");

// The eased factor of f (0..1) for a curve; "spline" is eased by
// Layout_Values::Interpolate itself and returns f here.
float ModifyInterpolationFactor(float f, uint32_t curve);
// One Catmull-Rom component through p0..p3 at t: p1 for t <= 0, p2 for t >= 1.
float InterpolateCatmullRom(float p0, float p1, float p2, float p3, float t);

// Spans shorter than this count as zero (no interpolation, no division).
constexpr float kLayoutMinSpan = 0.000001f;

// One key frame of a branch.
class Layout_Key {
public:
    Layout_Key(float time, uint32_t curve);
    Layout_Key(const Layout_Key&) = delete;
    Layout_Key& operator=(const Layout_Key&) = delete;

    // Preloads the key's sound and music (timing and the values a key leaves
    // out are filled in by its branch's Compile).
    void Compile(Layout* layout);
    // Appends an assignment of the key (setvar/modvar). False when memory
    // runs out.
    bool AddSetVar(const char* name, const TString& expression);
    // The layout's interpolation factor = curve(f), then every assignment.
    void UpdateVariablesToSet(Layout* layout, float f, uint32_t curve_hash);
    void ResetVariablesCache();
    bool HasAssignments() const { return assignments.Count() > 0; }
    uint32_t AssignmentCount() const { return assignments.Count(); }
    const Layout_Variable* Assignment(uint32_t i) const { return assignments[i]; }

    float time;
    float start = 0;
    float end = 0;
    uint32_t curve;
    float time_offset = 0;
    Layout_Values values;
    TString animation_switch;
    OwnedArray<Layout_Variable> assignments;
    float smooth_time = 0;
    bool to_front = false;
    bool clear_music = false;
    uint32_t sound = 0;
    TString music;
    TString callback;
    bool waits = false;
    uint32_t wait_variable = 0;
    TString wait_value;
    // The branch update in which this key last jumped by its time offset.
    uint32_t jump_serial = 0;
};

// The branches at one level of an animation item's branch tree.
class LayoutBranchSet {
public:
    explicit LayoutBranchSet(Layout_AnimationItem* owner) : owner(owner) {}
    ~LayoutBranchSet();
    LayoutBranchSet(const LayoutBranchSet&) = delete;
    LayoutBranchSet& operator=(const LayoutBranchSet&) = delete;

    // Selects and updates the branch in charge; false when none is.
    bool Update(float time, float dt);
    void Reset();
    void Compile();
    void CopyTimings(const LayoutBranchSet& other);
    void ResetVariablesCache();
    // Appends a branch; null when memory runs out.
    LayoutBranch* AddIf(const char* variable, const TString& text, LayoutComparison comparison, LayoutBranch* parent);
    // Fires an event on the active branch (or the first when none is).
    bool ApplyEventVariable(LayoutEventID id);

    uint32_t Count() const { return branches.Count(); }
    LayoutBranch* At(uint32_t i) const { return branches[i]; }
    LayoutBranch* Active() const { return active; }
    Layout_AnimationItem* Owner() const { return owner; }

private:
    LayoutBranch* Select() const;

    OwnedArray<LayoutBranch> branches;
    LayoutBranch* active = nullptr;
    Layout_AnimationItem* owner;
};

// A branch: keys taken while its condition holds.
class LayoutBranch {
public:
    LayoutBranch(Layout_AnimationItem* owner, uint32_t variable, const TString& text, LayoutComparison comparison,
              LayoutBranch* parent);
    ~LayoutBranch();
    LayoutBranch(const LayoutBranch&) = delete;
    LayoutBranch& operator=(const LayoutBranch&) = delete;

    void Update(float time, float dt);
    void Reset();
    void Compile();
    void CopyTimings(const LayoutBranch& other);
    void ResetVariablesCache();
    // Appends a key; null when memory runs out.
    Layout_Key* AddKey(float time, uint32_t curve);
    // Starts a blend of `blend_time` seconds from the owner's current values.
    void UpdateSideKey(float blend_time);
    bool ApplyEventVariable(LayoutEventID id, Layout* layout);

    // Whether the condition holds (unconditional branches: always).
    bool IsConditional() const { return variable != 0; }
    uint32_t KeyCount() const { return keys.Count(); }
    Layout_Key* Key(uint32_t i) const { return keys[i]; }
    LayoutBranchSet& Nested() { return nested; }
    LayoutBranch* Parent() const { return parent; }
    Layout_AnimationItem* Owner() const { return owner; }

    uint32_t variable;
    TString text;
    LayoutComparison comparison;
    float time_base = 0;
    bool rewind = false;
    bool resume = false;
    float side_time = 0;
    Layout_EventsContainer events;
    uint32_t event_sounds[LayoutEvent_Count] = {};
    Layout_Key* last_key = nullptr;
    Layout_Key blend_source;
    float blend_left = 0;
    float blend_total = 0;

private:
    int CurrentKeyIndex(float t) const;
    bool ApplyTimeOffset(Layout_Key& key, float& t);
    void EnterKey(Layout_Key& key);

    Layout_AnimationItem* owner;
    OwnedArray<Layout_Key> keys;
    LayoutBranchSet nested;
    LayoutBranch* parent;
    uint32_t update_serial = 0;
};

// Animation-item flags.
enum Layout_AnimationItemFlag : uint32_t {
    AnimationItemFlag_Clickable = 0x40,
    AnimationItemFlag_LeaveEndsTouch = 0x80,
    AnimationItemFlag_TakesTouches = 0x100,
    AnimationItemFlag_CanFocus = 0x200,
    AnimationItemFlag_FocusInOrder = 0x400,
    AnimationItemFlag_Touching = 0x800,
    AnimationItemFlag_DrivesLayout = 0x1000,
    AnimationItemFlag_Default = AnimationItemFlag_LeaveEndsTouch | AnimationItemFlag_TakesTouches | AnimationItemFlag_CanFocus,
};

// One item as an animation moves it. Its layout item may be missing (the
// file animates values only): such an item is animated like any other but
// never drawn or hit, and reads as an item without alignment.
class Layout_AnimationItem : public Layout_Object {
public:
    Layout_AnimationItem(const char* name, Layout_Animation* animation);
    ~Layout_AnimationItem() override;

    void Update(float time, float dt);
    void Reset();
    void Compile();
    void CopyTimings(const Layout_AnimationItem& other);
    void ResetVariablesCache();
    // The parent's transform on the final position, and group members'.
    void UpdateFinalPositionParentChildren();
    bool ApplyEventVariable(LayoutEventID id);

    // Drawing and hit testing (LayoutRender.cpp).
    void Render();
    int HitTest(float x, float y, float* rect);

    // Touches (LayoutInput.cpp). A touch at `point` (layout coordinates): the first call starts the
    // touch (grab offset = final position - point), later ones measure the
    // movement since the previous call.
    void UpdateTouchCoords(const Vector2D<float>& point);
    void EndTouch(const Vector2D<float>& point);

    bool HasFlag(Layout_AnimationItemFlag flag) const { return (flags & flag) != 0; }
    Layout_Animation* GetAnimation() const { return animation; }
    LayoutBranchSet& Branches() { return branches; }
    const LayoutBranchSet& Branches() const { return branches; }

    Layout_Item* item;
    uint32_t flags = AnimationItemFlag_Default;
    int editable = 0;
    uint32_t special_command = 0;
    uint32_t focus_item = 0;
    Layout_Values current_values;
    Layout_Values start_values;
    float last_update_time = 0;
    Layout_EventsContainer events;
    uint32_t event_sounds[LayoutEvent_Count] = {};
    float last_touch[2] = {0, 0};
    float grab_offset[2] = {0, 0};
    float touch_delta[2] = {0, 0};
    Layout_AnimationItem* parent = nullptr;
    TString callback;
    uint32_t tutorial_id = 0;

private:
    LayoutBranchSet branches;
    Layout_Animation* animation;
};

class Layout_Animation : public Layout_Object {
public:
    Layout_Animation(const char* name, Layout* owner);
    ~Layout_Animation() override;

    // Updates every animation item at layout time `time`.
    void Update(float time, float dt, Input* input);
    void Reset();
    void Compile();
    // Appends an animation item for the layout item of that name (which
    // may not exist); null when memory runs out.
    Layout_AnimationItem* AddAnimationItem(const char* name);
    Layout_AnimationItem* GetAnimationItemByName(const char* name) const;
    Layout_AnimationItem* GetAnimationItemByNameHash(uint32_t hash) const;
    Layout_AnimationItem* FindItemsByTutorialID(uint32_t id, Layout_AnimationItem* after) const;
    void CopyTimings(const Layout_Animation& other);
    void ResetVariablesCache();
    // Moves an item to the end / start of the draw order.
    void ToFront(Layout_AnimationItem* item);
    void ToBack(Layout_AnimationItem* item);
    // Moves `item` in the draw order directly after / before `other`.
    void MoveInFrontOf(Layout_AnimationItem* item, Layout_AnimationItem* other);
    void MoveBehind(Layout_AnimationItem* item, Layout_AnimationItem* other);

    // Drawing (LayoutRender.cpp).
    bool Render();

    // Touches, navigation commands, focus and keyboard (LayoutInput.cpp).
    void HandleInput(Input* input);
    void SetFocusedItem(Layout_AnimationItem* item);
    // 0 the first focusable item, 1 the next, -1 the previous (cyclic).
    void FocusNext(int direction);
    // The arrows (0 up, 90 right, 180 down, -90 left) move the focus along
    // the rows of the menu as the player sees them (LayoutFocus.h).
    void FindNearestFocusItemFromCurrent(float degrees);
    // Starts editing the item's text with the keyboard (with select, the
    // whole text is selected, so typing replaces it); null ends editing.
    void ShowKeyboard(Layout_AnimationItem* item, bool select = false);
    // Applies what was typed to the edited text (end of the render).
    void PollKeyboard();
    Layout_TouchSlot* IsObjectAlreadyTouched(Layout_AnimationItem* item) { return touch_slots.FindItem(item); }
    void ClearLastOverItem() { touch_slots.Clear(); }

    uint32_t ItemCount() const { return items.Count(); }
    Layout_AnimationItem* ItemAt(uint32_t i) const { return items[i]; }
    uint32_t DrawCount() const { return draw_order.Count(); }
    Layout_AnimationItem* DrawAt(uint32_t i) const { return draw_order[i]; }

    Layout_AnimationItem* edited_item = nullptr;
    Layout_AnimationItem* focused_item = nullptr;
    float max_start_time = 0;
    float start_delay = 0;
    float current_time = 0;
    Layout_TouchSlots touch_slots;

private:
    int DrawIndex(const Layout_AnimationItem* item) const;
    void TrackTouches(Input* input);
    void StartTouches(Input* input);
    void Release(Layout_AnimationItem* item, const Vector2D<float>& point);
    void FollowClick(Layout_AnimationItem* item);
    bool ClickSpecialItem(uint32_t command);
    bool HandleSpecialCommand(Input* input);
    int CollectFocusCandidates();
    void FocusByKey(Layout_AnimationItem* item);

    // Scratch list of the focus search (kept to spare allocations).
    ValueArray<Layout_FocusCandidate> focus_candidates;
    // The item an Up or Down left, so that the opposite arrow returns to it.
    Layout_AnimationItem* focus_origin = nullptr;

    OwnedArray<Layout_AnimationItem> items;
    PtrArray<Layout_AnimationItem> draw_order;
    // The first animation item of each name hash.
    std::unordered_map<uint32_t, Layout_AnimationItem*> item_index;
};

}  // namespace KW
