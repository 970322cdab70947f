// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Layout: one XML-described, animated screen of the user interface.
//
// A layout holds drawable items, named animations that move and fade them,
// and a table of named text variables, the only channel between a layout and
// the game code. Every game state owns up to five layouts (main, enter and
// exit transitions, backdrop, front).
//
// The model lives in LayoutValues.h (values), LayoutItem.h (items) and
// LayoutAnimation.h (animations, branches, keys); layout files are read by
// LayoutFromXML. Here: the layout's own frame entry points and lifecycle
// (Layout.cpp), the variable table (LayoutVariables.cpp), drawing
// (LayoutRender.cpp). A layout with no animations (an empty layout, or one
// whose file did not load) draws nothing.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "foundation/Array.h"
#include "foundation/Closure.h"
#include "foundation/RefCounting.h"
#include "foundation/TString.h"
#include "foundation/Vector.h"
#include "layout/LayoutAnimation.h"
#include "layout/LayoutFromXML.h"
#include "layout/LayoutItem.h"
#include "layout/LayoutValues.h"
#include "layout/LayoutVariable.h"

namespace KW {

class Input;
class Leaderboards;
class MusicManager;
class SoundManager;
class ParticleEffect_Combi;

// Receives the render and script callbacks of a layout's items; the name is
// the layout's CallbackName().
typedef ClosureDispatcher_1<Layout_Object*> Layout_CallbackHandler;

class Layout {
public:
    Layout(SoundManager* sound, MusicManager* music, Leaderboards* leaderboards);
    ~Layout();
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    // --- Frame entry points
    void Update(float dt, Input* input);
    // Returns whether anything was drawn.
    bool Render();

    // --- Lifecycle
    void Reset();
    void Compile();
    void Purge();
    void ReloadAssets();
    // Loads the layout's file again and returns the new layout, which takes
    // over this one's state; returns this layout when there is no file or
    // the load failed. Callers replace their pointer with the result.
    Layout* Reload();

    // Back to a freshly constructed layout (managers and callback handler
    // kept): no items, animations, variables or held resources.
    void Clear();

    // --- Items (file order; the first name match wins)
    Layout_Item* AddItem(const char* name);
    Layout_Item* GetItemByName(const char* name) const;
    Layout_Item* GetItemByNameHash(uint32_t hash) const;
    uint32_t ItemCount() const { return items.Count(); }
    Layout_Item* ItemAt(uint32_t i) const { return items[i]; }

    // --- Animations
    Layout_Animation* AddAnimation(const char* name);
    Layout_Animation* GetAnimationByNameHash(uint32_t hash) const;
    Layout_Animation* AnimationAt(uint32_t i) const { return animations[i]; }
    Layout_AnimationItem* FindItemsByTutorialID(uint32_t id, Layout_AnimationItem* after) const;
    // Makes a pending next animation current, clamping the time to its
    // max_start_time.
    void HandleNextAnimation();
    Layout_Animation* NextAnimation() const { return next_animation; }
    void SelectAnimation(uint32_t hash);
    void SelectAnimation(const char* name);
    bool IsAnimationFinished() const { return current_animation == nullptr; }
    Layout_Animation* CurrentAnimation() const { return current_animation; }
    uint32_t AnimationCount() const { return animations.Count(); }
    // A layout without any animation (nothing loaded) can never report that
    // it finished; the game states treat it as finished right away.
    bool IsEmpty() const { return animations.Count() == 0; }
    // Ends keyboard editing in the current animation.
    void ExitEditMode();
    bool IsEditing() const {
        return current_animation && current_animation->edited_item &&
               current_animation->edited_item == current_animation->focused_item;
    }
    // A text field finished with Return sets the variable "field_return" to
    // 1, for a dialog whose form that Return completes.

    // --- Variable table
    Layout_Variable* FindVariable(uint32_t hash);
    Layout_Variable* ExistsVariable(uint32_t hash);
    // Evaluates `expression` in the assignment language into the variable.
    // Plain texts are stored as they are, but texts starting with an
    // operator character ("-5", "+1", "=x") are evaluated: game code that
    // stores arbitrary text uses SetVariableText.
    void SetVariable(uint32_t hash, const TString& expression, bool makeDefault = false,
                     Layout_Variable* assignment = nullptr);
    void SetVariableText(uint32_t hash, const char* text);
    void SetVariableText(const char* name, const char* text);
    const TString& GetVariable(uint32_t hash);
    const TString& GetVariable(const char* name);
    // The truth rule: "1", "y", "Y", "j", "J"... or "true" in any case.
    bool IsVariableTrue(const char* name);
    bool CompareVariable(uint32_t hash, const TString& text, LayoutComparison comparison);
    // The table record behind a cached pointer (key assignments, events):
    // the cache is filled on first use and refilled after the table was
    // emptied, so it never points at a deleted record.
    Layout_Variable* CachedVariable(Layout_Variable*& cache, uint32_t& generation, uint32_t hash);
    void ClearVariables();
    void ResetVariables();
    void MakeCurrentVarValueDefault(const char* name);
    void CopyVariablesFrom(const Layout* other);
    uint32_t VariableCount() const { return variables.Count(); }
    const Layout_Variable* VariableAt(uint32_t index) const { return variables[index]; }
    // `text`, or the named variable's text for "$name".
    const char* ReturnStringOrVarContent(const char* text);
    TString& ReturnStringToModify(TString& text);
    static bool IsTrue(const char* text);
    // Particle command ("!spawn", "!enable", "!disable", "reset") on the
    // effect of the item named by target ("$name" resolved). Returns whether
    // an effect took it.
    bool TriggerCommandVariable(const char* command, const char* target);
    // Copies `name` ("$name" resolved) into the callback name and calls the
    // callback handler with the object; nothing without a handler.
    void ExecuteCallback(Layout_Object* object, const TString& name);
    // The layout keeps its own copy of the handler (null: none).
    void SetCallbackHandler(const Layout_CallbackHandler* handler);
    const TString& CallbackName() const { return callback_name; }

    // --- Events, touches and focus (LayoutEvents.cpp)
    // The item whose branches or events are being run (the touch terms of
    // the assignment language read it).
    void SetUpdatingItem(Layout_AnimationItem* item) { updating_item = item; }
    Layout_AnimationItem* UpdatingItem() const { return updating_item; }
    // An animation item of the current animation by name hash, or null.
    Layout_AnimationItem* FindAnimationItem(uint32_t hash);
    // Whether the item's final position lies in the target's hit rectangle
    // (a target that takes no touches or is invisible has none).
    bool IsItemInside(Layout_AnimationItem* item, Layout_AnimationItem* target);
    // Normalised input coordinates to layout coordinates.
    Vector2D<float> TransformTouchCoords(Vector2D<float> normalised) const;
    // The final position of the current animation's item pointed at by a
    // tutorial hint (its tutorial_id), false when there is none.
    bool FindTutorialAnchor(uint32_t tutorialId, float position[2]);
    // Width and height of the named item's base values; false when missing.
    bool GetItemSize(uint32_t hash, float size[2]);

    // --- Properties the game states use
    float GetTime() const { return time; }
    void SetTime(float t) { time = t; }
    float GetMasterAlpha() const { return master_alpha; }
    void SetMasterAlpha(float alpha) { master_alpha = alpha; }
    // Transition fading: a transition layout's fade is its master alpha, and
    // the main, backdrop and front layouts take it over while it runs.
    float GetFadeValue() const { return master_alpha; }
    void SetFadeValue(float fade) { master_alpha = fade; }
    bool GetFill() const { return overscan; }
    void SetFill(bool fill) { overscan = fill; }
    void SetInputEnabled(bool enabled) { input_enabled = enabled; }
    bool IsInputEnabled() const { return input_enabled; }
    void SetInstantInput(bool instant) { wait_for_idle_input = !instant; }
    bool IsCompiled() const { return compiled; }
    bool AreAssetsLoaded() const { return assets_loaded; }
    void SetPaused(bool pause) { paused = pause; }
    void SetAnimSpeed(float speed) { anim_speed = speed; }
    float FrameDelta() const { return frame_delta; }
    void SetInterpolationFactor(float factor) { interpolation_factor = factor; }
    const TString& FileName() const { return file_name; }
    void SetFileName(const char* path) { file_name = path; }
    const float* ViewRect() const { return view_rect; }
    const float* Coords() const { return coords; }
    // A rectangle without width or height is refused (the old one stays).
    bool SetCoords(float left, float top, float right, float bottom);
    void UseCoordsFrom(const Layout* other);
    // The view rectangle: the coords, widened to the screen's aspect ratio
    // when overscan is on.
    void CalcViewMatrices();
    // Projection and model-view for drawing (with the master rotation).
    void ApplyViewMatrices();
    Vector2D<float> ScaleTouchCoords(Vector2D<float> p) const;
    float GetMasterRotation() const { return master_rotation; }
    void SetMasterRotation(float degrees) { master_rotation = degrees; }
    const float* MasterRotationPivot() const { return master_rotation_pivot; }
    const float* ClearColor() const { return clear_color; }
    float GetInterpolationFactor() const { return interpolation_factor; }
    bool KeepsSpecialCommands() const { return keep_special_commands; }
    uint32_t HeldResourceCount() const { return held_resources.Count(); }

    // --- Audio forwards (each does nothing without its manager)
    void PlayMusic(uint32_t hash);
    void ClearMusic();
    void SetMusicVolume(float volume);
    void SetMasterVolume(float volume);
    void BufferMusic(uint32_t hash);
    void PlaySoundFx(uint32_t hash);
    void BufferSound(uint32_t hash);

    SoundManager* GetSoundManager() const { return sound_manager; }
    MusicManager* GetMusicManager() const { return music_manager; }
    Leaderboards* GetLeaderboards() const { return leaderboards; }

private:
    void EvaluateInto(Layout_Variable* target, const TString& expression);
    const char* Operand(const char* text);
    void RunParticleCommand(uint32_t commandHash, const TString& expression);
    // The particle effect of the item named `name` (a layout item, else an
    // animation item of the current animation), or null.
    ParticleEffect_Combi* FindParticleEffect(const char* name);
    friend class LayoutFromXML;

    float time = 0;
    float master_alpha = 1;
    Layout_Animation* current_animation = nullptr;
    Layout_Animation* next_animation = nullptr;
    OwnedArray<Layout_Item> items;
    // The first item of each name hash: files with many items and many
    // animation items referring to them load in linear time.
    std::unordered_map<uint32_t, Layout_Item*> item_index;
    OwnedArray<Layout_Animation> animations;
    // Sorted by name hash (unsigned ascending); records live on the heap so
    // pointers to them survive insertions.
    OwnedArray<Layout_Variable> variables;
    int last_found = -1;
    // Grows whenever records are deleted (ClearVariables, CopyVariablesFrom).
    uint32_t variable_generation = 1;
    float view_rect[4] = {0, 0, 480, 320};
    float coords[4] = {0, 0, 480, 320};
    bool overscan = false;
    float master_rotation_pivot[2] = {0, 0};
    float master_rotation = 0;
    float clear_color[4] = {0, 0, 0, 1};
    SoundManager* sound_manager;
    MusicManager* music_manager;
    Leaderboards* leaderboards;
    bool input_enabled = true;
    bool wait_for_idle_input = true;
    bool input_released = false;
    bool keep_special_commands = false;
    float interpolation_factor = 0;
    float frame_delta = 0;
    float anim_speed = 1;
    Layout_AnimationItem* updating_item = nullptr;
    TString callback_name;
    Layout_CallbackHandler* callback_handler = nullptr;
    TString file_name;
    TString name;
    TString scratch;
    RefArray<RefCounting> held_resources;
    bool compiled = false;
    bool assets_loaded = false;
    bool paused = false;
};

}  // namespace KW
