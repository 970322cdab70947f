// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::FlightRules: the flight's game, without window, GL, sound or
// files: physics, the holes the bird punches, the landscape, pickups, the
// player data and the debris that cuts further holes.
//
// The bird stays at one screen position while the landscape scrolls past;
// one input, the flap, lifts it against gravity. It does not bounce off
// anything: every frame it punches a hole into the terrain and detail
// worlds, and the removal callbacks of those worlds decide what each voxel
// knocked out means (terrain costs energy, pickups score, heal or grow the
// bird, bombs blast further holes, everything flies off as debris).
//
// The rules are exact: Step() is all of a frame's logic and depends only on
// the frame's FlightInput (its time and what was pressed), the difficulty,
// the quality and the seed the game began with. Every random number of a
// game comes from the rules' own generator, seeded with the game's seed, and
// nothing here is shared between two FlightRules: replays, `kwtool fly` and
// a server checking games on many threads all play a game frame for frame
// as it was played. Sounds, texts, music and dialogs go out through
// FlightEffects; the game's flight state (Flight.h) presents them.
//
// Everything that decides a game is built without floating-point
// contraction (see the game's CMakeLists.txt), so a game plays the same
// whatever the compiler, its optimisation or the CPU.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/RandomMT.h"
#include "foundation/Vector.h"
#include "game/Debris.h"
#include "game/FlightEffects.h"
#include "game/Landscape.h"

namespace Pipwhirl {

class PlayerData;
class ReplayRecorder;
struct Pickup;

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

// How a game went, as far as it went.
struct GameResult {
    uint32_t frames = 0;
    uint32_t score = 0;
    float energy = 0.0f;
    uint32_t hits = 0;
    int32_t died = -1;
    int32_t game_over = -1;
};

bool operator==(const GameResult& a, const GameResult& b);
inline bool operator!=(const GameResult& a, const GameResult& b) { return !(a == b); }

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

class FlightRules {
public:
    static constexpr float kStep = 1.0f / 60.0f;
    // A checksum of the game's state is taken after every this many frames.
    static constexpr uint32_t kChecksumInterval = 60;

    // The player data is the caller's (the game's lives in the player's
    // files, a headless game's anywhere); both it and the assets outlive the
    // rules.
    FlightRules(PlayerData& player, const LandscapeAssets& assets);
    FlightRules(const FlightRules&) = delete;
    FlightRules& operator=(const FlightRules&) = delete;

    // False, with the reason in error(), when the assets cannot make a
    // landscape (then nothing else may be called).
    bool Ready() const { return ready; }
    const char* error() const { return land.error(); }

    // What the next new game is made with: its difficulty (0-2, anything
    // else 1), quality (0-4, anything else 4) and seed (0: one drawn from
    // the seed source).
    void SetNextGame(int difficulty, int quality, uint32_t seed = 0);
    void SetNextGameSeed(uint32_t seed) { next_seed = seed; }
    // Where seeds of new games come from when none is given (null: seed 1).
    void SetSeedSource(KW::RandomMT* source) { seed_source = source; }
    // A new game as SetNextGame says.
    void NewGame();
    // All of a frame's logic.
    void Step(FlightInput in);
    // Ends the running game for the recorder (it ends by itself after its
    // game-over frame).
    void FinishGame();

    void SetEffects(FlightEffects* e) { effects = e ? e : &no_effects; }
    void SetObserver(FlightObserver* o) { observer = o; }
    void SetRecorder(ReplayRecorder* r) { recorder = r; }

    // --- What the game is at
    uint32_t Frame() const { return frame; }
    bool Alive() const;
    bool Waiting() const { return waiting; }
    bool GameRunning() const { return game_running; }
    float BirdX() const { return bird_x; }
    float BirdY() const { return bird_y; }
    float BirdZ() const { return bird_z; }
    float VerticalSpeed() const { return vertical_speed; }
    float SmoothedSpeed() const { return smoothed_speed; }
    bool FlapHeld() const { return flap_held; }
    float Scroll() const { return scroll; }
    float DistanceFlown() const { return float(sections_scrolled) * 16.0f + scroll; }
    uint32_t SectionsScrolled() const { return sections_scrolled; }
    float CameraHeight() const { return camera_height; }
    float CameraDepth() const { return camera_depth; }
    float TotalTime() const { return total_time; }
    float DeathTime() const { return death_time; }
    float Zoom() const { return zoom; }
    float PullBack() const { return pull_back; }
    const KW::Vector3D<float>& Shake() const { return shake; }
    float Timer(FlightTimer t) const { return timers[t]; }
    uint32_t Hits() const { return hits; }
    int32_t DiedFrame() const { return died_frame; }
    int32_t GameOverFrame() const { return game_over_frame; }
    // The game so far: frames run, score, energy, hits, death and game over.
    GameResult Result() const;
    int Difficulty() const { return land.difficulty; }
    int Quality() const { return quality; }
    bool BackgroundLight() const { return background_light; }
    uint32_t GameSeed() const { return game_seed; }
    PlayerData& Player() const { return player; }
    Landscape& GetLandscape() { return land; }
    const Landscape& GetLandscape() const { return land; }
    KW::VoxelWorld& BirdWorld() { return bird; }
    DebrisPools& Debris() { return debris; }

    // A checksum of everything a game carries from frame to frame (flight,
    // player data, timers, debris and every voxel removed so far). Two
    // plays of a game agree on it frame for frame or have drifted apart.
    uint32_t StateChecksum() const;
    // The checksums taken in the running game, one every kChecksumInterval
    // frames.
    const std::vector<uint32_t>& Checksums() const { return checksums; }

    // Terrain heights at a terrain position (its y is replaced): the
    // highest solid voxel searching down, or the top of the ground found
    // upward from y = 1.
    unsigned GetTerrainMaxHeightAt(KW::Vector3D<unsigned> p) const;
    unsigned GetTerrainMinHeightAt(KW::Vector3D<unsigned> p) const;

    // For tests.
    void SetBirdY(float y) { bird_y = y; }
    void SetVerticalSpeed(float v) { vertical_speed = v; }

    // Removal callbacks of the worlds.
    bool OnRemoveHillVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const KW::Vector3D<unsigned>& local,
                           KW::RemovalCause cause);
    bool OnRemoveDetailVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const KW::Vector3D<unsigned>& local,
                             KW::RemovalCause cause);
    bool OnRemovePlayerVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const KW::Vector3D<unsigned>& local,
                             KW::RemovalCause cause);

private:
    void ApplyQuality(int q);
    void SetWaiting(bool w);
    // Steps 9 on of a frame of flight; false when the game ended with the
    // frame before.
    bool Fly(bool flap, float dt);
    void Physics(bool flap, float dt);
    void UpdateVoxels(float dt);
    void TakePickup(const Pickup& pickup, uint8_t id, const KW::Vector3D<float>& p);
    // Folds a removal into the digest of the worlds' changes.
    void NoteRemoval(uint32_t world, const KW::Vector3D<float>& p, uint32_t value, KW::RemovalCause cause);
    KW::Vector3D<float> WorldPosition(KW::VoxelChunk* chunk, const KW::Vector3D<unsigned>& local) const;

    // Declared first: the worlds delete their debris into the pools.
    DebrisPools debris;
    Landscape land;
    KW::VoxelWorld bird;
    PlayerData& player;
    FlightEffects no_effects;
    FlightEffects* effects = &no_effects;
    FlightObserver* observer = nullptr;
    ReplayRecorder* recorder = nullptr;
    BlastTarget blast;
    bool ready = false;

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

    // effects that the game's state carries
    float timers[Timer_Count];
    KW::Vector3D<float> shake{0.0f, 0.0f, 0.0f};
    float zoom = 10.0f;
    float pull_back = 30.0f;
    bool waiting = true;

    // quality
    int quality = 4;
    bool background_light = true;

    // One counter of removals for both worlds: "every second removal" is
    // counted over everything the bird knocks out.
    uint32_t removals = 0;
    uint32_t removal_digest = 0;

    // game
    KW::RandomMT random;
    KW::RandomMT* seed_source = nullptr;
    int next_difficulty = 1;
    int next_quality = 4;
    uint32_t next_seed = 0;
    uint32_t game_seed = 0;
    uint32_t frame = 0;
    uint32_t sections_scrolled = 0;
    uint32_t hits = 0;
    int32_t died_frame = -1;
    int32_t game_over_frame = -1;
    bool game_running = false;
    bool finish_after_frame = false;
    std::vector<uint32_t> checksums;
};

}  // namespace Pipwhirl
