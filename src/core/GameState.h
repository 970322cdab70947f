// SPDX-License-Identifier: GPL-3.0-or-later
// Game states and the registries that switch between them.
//
// Every screen of the game is a KW::GameState owning up to five layouts: the
// main screen, enter and exit transitions, a backdrop and a front layer. A
// KW::StateStack registry keeps one current state and switches to another on
// request through the transition protocol: the old state plays its exit
// layout, is left, resources and sounds are released, the new state is
// entered, plays its enter layout and is updated once in the same frame.
// Every state holds a registry of its own for sub-states (dialogs over it),
// so states nest into a stack of any depth; the game manager is the
// top-level registry.
#pragma once

#include <cstdint>

#include "foundation/Array.h"
#include "input/Input.h"

namespace KW {

class SocialHook;
class GameManager;
class GameState;
class Layout;
class Leaderboards;
class LocaleManager;
class MusicManager;
class Resources;
class Settings;
class SoundManager;
class Tutorials;

// The index of a state's layout slot.
enum GameStateLayoutID {
    StateLayout_Main = 0,
    StateLayout_Enter = 1,
    StateLayout_Exit = 2,
    StateLayout_Backdrop = 3,
    StateLayout_Front = 4,
    StateLayout_Slots = 5,
};

// State flags.
enum : uint32_t {
    // Leaving does not stop the music and defers the resource purge until the
    // next state was entered (resources used by both stay loaded).
    StateFlag_Keep = 1u << 0,
    // While this is a current or pending sub-state, the parent's layouts get
    // no input (unless the parent has StateFlag_KeepInput).
    StateFlag_Modal = 1u << 1,
    StateFlag_KeepInput = 1u << 2,
    // BeginFrame fills the window for this state.
    StateFlag_Fill = 1u << 3,
    // The fill flag comes from the main layout (set by the constructor).
    StateFlag_FillFromLayout = 1u << 4,
    // Loading or activating a layout does not reset the frame timers.
    StateFlag_NoTimerReset = 1u << 5,
    // While this is the current or pending sub-state, the parent's frame
    // time is 0.
    StateFlag_FreezeParent = 1u << 6,
};

// Exit status when two states are registered with the same id: a fatal
// configuration error of the game. The process status is -1111 & 0xFF = 169.
constexpr int kDuplicateStateExitCode = -1111;

class StateStack {
public:
    explicit StateStack(GameState* owner);
    virtual ~StateStack();
    StateStack(const StateStack&) = delete;
    StateStack& operator=(const StateStack&) = delete;

    // Appends the state (the registry owns it). A second state with an id
    // that is already registered ends the process (kDuplicateStateExitCode).
    virtual bool RegisterState(GameState* state);
    void MakeInitialState(GameState* state);
    // Requests a switch; -1 leaves the current state at once (no exit
    // transition). Returns the pending state.
    GameState* ChangeToState(int id);
    void NoState() { ChangeToState(-1); }
    // Performs a requested switch once the current state's exit layout has
    // finished. Returns true when a new state was entered.
    bool HandleStateChange(float dt, Resources* resources, SoundManager* sound, MusicManager* music);
    // Updates the current state, its sub-states first (deepest first).
    void UpdateCurrent(float dt);
    bool RenderCurrent();
    void OnFullscreenChange(bool fullscreen);

    int ActiveID() const;
    GameState* GetAbsoluteCurrentGameState() const;
    bool IsCurrentStateFinished() const;
    void Clear();

    GameState* Current() const { return current; }
    GameState* Pending() const { return pending; }
    GameState* Previous() const { return previous; }
    bool IsChangePending() const { return change_pending; }
    GameState* FindState(int id) const;
    uint32_t StateCount() const { return states.Count(); }
    GameState* StateAt(uint32_t index) const { return states[index]; }
    GameState* Owner() const { return owner; }
    Resources* GetResources() const { return resources; }

    // Leaves the current state without asking the owner (a state that is
    // itself being left takes its dialogs with it).
    void LeaveAll();

    // Updates one state the way the registry does every frame: frame time
    // (0 under a freezing sub-state), its pending sub-state switch or else
    // its sub-states, then the state itself.
    static void UpdateState(GameState* state, float dt, Resources* resources);

protected:
    GameState* current = nullptr;
    GameState* pending = nullptr;
    GameState* previous = nullptr;
    OwnedArray<GameState> states;
    bool change_pending = false;
    Resources* resources;
    GameState* owner;
};

class GameState {
public:
    explicit GameState(int id);
    virtual ~GameState();
    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;

    // --- Overridable behaviour (base behaviour in the comments)
    // Tutorials, then the running enter and exit layouts.
    virtual void RenderEnterExit();
    virtual bool Enter() { return true; }
    // Leaves all sub-states and deletes the five layouts.
    virtual void Exit();
    // Purges finished transitions and updates the layouts.
    virtual void Update();
    // Backdrop, main and front layouts, then the current sub-state.
    virtual void Render();
    virtual void RenderAfterBackdrop() {}
    virtual void RenderAfterNormal() {}
    virtual void SetDisplay(int w, int h, float aspect, float value);
    virtual void EnteredSubState(GameState*) {}
    virtual void Sleep();
    virtual void WakeUp();
    // Returns true when the command was consumed; it may be changed.
    virtual bool FilterSpecialCommand(SpecialCommand&) { return false; }
    virtual void ReloadLayouts();
    // A false answer vetoes the switch.
    virtual bool WantsToChangeStateTo(int) { return true; }
    virtual void OnSettingsLoaded() {}
    virtual void OnSettingsSave() {}
    // A false answer vetoes a sub-state switch (-1: no sub-state).
    virtual bool OnSubstateChange(int) { return true; }
    virtual void OnFullscreenChange(bool fullscreen);
    // The window lost the input focus or was minimised: a state that runs a
    // game pauses it as the Pause key would; every other state carries on.
    virtual void OnFocusLost() {}

    // --- Layouts
    // Loads a layout file of the data directory into a slot (replacing the
    // old layout). Returns the new layout, also when the file did not load.
    Layout* LoadLayout(GameStateLayoutID id, const char* file);
    bool LoadStdLayouts(const char* enter, const char* main, const char* exit,
                        const char* backdrop, const char* front);
    // Puts a ready-made layout into a slot (the state owns it).
    void SetLayout(GameStateLayoutID id, Layout* layout);
    void ActivateLayout(GameStateLayoutID id);
    bool IsLayoutFinished(GameStateLayoutID id, bool noQuery);
    bool IsReallyFinished(GameStateLayoutID id);
    void FinishLayouts();
    void AcceptInput(bool accept);
    void NormalizeLayoutOverscan();
    bool IsEditingInLayout() const;
    Layout* GetLayout(GameStateLayoutID id) const { return layouts[id]; }
    Layout* MainLayout() const { return layouts[StateLayout_Main]; }
    int LayoutFinishedValue(GameStateLayoutID id) const { return layout_finished[id]; }

    // --- Sub-states
    GameState* GetCurrentSubStateDeep() const;
    GameState* PushSubState(int id);
    StateStack& SubStates() { return sub_states; }
    const StateStack& SubStates() const { return sub_states; }
    // The current sub-state, or else the pending one.
    GameState* CurrentOrPendingSubState() const;

    // The fill flag handed to BeginFrame for this state.
    bool GetFill() const;

    int ID() const { return id; }
    GameState* Parent() const { return parent; }
    void SetParent(GameState* state) { parent = state; }
    uint32_t Flags() const { return flags; }
    void SetFlags(uint32_t f) { flags = f; }
    void AddFlags(uint32_t f) { flags |= f; }
    float FrameTime() const { return frame_time; }
    void SetFrameTime(float t) { frame_time = t; }
    int PurgeMode() const { return purge_mode; }
    void SetPurgeMode(int mode) { purge_mode = mode; }
    void SetPurgeLayouts(bool purge) { purge_layouts = purge; }

    // Reads a layout's "finished" variable. An empty layout, or one whose
    // file did not load, has no animation that could ever set it, so it
    // counts as finished: a broken transition must not lock the game.
    static int ReadFinished(Layout* layout);

protected:
    float frame_time = 0;
    Layout* layouts[StateLayout_Slots] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    GameManager* game_manager;
    Input* input;
    SoundManager* sound_manager;
    MusicManager* music_manager;
    Resources* resources;
    Leaderboards* leaderboards;
    Settings* settings;
    LocaleManager* locale;
    Tutorials* tutorials;
    SocialHook* social_hook;
    uint32_t flags = StateFlag_FillFromLayout;
    GameState* parent = nullptr;
    int32_t layout_finished[StateLayout_Slots] = {1, 1, 1, 1, 1};
    int32_t purge_mode = 0;
    bool purge_layouts = true;
    uint32_t purge_mask = 0;
    StateStack sub_states;
    int32_t id;

private:
    void DeleteLayouts();
};

}  // namespace KW
