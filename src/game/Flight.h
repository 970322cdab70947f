// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::Flight: the flight, the state in which the game is played.
//
// The game itself is FlightRules (the physics, the landscape, pickups and
// player data, without window, GL or sound). This state is what a player
// sees and hears of it: it reads the live input into a FlightInput per
// frame and hands it to the rules, opens the pause menu and the game-over
// dialog, and presents what the rules tell it through FlightEffects:
// sounds, music, floating numbers, the backdrop and the layout's variables.
// A replay (pipwhirl --replay) hands recorded inputs to the rules instead.
//
// The state is spread over files by topic: Flight.cpp (entering, input,
// the frame, dialogs, sound and music), FlightHud.cpp (layout variables and
// floating numbers), FlightRender.cpp (drawing) and FlightGhost.cpp (the
// ghost of the best run, while the setting "ghost" is on).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GameState.h"
#include "foundation/TString.h"
#include "foundation/Vector.h"
#include "game/FlightEffects.h"
#include "game/FlightRules.h"
#include "game/Ghost.h"
#include "game/Landscape.h"
#include "game/MenuState.h"

namespace KW {
class FloatingTexts;
class Layout;
}  // namespace KW

namespace Pipwhirl {

class ParallaxBackground;
class PlayerData;
class ReplayPlayer;
class ReplayRecorder;
struct ReplayGame;

// The input trigger of the flap key (Space unless the player binds another).
constexpr unsigned kFlapTrigger = 0;

class Flight : public KW::GameState, private FlightEffects {
public:
    static constexpr float kStep = FlightRules::kStep;

    // A headless flight loads no textures, fonts or layout files (no GL is
    // needed); everything else is the same.
    explicit Flight(bool headless = false);
    ~Flight() override;

    bool Enter() override;
    // Why the last Enter failed.
    const char* error() const { return error_buffer; }
    void Exit() override;
    void Update() override;
    void Render() override;
    void Sleep() override;
    void WakeUp() override;
    bool OnSubstateChange(int id) override;
    void OnFullscreenChange(bool fullscreen) override;
    bool FilterSpecialCommand(KW::SpecialCommand& command) override;
    // Pauses as the Pause key does (never resumes by itself).
    void OnFocusLost() override;

    // The sound manager's id of a flight sound (0 before Enter).
    unsigned SoundID(FlightSound sound) const { return sound_ids ? sound_ids[sound] : 0; }
    // The volume of the n-th bump (from 0) of a run of bumps, as a share of
    // the sound's own: full, then softer by a fifth each, down to a third.
    static float BumpVolume(unsigned n);
    // Bumps less than this apart (seconds of game) make one run.
    static constexpr float kBumpRunGap = 0.4f;

    // A new game on the difficulty and quality of the settings.
    void TryAgain();
    // A frame of the game with this input. With `live`, dialogs open and a
    // dialog shown and the quality come from the game; otherwise (a replay)
    // from the input.
    void Step(FlightInput in, bool live);
    // The live input of this frame.
    FlightInput ReadInput();
    void UpdateAchievementReminders();

    // The seed of the next game instead of a fresh one (0: a fresh one,
    // drawn from the shared generator).
    void SetNextGameSeed(uint32_t seed) { next_game_seed = seed; }
    void SetObserver(FlightObserver* o);
    void SetRecorder(ReplayRecorder* r);
    // Plays recorded games back instead of the live input (null: live).
    void SetPlayback(const std::vector<ReplayGame>* games);

    // The game (between Enter and Exit).
    FlightRules& Rules() { return *rules; }
    const FlightRules& Rules() const { return *rules; }
    PlayerData& Player() const { return *player; }
    KW::FloatingTexts* Texts() const { return floating_texts; }
    KW::VoxelWorld& BirdFrame2() { return bird_frame2; }
    // The best runs, whose ghosts fly beside the bird (null in a headless
    // flight and while replays are played).
    GhostRuns* Ghosts() const { return ghosts.get(); }
    // Whether the last frame drawn showed a ghost.
    bool GhostShown() const { return ghost_shown; }
    // The flight's camera into the model-view matrix, for the projection
    // that is set, and where the bird's lowest point is on the screen
    // then (clip y).
    void LoadCamera();
    float BirdBottomOnScreen() const;

private:
    bool Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void ReleaseEverything();
    int SettingsQuality() const;
    int SettingsDifficulty() const;
    void SetNextGameFromSettings();
    // One frame of the recorded games; false when they are over.
    bool PlaybackFrame();
    void OpenDialog(int id);
    void SetVariable(uint32_t hash, const char* text);
    void SetVariableFloat(uint32_t hash, const char* format, float value);
    bool IsVariableTrue(uint32_t hash);
    void ShowFrameRate();
    void RenderWorlds();
    // The ghost of the difficulty's best run, before the bird, which
    // covers it where they meet.
    void RenderGhost();

    // FlightEffects: the game as the player sees and hears it.
    void PlaySound(FlightSound sound) override;
    void ShowNumber(const FloatingNumber& how, unsigned value, const KW::Vector3D<float>& at) override;
    void AgeTexts(float dt) override;
    void ScrollTexts(float dx) override;
    void MoveBackdrop(float amount) override;
    void FollowMushroom(float mushroom_timer, float size) override;
    void ShowStatus(const PlayerData& player) override;
    void Waiting(bool waiting) override;
    void NewGame(const PlayerData& player) override;
    bool PauseClicked() override;
    void PostClicked() override;
    void GameOver() override;
    void AnnounceAchievements() override;

    bool headless;
    PlayerData* player;
    LandscapeAssets assets;
    std::unique_ptr<FlightRules> rules;
    // The bird's second wing frame, only drawn.
    KW::VoxelWorld bird_frame2;
    std::unique_ptr<GhostRuns> ghosts;
    GhostBird ghost_bird;
    bool ghost_shown = false;
    unsigned* sound_ids = nullptr;
    // Ploughing through the hills bumps at every cool-down: the bumps of a
    // run close together grow softer (BumpVolume).
    float bump_volume = 1.0f;  // the sound's own volume
    float last_bump = -1.0f;   // game time of the last bump
    unsigned bump_run = 0;     // bumps before it in the same run
    unsigned music_ingame = 0;
    unsigned music_invincible = 0;
    bool invincible_music = false;
    KW::FloatingTexts* floating_texts = nullptr;
    ParallaxBackground* background = nullptr;

    // Whether the running frame is the player's (dialogs open) or a replay's.
    bool live = true;
    bool woken = false;
    // A new game asked for from the game-over dialog: its first frame
    // without a dialog flaps.
    bool retry_flap = false;
    uint32_t next_game_seed = 0;
    FlightObserver* observer = nullptr;
    ReplayRecorder* recorder = nullptr;
    ReplayRecorder* own_recorder = nullptr;
    const std::vector<ReplayGame>* playback = nullptr;
    std::unique_ptr<ReplayPlayer> player_of_replays;
    KW::TString text_scratch;
    char error_buffer[160] = {};
};

}  // namespace Pipwhirl
