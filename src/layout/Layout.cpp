// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Layout: frame entry points, lifecycle, items and animations, the view
// rectangle and the forwards to the audio managers. The variable table is in
// LayoutVariables.cpp, drawing in LayoutRender.cpp.
#include "layout/Layout.h"

#include <cmath>

#include "audio/MusicManager.h"
#include "audio/SoundManager.h"
#include "foundation/Hash.h"
#include "input/Input.h"
#include "render/RAL.h"
#include "resources/Resources.h"

namespace KW {

namespace {

// A fresh layout ignores the press that opened it for at most this long.
constexpr float kInputReleaseTime = 0.8f;

}  // namespace

Layout::Layout(SoundManager* sound, MusicManager* music, Leaderboards* boards)
    : sound_manager(sound), music_manager(music), leaderboards(boards) {}

Layout::~Layout() {
    // Animation items point at items: animations go first.
    animations.Clear();
    items.Clear();
    delete callback_handler;
}

// Everything a load may have put into the layout goes, and every field takes
// its constructor default again, so a file loaded into a used layout never
// meets the leftovers of the last one.
void Layout::Clear() {
    animations.Clear();
    items.Clear();
    item_index.clear();
    held_resources.Clear();
    ClearVariables();
    time = 0;
    master_alpha = 1;
    current_animation = next_animation = nullptr;
    const float default_coords[4] = {0, 0, 480, 320};
    for (int i = 0; i < 4; ++i) coords[i] = view_rect[i] = default_coords[i];
    overscan = false;
    master_rotation_pivot[0] = master_rotation_pivot[1] = 0;
    master_rotation = 0;
    const float default_clear[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) clear_color[i] = default_clear[i];
    input_enabled = true;
    wait_for_idle_input = true;
    input_released = false;
    keep_special_commands = false;
    interpolation_factor = 0;
    frame_delta = 0;
    anim_speed = 1;
    updating_item = nullptr;
    callback_name.Clear();
    name.Clear();
    compiled = assets_loaded = paused = false;
}

// ---------------------------------------------------------------------------
// Frame

void Layout::Update(float dt, Input* input) {
    // The speed factor scales dt before it is stored and before time advances, so with anim_speed
    // 0.5 a 0.016 s frame stores and advances 0.008; a paused layout keeps its time and frame
    // delta unchanged.
    if (paused) return;
    dt *= anim_speed;
    frame_delta = dt;

    // A fresh layout ignores the press that opened it: input reaches it only
    // once every control was released, or after a short while.
    if (!input_released && wait_for_idle_input) {
        // A null Input never counts as idle, so release then waits on time alone; time only
        // advances while there is a current animation, so a layout without one is released only by
        // idle input.
        if ((input && input->IsIdle()) || time > kInputReleaseTime) input_released = true;
        else input = nullptr;
    }
    // Disabled input is dropped after the release check, so input_released can still become true
    // while input is off.
    if (!input_enabled) input = nullptr;

    // The pending animation is swapped in before anything reads current_animation; with none, time
    // stays put and nothing is updated.
    HandleNextAnimation();
    if (!current_animation) return;

    // A screen that opens on a text field opens the keyboard with it.
    Layout_AnimationItem* focused = current_animation->focused_item;
    // Time is at or below 0 only on the first update after Reset, or after HandleNextAnimation
    // clamped it to a max_start_time of 0 or less; the keyboard opens only for a focused item with
    // an item and editable above 0.
    if (time <= 0 && focused && focused->item && focused->editable > 0) current_animation->ShowKeyboard(focused, true);

    // Recomputed every frame so a changed screen size reaches the view rectangle before the
    // animation uses it.
    CalcViewMatrices();
    // The animation sees the time from before this frame's advance, so its first update runs at
    // time 0.
    current_animation->Update(time, dt, input);
    time += dt;
}

void Layout::ExitEditMode() {
    if (current_animation) current_animation->ShowKeyboard(nullptr);
}

void Layout::HandleNextAnimation() {
    if (!next_animation) return;
    current_animation = next_animation;
    next_animation = nullptr;
    // Only a later time is pulled back: at time 3.0 with max_start_time 1.5 the new animation
    // starts at 1.5, while a time of 1.0 stays 1.0.
    if (time > current_animation->max_start_time) time = current_animation->max_start_time;
}

// ---------------------------------------------------------------------------
// Lifecycle

void Layout::Reset() {
    // Variables are reset before the items take their declared values again; Compile then does
    // nothing when the layout was already compiled.
    time = 0;
    ResetVariables();
    for (Layout_Item* item : items) item->base_values.CopyFrom(item->declared_values);
    for (Layout_Animation* animation : animations) animation->Reset();
    Compile();
}

void Layout::Compile() {
    if (compiled) return;
    // Compiling also marks the assets loaded, so a later Purge releases them and ReloadAssets does
    // nothing until then.
    compiled = true;
    assets_loaded = true;
    for (Layout_Item* item : items) item->Compile();
    for (Layout_Animation* animation : animations) animation->Compile();
}

void Layout::Purge() {
    // Purge and ReloadAssets share assets_loaded, so repeated calls of either one act only once.
    if (!assets_loaded) return;
    assets_loaded = false;
    for (Layout_Item* item : items) item->ReleaseAsset();
}

void Layout::ReloadAssets() {
    if (assets_loaded) return;
    assets_loaded = true;
    for (Layout_Item* item : items) item->ReloadAsset();
}

Layout* Layout::Reload() {
    if (file_name.Empty()) return this;
    Layout* fresh = new Layout(sound_manager, music_manager, leaderboards);
    // On a failed load the fresh layout is deleted and this one stays in use unchanged.
    if (!LayoutFromXML::Load(fresh, file_name.c_str(), false)) {
        delete fresh;
        return this;
    }
    fresh->CopyVariablesFrom(this);
    fresh->time = time;
    fresh->master_alpha = master_alpha;
    fresh->interpolation_factor = interpolation_factor;
    fresh->input_enabled = input_enabled;
    fresh->frame_delta = frame_delta;
    fresh->callback_name = callback_name;
    fresh->SetCallbackHandler(callback_handler);
    // Animations are matched by name hash; a name the new file no longer has leaves the pointer
    // null, and the reloaded layout then reports its animation finished.
    if (current_animation) fresh->current_animation = fresh->GetAnimationByNameHash(current_animation->NameHash());
    if (next_animation) fresh->next_animation = fresh->GetAnimationByNameHash(next_animation->NameHash());
    for (Layout_Animation* old : animations)
        if (Layout_Animation* same = fresh->GetAnimationByNameHash(old->NameHash())) same->CopyTimings(*old);
    // A zero-length update with no input makes a pending animation current and updates the items
    // once without moving the time.
    fresh->Update(0, nullptr);
    // This object is gone after the call; only the returned pointer is valid.
    delete this;
    return fresh;
}

// ---------------------------------------------------------------------------
// Items and animations

Layout_Item* Layout::AddItem(const char* itemName) {
    Layout_Item* item = new Layout_Item(itemName, this);
    // When the array refuses the item it is deleted and null returned, with the name index
    // untouched.
    if (!items.Add(item)) {
        delete item;
        return nullptr;
    }
    // emplace leaves an existing key alone, which is what keeps the first item of a name hash the
    // one that is found.
    item_index.emplace(item->NameHash(), item);  // an earlier item of the name stays found
    return item;
}

Layout_Item* Layout::GetItemByNameHash(uint32_t hash) const {
    const auto found = item_index.find(hash);
    return found == item_index.end() ? nullptr : found->second;
}

Layout_Item* Layout::GetItemByName(const char* itemName) const {
    // A null name is looked up as the hash of the empty string.
    return GetItemByNameHash(GenerateHashFromString(itemName ? itemName : ""));
}

Layout_Animation* Layout::AddAnimation(const char* animationName) {
    Layout_Animation* animation = new Layout_Animation(animationName, this);
    if (!animations.Add(animation)) {
        delete animation;
        return nullptr;
    }
    return animation;
}

Layout_Animation* Layout::GetAnimationByNameHash(uint32_t hash) const {
    // A linear search in file order, so the first animation of a hash wins.
    for (Layout_Animation* animation : animations)
        if (animation->NameHash() == hash) return animation;
    return nullptr;
}

Layout_AnimationItem* Layout::FindItemsByTutorialID(uint32_t id, Layout_AnimationItem* after) const {
    return current_animation ? current_animation->FindItemsByTutorialID(id, after) : nullptr;
}

void Layout::SelectAnimation(uint32_t hash) {
    Layout_Animation* chosen = GetAnimationByNameHash(hash);
    // An unknown hash falls back to the first animation; choosing the current one again neither
    // resets nor restarts it.
    if (!chosen && animations.Count() > 0) chosen = animations[0];
    if (!chosen || chosen == current_animation) return;
    chosen->Reset();
    // The animation only becomes current at the next Update, through HandleNextAnimation.
    next_animation = chosen;
}

void Layout::SelectAnimation(const char* animationName) {
    SelectAnimation(GenerateHashFromString(animationName ? animationName : ""));
}

// ---------------------------------------------------------------------------
// What events, touches and tutorials ask of the model

Layout_AnimationItem* Layout::FindAnimationItem(uint32_t hash) {
    return current_animation ? current_animation->GetAnimationItemByNameHash(hash) : nullptr;
}

bool Layout::IsItemInside(Layout_AnimationItem* item, Layout_AnimationItem* target) {
    if (!item || !target) return false;
    Layout_Values& values = item->current_values;
    // The item's final position is recomputed into its current values before the test, so the
    // result reflects this moment.
    values.UpdateFinalPosition(item->item, this);
    return target->HitTest(values.final_position[0], values.final_position[1], nullptr) != 0;
}

bool Layout::FindTutorialAnchor(uint32_t tutorial_id, float position[2]) {
    Layout_AnimationItem* item = FindItemsByTutorialID(tutorial_id, nullptr);
    if (!item) return false;
    // Unlike IsItemInside, this reads the final position as last computed, without recomputing it.
    position[0] = item->current_values.final_position[0];
    position[1] = item->current_values.final_position[1];
    return true;
}

bool Layout::GetItemSize(uint32_t hash, float size[2]) {
    Layout_Item* item = GetItemByNameHash(hash);
    if (!item) return false;
    // Sizes come from the base values, not from the current animation's values.
    size[0] = item->base_values.Size()[0].value;
    size[1] = item->base_values.Size()[1].value;
    return true;
}

ParticleEffect_Combi* Layout::FindParticleEffect(const char* item_name) {
    const uint32_t hash = GenerateHashFromString(item_name ? item_name : "");
    // A layout item of the name wins; only without one is the current animation searched for an
    // animation item of the same hash.
    Layout_Item* item = GetItemByNameHash(hash);
    if (!item) {
        Layout_AnimationItem* animated = FindAnimationItem(hash);
        item = animated ? animated->item : nullptr;
    }
    return item ? item->particles : nullptr;
}

// ---------------------------------------------------------------------------
// View

bool Layout::SetCoords(float left, float top, float right, float bottom) {
    // An empty or inverted rectangle would divide by zero in the projection
    // and the scissor.
    const float w = right - left, h = bottom - top;
    // NaN or infinite sizes are refused too; left 0 and right 0 gives width 0 and leaves the old
    // coords in place.
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return false;
    coords[0] = left;
    coords[1] = top;
    coords[2] = right;
    coords[3] = bottom;
    CalcViewMatrices();
    return true;
}

void Layout::UseCoordsFrom(const Layout* other) {
    if (!other || other == this) return;
    // The view rectangle is copied as it stands, without recomputing it for this layout.
    for (int i = 0; i < 4; ++i) {
        coords[i] = other->coords[i];
        view_rect[i] = other->view_rect[i];
    }
    overscan = other->overscan;
}

// With overscan the view widens symmetrically to the screen's aspect ratio
// along the axis where the screen has room to spare, so the design always
// stays fully visible.
void Layout::CalcViewMatrices() {
    // Starting from the coords each time keeps the widening from adding up over frames.
    for (int i = 0; i < 4; ++i) view_rect[i] = coords[i];
    int w = 0, h = 0;
    GetScreenSize(w, h);
    if (!overscan || w <= 0 || h <= 0) return;
    const float c = coords[2] - coords[0];
    const float e = coords[3] - coords[1];
    if (c <= 0 || e <= 0) return;
    // With coords 480x320 on a 1920x1080 screen, 1080/320 = 3.375 is at most 1920/480 = 4, so the
    // width grows by (1920*320/1080 - 480)/2, about 44.4 on each side: x runs from -44.4 to 524.4.
    if (float(h) / e <= float(w) / c) {
        const float grow = (float(w) * e / float(h) - c) * 0.5f;
        view_rect[0] -= grow;
        view_rect[2] += grow;
    } else {
        // With coords 480x320 on a 1024x768 screen, 768/320 = 2.4 exceeds 1024/480, about 2.13, so
        // the height grows by (768*480/1024 - 320)/2 = 20: y runs from -20 to 340.
        const float grow = (float(h) * c / float(w) - e) * 0.5f;
        view_rect[1] -= grow;
        view_rect[3] += grow;
    }
}

void Layout::ApplyViewMatrices() {
    CalcViewMatrices();
    RAL::MatrixMode(RAL::Matrix_Projection);
    RAL::LoadIdentity();
    // Passing view_rect[3] as bottom and view_rect[1] as top makes y grow downward on screen;
    // depth runs from -256 to 256.
    RAL::Ortho(view_rect[0], view_rect[2], view_rect[3], view_rect[1], -256, 256);
    RAL::MatrixMode(RAL::Matrix_ModelView);
    RAL::LoadIdentity();
    if (master_rotation != 0) {
        // Translating to the pivot, rotating about z and translating back turns the whole layout
        // about the pivot rather than the origin.
        RAL::TranslateXYf(master_rotation_pivot[0], master_rotation_pivot[1]);
        RAL::Rotatef(master_rotation, 0, 0, 1, false);
        RAL::TranslateXYf(-master_rotation_pivot[0], -master_rotation_pivot[1]);
    }
}

Vector2D<float> Layout::ScaleTouchCoords(Vector2D<float> p) const {
    // The fractions are multiplied by the view rectangle's width and height without adding its
    // left or top: 0.5 across a width of 568.9 gives 284.4.
    return {p.x * (view_rect[2] - view_rect[0]), p.y * (view_rect[3] - view_rect[1])};
}

// ---------------------------------------------------------------------------
// Audio forwards

void Layout::PlayMusic(uint32_t hash) {
    if (!music_manager) return;
    // The music resource is activated before it is played.
    music_manager->ActivateMusicResource(hash);
    music_manager->Play(hash);
}

void Layout::ClearMusic() {
    if (music_manager) music_manager->Stop(0, true);
}

void Layout::SetMusicVolume(float volume) {
    if (music_manager) music_manager->SetMasterVolume(volume);
}

void Layout::SetMasterVolume(float volume) {
    // Both managers get the same value; SetMusicVolume sets only the music manager's.
    if (sound_manager) sound_manager->SetMasterVolume(volume);
    if (music_manager) music_manager->SetMasterVolume(volume);
}

void Layout::BufferMusic(uint32_t hash) {
    // Buffering activates the resource without playing it, as BufferSound does for sounds.
    if (music_manager) music_manager->ActivateMusicResource(hash);
}

void Layout::PlaySoundFx(uint32_t hash) {
    if (sound_manager) sound_manager->Play(hash);
}

void Layout::BufferSound(uint32_t hash) {
    if (sound_manager) sound_manager->ActivateSoundResource(hash);
}

}  // namespace KW
