// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::Flight: the flight, the state in which the game is played.
//
// The bird stays at one screen position while the landscape scrolls past;
// one input, the flap, lifts it against gravity. It does not bounce off
// anything: every frame it punches a hole into the terrain and detail
// worlds, and the removal callbacks of those worlds decide what each voxel
// knocked out means (terrain costs energy, pickups score, heal or grow the
// bird, bombs blast further holes, everything flies off as debris).
//
// The flight is exact: Step() is all of a frame's logic and depends only on
// the frame's FlightInput (its time and what was pressed), the difficulty,
// the quality and the seed the game began with. The flight keeps a random
// generator of its own and swaps it in as the shared one while its logic
// runs, so nothing else drawing random numbers between frames can change a
// game; that is what makes replays and `kwtool fly` reproduce a game frame
// for frame. Update() reads the live input into a FlightInput; a replay
// hands recorded ones to Step() instead.
//
// Rendering lives in FlightRender.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "core/GameState.h"
#include "foundation/RandomMT.h"
#include "foundation/TString.h"
#include "foundation/Vector.h"
#include "game/Debris.h"
#include "game/Landscape.h"
#include "game/MenuState.h"

namespace KW {
class FloatingTexts;
class Layout;
}  // namespace KW

namespace Pipwhirl {

class ParallaxBackground;
class PlayerData;
class ReplayRecorder;
struct GameResult;
struct ReplayGame;

// What a frame of the flight is made of.
enum FlightInputFlag : uint8_t {
    Input_Flap = 0x01,        // the flap is pressed
    Input_PauseDown = 0x02,   // the pause button is held ("pause_down")
    Input_PauseClick = 0x04,  // the pause button was clicked ("pause_click")
    Input_PostClick = 0x08,   // "post the achievement" was clicked ("post_click")
    Input_Dialog = 0x10,      // a dialog is shown over the flight
    Input_Woken = 0x20,       // the game slept since the last frame
    Input_AllFlags = 0x3F,
};

struct FlightInput {
    float dt = 0.0f;
    uint8_t flags = 0;
    uint8_t quality = 4;  // as the frame left it (the options dialog may change it)
};

// The input trigger of the flap key (Space unless the player binds another).
constexpr unsigned kFlapTrigger = 0;

// Told what happens during a game (kwtool fly, tests).
class FlightObserver {
public:
    virtual ~FlightObserver() = default;
    virtual void OnHit(float /*energy*/) {}
    virtual void OnDied() {}
    virtual void OnGameOver() {}
    // coin, flower, mushroom, bomb or checkpoint.
    virtual void OnPickup(const char* /*kind*/) {}
};

// The seven cooldown timers.
enum FlightTimer {
    Timer_Bump,
    Timer_Energy,
    Timer_Coin,
    Timer_Flap,
    Timer_Checkpoint,
    Timer_Die,
    Timer_Explode,
    Timer_Count
};

// The seven sounds, in their loading order.
enum FlightSound { Sound_Bump, Sound_EnergyUp, Sound_Coin, Sound_Flap, Sound_Checkpoint, Sound_Die, Sound_Explode };

class Flight : public KW::GameState {
public:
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

    // A new game.
    void TryAgain();
    // All of a frame's logic.
    // With `live`, dialogs open and the frame's dialog and quality come from
    // the game; otherwise (a replay) from the input.
    void Step(FlightInput in, bool live);
    // The live input of this frame.
    FlightInput ReadInput();
    void UpdateVoxels(float dt);
    void UpdateAchievementReminders();

    unsigned GetTerrainMaxHeightAt(KW::Vector3D<unsigned> p) const;
    unsigned GetTerrainMinHeightAt(KW::Vector3D<unsigned> p) const;

    // Removal callbacks of the worlds.
    bool OnRemoveHillVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const KW::Vector3D<unsigned>& local);
    bool OnRemoveDetailVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const KW::Vector3D<unsigned>& local);
    bool OnRemovePlayerVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const KW::Vector3D<unsigned>& local);

    // The seed of the next game's generator instead of a fresh one (0: a
    // fresh one, drawn from the shared generator).
    void SetNextGameSeed(uint32_t seed) { next_game_seed = seed; }
    uint32_t GameSeed() const { return game_seed; }
    void SetObserver(FlightObserver* o) { observer = o; }
    void SetRecorder(ReplayRecorder* r) { recorder = r; }
    // Plays recorded games back instead of the live input (null: live).
    void SetPlayback(const std::vector<ReplayGame>* games);
    bool FilterSpecialCommand(KW::SpecialCommand& command) override;
    // Pauses as the Pause key does (never resumes by itself).
    void OnFocusLost() override;

    // --- What the flight is at (tools, tests)
    uint32_t Frame() const { return frame; }
    bool Alive() const;
    float BirdY() const { return bird_y; }
    float VerticalSpeed() const { return vertical_speed; }
    float Scroll() const { return scroll; }
    float DistanceFlown() const { return float(sections_scrolled) * 16.0f + scroll; }
    uint32_t SectionsScrolled() const { return sections_scrolled; }
    float DeathTime() const { return death_time; }
    float Timer(FlightTimer t) const { return timers[t]; }
    uint32_t Hits() const { return hits; }
    int32_t DiedFrame() const { return died_frame; }
    int32_t GameOverFrame() const { return game_over_frame; }
    // The game so far: frames run, score, energy, hits, death and game over.
    GameResult Result() const;
    int Difficulty() const { return land.difficulty; }
    int Quality() const { return quality; }
    bool FlapHeld() const { return flap_held; }
    float CameraHeight() const { return camera_height; }
    Landscape& GetLandscape() { return land; }
    KW::VoxelWorld& BirdWorld() { return bird; }
    KW::FloatingTexts* Texts() const { return floating_texts; }
    PlayerData& Player() const { return *player; }
    void SetBirdY(float y) { bird_y = y; }
    void SetVerticalSpeed(float v) { vertical_speed = v; }

    static constexpr float kStep = 1.0f / 60.0f;

private:
    struct RandomScope;

    bool Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool LoadVoxModels();
    bool CreateWorlds();
    void ReleaseEverything();
    void ReadQuality();
    void ApplyQuality(int q);
    // Steps 9 on of a frame of flight; false when the game-over dialog
    // stopped the frame early.
    bool Fly(bool flap, float dt, bool live);
    // One frame of the recorded games; false when they are over.
    bool PlaybackFrame();
    void SetVariable(uint32_t hash, const char* text);
    void SetVariableFloat(uint32_t hash, const char* format, float value);
    bool IsVariableTrue(uint32_t hash);
    void OpenDialog(int id);
    void PlaySound(FlightSound sound);
    void UpdateMusic(float size);
    void Physics(bool flap, float dt);
    KW::Vector3D<float> WorldPosition(KW::VoxelChunk* chunk, const KW::Vector3D<unsigned>& local) const;
    void SpawnText(const char* text, const KW::Vector3D<float>& at, float scale, const float* colour);
    void SpawnNumber(const char* format, unsigned value, const KW::Vector3D<float>& at, float scale,
                     const float* colour);
    void FinishGame();
    void RenderWorlds();

    bool headless;
    Landscape land;
    KW::VoxelWorld bird;
    KW::VoxelWorld bird_frame2;
    FlightWorlds bomb_worlds;
    KW::VoxelModel* bird_models[2] = {nullptr, nullptr};
    unsigned* sound_ids = nullptr;
    unsigned music_ingame = 0;
    unsigned music_invincible = 0;
    KW::FloatingTexts* floating_texts = nullptr;
    ParallaxBackground* background = nullptr;
    PlayerData* player;

    // flight
    float bird_x = 80.0f;
    float bird_y = 60.0f;
    float bird_z = 52.25f;
    float vertical_speed = 0.0f;
    float gravity = 0.0f;
    float smoothed_speed = 0.0f;
    bool flap_held = false;
    float accumulator = 0.0f;
    float wing = 0.0f;

    // world
    float scroll = 0.0f;
    float camera_height = -4.5f;
    float camera_depth = 0.0f;
    float total_time = 0.0f;
    float death_time = 0.0f;
    KW::Vector3D<float> hole{0.0f, 0.0f, 0.0f};

    // effects
    float timers[Timer_Count];
    KW::Vector3D<float> shake{0.0f, 0.0f, 0.0f};
    float zoom = 10.0f;
    float pull_back = 30.0f;
    bool invincible_music = false;

    // quality
    int quality = 4;
    unsigned decoration_mask = 7;
    bool background_light = true;
    bool grass = true;

    // One counter of removals for both worlds: "every second removal" is
    // counted over everything the bird knocks out.
    uint32_t removals = 0;

    // game
    KW::RandomMT flight_random;
    bool random_swapped = false;
    uint32_t game_seed = 0;
    uint32_t next_game_seed = 0;
    uint32_t frame = 0;
    uint32_t sections_scrolled = 0;
    uint32_t hits = 0;
    int32_t died_frame = -1;
    int32_t game_over_frame = -1;
    bool woken = false;
    bool game_running = false;
    bool finish_after_frame = false;
    bool restart_after_frame = false;
    FlightObserver* observer = nullptr;
    ReplayRecorder* recorder = nullptr;
    ReplayRecorder* own_recorder = nullptr;
    const std::vector<ReplayGame>* playback = nullptr;
    size_t playback_game = 0;
    uint32_t playback_frame = 0;
    KW::TString text_scratch;
    char error_buffer[160] = {};
};

}  // namespace Pipwhirl
