// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/GameState.h"

#include <cstdlib>
#include <initializer_list>

#include "audio/MusicManager.h"
#include "audio/SoundManager.h"
#include "core/GameManager.h"
#include "data/Paths.h"
#include "data/Settings.h"
#include "foundation/Hash.h"
#include "layout/Layout.h"
#include "layout/LocaleManager.h"
#include "layout/Tutorials.h"
#include "render/RAL.h"
#include "resources/Resources.h"

namespace KW {

namespace {
// The hash of the layout variable that ReadFinished looks up, worked out at compile time rather
// than on every read.
constexpr uint32_t kFinishedHash = HashConst("finished");
}

// ===========================================================================
// StateStack

StateStack::StateStack(GameState* owner) : resources(&Resources::Access()), owner(owner) {}

StateStack::~StateStack() { Clear(); }

// The registry owns the state in every outcome. A second state with an ID already registered is
// deleted, and the whole program ends with kDuplicateStateExitCode. A state that Add refuses is
// deleted and false is returned, so the caller must not touch the pointer after false. The parent
// is set before adding: the owner for a sub-stack, null for the top level.
bool StateStack::RegisterState(GameState* state) {
    if (FindState(state->ID())) {
        delete state;
        exit(kDuplicateStateExitCode);
    }
    state->SetParent(owner);
    if (!states.Add(state)) {
        delete state;
        return false;
    }
    return true;
}

// Ignored once anything is current or pending. There is no veto and no exit transition, because
// there is nothing to leave; the next HandleStateChange enters the state.
void StateStack::MakeInitialState(GameState* state) {
    if (current || pending) return;
    pending = state;
    change_pending = true;
}

// Linear search; the first state with that ID, or null.
GameState* StateStack::FindState(int id) const {
    for (GameState* state : states)
        if (state->ID() == id) return state;
    return nullptr;
}

// Only the current state is exited; a pending state was never entered, so it gets no Exit. Any
// pending change is dropped.
void StateStack::LeaveAll() {
    if (current) current->Exit();
    current = pending = previous = nullptr;
    change_pending = false;
}

// With -1 every state is left, if the owner allows it. Otherwise the request is dropped when the
// owner vetoes, a change is already pending (the first request stands), the ID is already current,
// or the current state refuses. An unknown ID leaves pending null with a change pending, so the
// next HandleStateChange exits the current state and leaves the stack empty.
GameState* StateStack::ChangeToState(int id) {
    if (id == -1) {
        if (owner && !owner->OnSubstateChange(-1)) return nullptr;
        LeaveAll();
        return nullptr;
    }
    if (owner && !owner->OnSubstateChange(id)) return pending;
    if (pending || change_pending) return pending;
    if (current) {
        if (current->ID() == id) return pending;
        if (!current->WantsToChangeStateTo(id)) return pending;
    }
    pending = FindState(id);
    change_pending = true;
    // Starts the exit transition; HandleStateChange waits for it to finish before switching.
    if (current) current->ActivateLayout(StateLayout_Exit);
    return pending;
}

// Sub-state changes are handled first, with the real dt. When a sub-state was just entered, it
// already ran inside HandleStateChange, so UpdateCurrent is skipped to avoid a second update. The
// parent updates after its children. No sound or music manager is passed, so a dialog change never
// clears sounds or songs.
void StateStack::UpdateState(GameState* state, float dt, Resources* res) {
    GameState* sub = state->CurrentOrPendingSubState();
    state->SetFrameTime(sub && (sub->Flags() & StateFlag_FreezeParent) ? 0.0f : dt);
    if (!state->SubStates().HandleStateChange(dt, res, nullptr, nullptr))
        state->SubStates().UpdateCurrent(dt);
    state->Update();
}

// Returns true only when a new state became current and ran this frame.
bool StateStack::HandleStateChange(float dt, Resources* res, SoundManager* sound, MusicManager* music) {
    if (!change_pending) return false;

    bool deferredPurge = false;
    if (current) {
        // The old state stays current until its exit transition finished.
        if (current->GetLayout(StateLayout_Exit) && current->LayoutFinishedValue(StateLayout_Exit) == 0) return false;
        current->Exit();
        if (sound) sound->ClearSounds();
        if (music && !(current->Flags() & StateFlag_Keep)) music->ClearSongs();
        // Mode 2, or mode 0 without Keep, purges now. Mode 1, or mode 0 with Keep, purges only
        // after the new state's Enter. Any other mode does not purge. Example: mode 0 with
        // StateFlag_Keep is deferred.
        int mode = current->PurgeMode();
        bool keep = current->Flags() & StateFlag_Keep;
        if (mode == 2 || (mode == 0 && !keep)) {
            if (res) res->PurgeUnused();
        } else if (mode == 1 || mode == 0) {
            deferredPurge = true;
        }
        previous = current;
    } else {
        // On the first entry, previous is the entering state itself. If that state fails to enter,
        // back is null, and there is no loop back into it.
        previous = pending;
    }

    current = pending;
    pending = nullptr;
    change_pending = false;

    if (!current) {
        if (deferredPurge && res) res->PurgeUnused();
        return false;
    }

    GameManager& manager = GameManager::Access();
    // Only top-level switches dismiss and clear tutorials; dialogs opening leave them alone.
    if (!current->Parent()) {
        Tutorials::Access().Dismiss();
        Tutorials::Access().ClearQueue();
    }
    manager.NeedsClearHint(RAL::ClearBit_Color);
    // A state that cannot be entered (its data is missing; it said why) is
    // never made current: it frees what it built, and the registry goes
    // back to the state it came from, or to none.
    if (!current->Enter()) {
        // Example: Menu→Shop fails. Shop is exited, Menu is entered again and becomes current, and
        // previous is Shop. If Menu fails too, it is exited, and the stack ends up empty with
        // false returned.
        GameState* failed = current;
        failed->Exit();
        GameState* back = previous != failed ? previous : nullptr;
        current = nullptr;
        if (back && back->Enter()) current = back;
        else if (back) back->Exit();
        previous = failed;
        if (!current) {
            if (deferredPurge && res) res->PurgeUnused();
            return false;
        }
    }
    // The display is set for the new state before its layouts are activated, and the other layouts
    // take the main layout's fill.
    manager.UpdateDisplayForState();
    if (current->MainLayout()) current->NormalizeLayoutOverscan();
    if (deferredPurge && res) res->PurgeUnused();

    // The exit layout is not activated here; it is activated only by ChangeToState when leaving.
    current->ActivateLayout(StateLayout_Enter);
    current->ActivateLayout(StateLayout_Main);
    current->ActivateLayout(StateLayout_Backdrop);
    current->ActivateLayout(StateLayout_Front);
    if (owner) owner->EnteredSubState(current);

    // The new state runs once in the frame it was entered.
    UpdateState(current, dt, resources);
    return true;
}

void StateStack::UpdateCurrent(float dt) {
    if (!current) return;
    UpdateState(current, dt, resources);
}

// Tells the caller whether anything was drawn.
bool StateStack::RenderCurrent() {
    if (!current) return false;
    current->Render();
    return true;
}

void StateStack::OnFullscreenChange(bool fullscreen) {
    if (current) current->OnFullscreenChange(fullscreen);
}

// The pending state's ID while nothing is current; -1 when both are empty.
int StateStack::ActiveID() const {
    if (current) return current->ID();
    if (pending) return pending->ID();
    return -1;
}

// Follows current sub-states only; pending ones are not counted.
GameState* StateStack::GetAbsoluteCurrentGameState() const {
    GameState* state = current;
    if (!state) return nullptr;
    while (GameState* sub = state->SubStates().Current()) state = sub;
    return state;
}

// While a change is pending, the state is not finished. An empty stack, a missing main layout, or
// an already stored finished value counts as finished; otherwise the live variable decides.
bool StateStack::IsCurrentStateFinished() const {
    if (pending) return false;
    if (!current) return true;
    Layout* main = current->MainLayout();
    if (main && current->LayoutFinishedValue(StateLayout_Main) == 0) return GameState::ReadFinished(main) != 0;
    return true;
}

// Unlike LeaveAll, no state is exited here.
void StateStack::Clear() {
    current = pending = previous = nullptr;
    change_pending = false;
    states.Clear();
}

// ===========================================================================
// GameState

GameState::GameState(int stateId)
    : game_manager(&GameManager::Access()),
      input(&game_manager->GetInput()),
      sound_manager(game_manager->GetSoundManager()),
      music_manager(game_manager->GetMusicManager()),
      resources(&Resources::Access()),
      leaderboards(&game_manager->GetLeaderboards()),
      settings(&Settings::Access()),
      locale(game_manager->GetLocale()),
      tutorials(game_manager->GetTutorials()),
      social_hook(game_manager->GetSocialHook()),
      sub_states(this),
      id(stateId) {}

// Sub-states are cleared before the layouts, which they may still reach, are deleted.
GameState::~GameState() {
    sub_states.Clear();
    DeleteLayouts();
}

void GameState::DeleteLayouts() {
    for (Layout*& layout : layouts) {
        delete layout;
        layout = nullptr;
    }
}

// A missing or empty layout counts as finished (1). Otherwise the variable is parsed with atoi, so
// text that does not start with a number reads 0, which means not finished.
int GameState::ReadFinished(Layout* layout) {
    if (!layout) return 1;
    if (layout->IsEmpty()) return 1;
    return atoi(layout->GetVariable(kFinishedHash).c_str());
}

// Prefers the current sub-state; falls back to the pending one.
GameState* GameState::CurrentOrPendingSubState() const {
    return sub_states.Current() ? sub_states.Current() : sub_states.Pending();
}

void GameState::Exit() {
    // Leaving a state takes its dialogs with it; they get no veto.
    sub_states.LeaveAll();
    DeleteLayouts();
}

// Forwarded only to the current sub-state; a pending one hears nothing.
void GameState::SetDisplay(int w, int h, float aspect, float value) {
    if (GameState* sub = sub_states.Current()) sub->SetDisplay(w, h, aspect, value);
}

void GameState::Sleep() {
    if (GameState* sub = sub_states.Current()) sub->Sleep();
}

void GameState::WakeUp() {
    if (GameState* sub = sub_states.Current()) sub->WakeUp();
}

void GameState::OnFullscreenChange(bool fullscreen) {
    if (GameState* sub = sub_states.Current()) sub->OnFullscreenChange(fullscreen);
}

// Reload may hand back another object, which replaces the old pointer in the slot.
void GameState::ReloadLayouts() {
    for (Layout*& layout : layouts)
        if (layout) layout = layout->Reload();
    if (GameState* sub = sub_states.Current()) sub->ReloadLayouts();
}

// ---------------------------------------------------------------------------
// Update and render

void GameState::Update() {
    // purge_mask is filled by RenderEnterExit when a transition ends. Those layouts are purged
    // only when purge_layouts is set, then resources are purged once and the mask is reset.
    if (purge_mask != 0) {
        if (purge_layouts)
            for (int slot = 0; slot < StateLayout_Slots; ++slot)
                if ((purge_mask & (1u << slot)) && layouts[slot]) layouts[slot]->Purge();
        resources->PurgeUnused();
        purge_mask = 0;
    }

    // Layouts get no input while input is locked, while a modal sub-state is open (unless
    // StateFlag_KeepInput), or while a tutorial blocks input.
    Input* layoutInput = input;
    if (layoutInput && layoutInput->IsLocked()) layoutInput = nullptr;
    GameState* sub = CurrentOrPendingSubState();
    if (sub && (sub->Flags() & StateFlag_Modal) && !(flags & StateFlag_KeepInput)) layoutInput = nullptr;
    if (tutorials && tutorials->IsInputBlocked()) layoutInput = nullptr;

    // The enter layout comes first, so a dialog's enter transition can withhold input from the
    // layouts after it.
    static const GameStateLayoutID order[] = {StateLayout_Enter, StateLayout_Exit, StateLayout_Main, StateLayout_Backdrop,
                                              StateLayout_Front};
    for (GameStateLayoutID slot : order) {
        Layout* layout = layouts[slot];
        // A finished layout is no longer updated, whether its result was stored or read now.
        if (!layout || layout_finished[slot] != 0 || ReadFinished(layout) != 0) continue;
        layout->Update(frame_time, layoutInput);
        // A dialog's enter transition has the input to itself.
        if (slot == StateLayout_Enter && parent) layoutInput = nullptr;
    }

    // A running enter transition's fade wins over a running exit transition's fade; with neither,
    // the fade is 1. Main, backdrop and front all take the same value.
    if (Layout* main = layouts[StateLayout_Main]) {
        float fade = 1.0f;
        Layout* enter = layouts[StateLayout_Enter];
        Layout* exitLayout = layouts[StateLayout_Exit];
        if (enter && layout_finished[StateLayout_Enter] == 0 && ReadFinished(enter) == 0)
            fade = enter->GetFadeValue();
        else if (exitLayout && layout_finished[StateLayout_Exit] == 0 && ReadFinished(exitLayout) == 0)
            fade = exitLayout->GetFadeValue();
        main->SetFadeValue(fade);
        if (layouts[StateLayout_Backdrop]) layouts[StateLayout_Backdrop]->SetFadeValue(fade);
        if (layouts[StateLayout_Front]) layouts[StateLayout_Front]->SetFadeValue(fade);
    }
}

void GameState::Render() {
    // A dialog's pixels are told apart from its parent's layouts.
    RAL::DrawGroup(parent ? "dialog" : "layouts");
    // An empty layout (its file did not load) stands back like a missing
    // one: the state still draws its own things and its dialogs.
    Layout* backdrop = layouts[StateLayout_Backdrop];
    // RenderAfterBackdrop runs when the backdrop is missing or empty, or when its Render returns
    // true.
    if (!backdrop || backdrop->IsEmpty() || backdrop->Render()) RenderAfterBackdrop();

    bool drawSub = false;
    Layout* main = layouts[StateLayout_Main];
    // The current sub-state is drawn if either the main path or the front layout's Render allowed
    // it.
    if (!main || main->IsEmpty() || main->Render()) {
        RenderAfterNormal();
        drawSub = true;
    }

    Layout* front = layouts[StateLayout_Front];
    if (front && front->Render()) drawSub = true;
    if (drawSub)
        if (GameState* sub = sub_states.Current()) sub->Render();

    RAL::DrawGroup(parent ? "dialog" : "transitions");
    RenderEnterExit();
}

void GameState::RenderEnterExit() {
    // Tutorials are drawn beneath the enter and exit transitions.
    if (tutorials) tutorials->Render();
    for (GameStateLayoutID slot : {StateLayout_Enter, StateLayout_Exit}) {
        Layout* layout = layouts[slot];
        if (!layout || layout_finished[slot] != 0) continue;
        int finished = ReadFinished(layout);
        if (finished != 0) layout_finished[slot] = finished;
        layout->Render();
        // Checked again after rendering, so a flag set during this frame's render is caught in the
        // same frame. A finished slot is marked for purging in the next Update.
        if (layout_finished[slot] == 0) {
            finished = ReadFinished(layout);
            if (finished != 0) layout_finished[slot] = finished;
        }
        if (layout_finished[slot] != 0) purge_mask |= 1u << slot;
    }
}

// ---------------------------------------------------------------------------
// Layouts

void GameState::SetLayout(GameStateLayoutID slot, Layout* layout) {
    // A new layout counts as finished until ActivateLayout starts it, so an inactive layout blocks
    // nothing.
    if (layouts[slot] != layout) delete layouts[slot];
    layouts[slot] = layout;
    layout_finished[slot] = 1;
}

Layout* GameState::LoadLayout(GameStateLayoutID slot, const char* file) {
    Layout* layout = new Layout(sound_manager, music_manager, leaderboards);
    LayoutFromXML::Load(layout, PathBuilder::Access().BuildCPath(file, PathID_Resources).c_str(), false);
    SetLayout(slot, layout);
    // Unless StateFlag_NoTimerReset is set, the loading time is kept out of the next time step.
    if (!(flags & StateFlag_NoTimerReset)) game_manager->SlowFrame();
    return layout;
}

bool GameState::LoadStdLayouts(const char* enter, const char* main, const char* exit,
                               const char* backdrop, const char* front) {
    bool all = true;
    const struct {
        GameStateLayoutID slot;
        const char* file;
    } requests[] = {{StateLayout_Enter, enter}, {StateLayout_Main, main}, {StateLayout_Exit, exit},
                    {StateLayout_Backdrop, backdrop}, {StateLayout_Front, front}};
    for (const auto& request : requests)
        if (request.file && !LoadLayout(request.slot, request.file)) all = false;
    return all;
}

// The layout is compiled if needed, or its assets are reloaded if it is compiled but they were
// dropped. Either is slow and resets the timer. Playback then restarts at "main", time 0.
void GameState::ActivateLayout(GameStateLayoutID slot) {
    Layout* layout = layouts[slot];
    if (!layout) return;
    bool slow = false;
    if (!layout->IsCompiled()) {
        layout->Compile();
        slow = true;
    } else if (!layout->AreAssetsLoaded()) {
        layout->ReloadAssets();
        slow = true;
    }
    if (slow && !(flags & StateFlag_NoTimerReset)) game_manager->SlowFrame();
    layout->SelectAnimation("main");
    layout->SetTime(0);
    // An empty layout has nothing to play: it is finished from the start.
    layout_finished[slot] = layout->IsEmpty() ? 1 : 0;
}

// With noQuery, only the stored value counts.
bool GameState::IsLayoutFinished(GameStateLayoutID slot, bool noQuery) {
    if (!layouts[slot] || layout_finished[slot] != 0) return true;
    if (noQuery) return false;
    // The first call that sees the variable stores it and still answers
    // false; the caller learns it on the next call.
    int finished = ReadFinished(layouts[slot]);
    if (finished != 0) layout_finished[slot] = finished;
    return false;
}

// Unlike IsLayoutFinished, this answers true on the same call that sees the variable, without
// storing it.
bool GameState::IsReallyFinished(GameStateLayoutID slot) {
    if (!layouts[slot] || layout_finished[slot] != 0) return true;
    return ReadFinished(layouts[slot]) != 0;
}

// Every slot counts as finished, so Update skips them and transitions no longer hold a switch.
void GameState::FinishLayouts() {
    for (int32_t& finished : layout_finished) finished = 1;
}

void GameState::AcceptInput(bool accept) {
    for (Layout* layout : layouts)
        if (layout) layout->SetInputEnabled(accept);
}

void GameState::NormalizeLayoutOverscan() {
    Layout* main = layouts[StateLayout_Main];
    if (!main) return;
    // Every slot from 1 up takes the main layout's fill.
    for (int slot = 1; slot < StateLayout_Slots; ++slot)
        if (layouts[slot]) layouts[slot]->SetFill(main->GetFill());
}

// Searches this state's layouts, then down through current sub-states.
bool GameState::IsEditingInLayout() const {
    for (Layout* layout : layouts)
        if (layout && layout->IsEditing()) return true;
    GameState* sub = sub_states.Current();
    return sub && sub->IsEditingInLayout();
}

// StateFlag_Fill wins; StateFlag_FillFromLayout defers to the main layout; otherwise false.
bool GameState::GetFill() const {
    if (flags & StateFlag_Fill) return true;
    if ((flags & StateFlag_FillFromLayout) && layouts[StateLayout_Main]) return layouts[StateLayout_Main]->GetFill();
    return false;
}

// ---------------------------------------------------------------------------
// Sub-states

GameState* GameState::GetCurrentSubStateDeep() const {
    // Follows current-or-pending sub-states down to the deepest one.
    GameState* state = CurrentOrPendingSubState();
    if (!state) return nullptr;
    while (GameState* deeper = state->CurrentOrPendingSubState()) state = deeper;
    return state;
}

// Opens the state on top of the deepest dialog. Example: A shows B; pushing C changes B's
// sub-stack to C, while pushing B returns B unchanged. With no dialog, the state goes onto A's own
// sub-stack.
GameState* GameState::PushSubState(int stateId) {
    GameState* deepest = GetCurrentSubStateDeep();
    if (!deepest) return sub_states.ChangeToState(stateId);
    if (deepest->ID() == stateId) return deepest;
    return deepest->SubStates().ChangeToState(stateId);
}

}  // namespace KW
