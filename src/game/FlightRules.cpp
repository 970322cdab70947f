// SPDX-License-Identifier: GPL-3.0-or-later
// The flight's rules: a new game, the frame, the removal callbacks and the
// state checksum. What each detail voxel means is the table in Pickups.cpp.
#include "game/FlightRules.h"

#include <cmath>
#include <cstring>

#include "game/Pickups.h"
#include "game/PlayerData.h"
#include "game/Replay.h"
#include "voxel/VoxelModel.h"

namespace Pipwhirl {

using KW::Vector3D;

namespace {

template <typename C>
using RemoveMethod =
    KW::ClosureDispMethod_4R<C, KW::VoxelChunk*, const KW::Voxel&, const Vector3D<unsigned>&, KW::RemovalCause, bool>;

constexpr float kGravity = -9.8f;
constexpr float kFlapImpulse = 16.0f;
constexpr float kWingAtFlap = 0.8f;
// Physics runs three fixed steps per 1/60 s of real time.
constexpr float kPhysicsRate = 3.0f;
constexpr float kFloor = 20.0f;
constexpr float kCeiling = 102.0f;
constexpr float kBirdStartY = 60.0f;
constexpr float kGameOverDelay = 3.0f;
constexpr float kScrollSpeed = 8.0f;
constexpr float kSectionLength = 16.0f;
constexpr float kLowestCamera = -4.5f;
// Debris moves at half the speed of the game.
constexpr float kDebrisSpeed = 0.5f;
constexpr unsigned kBirdSize = 16;
constexpr unsigned kDynamicVoxelLimit = 512;
// Texts of the detail world move with it when it scrolls one section.
constexpr float kTextScroll = -64.0f;
// Room for an hour of checksums, so a game does not grow the list.
constexpr size_t kChecksumRoom = 3600;

constexpr float kBumpCooldown = 0.1f;
constexpr float kDieCooldown = 5.0f;

// The worlds as the removal digest names them.
enum DigestWorld : uint32_t { Digest_Terrain = 1, Digest_Detail = 2, Digest_Bird = 3 };

// The colour bytes of a voxel value; debris is opaque.
void ColourOf(uint32_t value, uint8_t out[4]) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = 255;
}

float Min(float a, float b) { return a < b ? a : b; }

// FNV-1a over 32-bit words.
struct Digest {
    uint32_t h = 2166136261u;
    void Add(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 16777619u;
        }
    }
    void Add(int32_t v) { Add(uint32_t(v)); }
    void Add(float f) {
        uint32_t bits;
        memcpy(&bits, &f, sizeof bits);
        Add(bits);
    }
    void Add(const Vector3D<float>& v) {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
};

}  // namespace

bool operator==(const GameResult& a, const GameResult& b) {
    return a.frames == b.frames && a.score == b.score && a.energy == b.energy && a.hits == b.hits &&
           a.died == b.died && a.game_over == b.game_over;
}

FlightRules::FlightRules(PlayerData& player_data, const LandscapeAssets& assets)
    : player(player_data), random(1) {
    for (float& t : timers) t = -1.0f;
    checksums.reserve(kChecksumRoom);
    land.jitter = &random;
    if (!land.Setup(assets)) return;
    bird.default_forced_mask = 0x01;
    bird.normal_scale = {0.25f, 0.25f, 0.25f};
    if (!bird.SetSize({kBirdSize, kBirdSize, 1}, {kBirdSize, kBirdSize, 1}, kDynamicVoxelLimit)) return;
    RemoveMethod<FlightRules> hill(this, &FlightRules::OnRemoveHillVoxel);
    RemoveMethod<FlightRules> detail(this, &FlightRules::OnRemoveDetailVoxel);
    RemoveMethod<FlightRules> bird_voxel(this, &FlightRules::OnRemovePlayerVoxel);
    land.terrain.SetRemoveVoxelClosure(&hill);
    land.detail.SetRemoveVoxelClosure(&detail);
    bird.SetRemoveVoxelClosure(&bird_voxel);
    blast = {&land.terrain, &land.detail, &random};
    ready = true;
}

bool FlightRules::Alive() const { return player.energy > 0.0f; }

void FlightRules::SetNextGame(int difficulty, int q, uint32_t seed) {
    next_difficulty = difficulty;
    next_quality = q;
    next_seed = seed;
}

void FlightRules::ApplyQuality(int q) {
    quality = ClampQuality(q);
    background_light = GetQualityLevel(quality).background_light;
    land.quality = quality;
}

void FlightRules::SetWaiting(bool w) {
    waiting = w;
    effects->Waiting(w);
}

// ---------------------------------------------------------------------------
// A new game

void FlightRules::NewGame() {
    // Every game has a seed of its own: what it needs of randomness (colour
    // jitter, debris, bomb blasts) is drawn from it, so a game can be
    // replayed from its seed and inputs.
    uint32_t seed = next_seed;
    if (seed == 0 && seed_source) seed = seed_source->Rand();
    if (seed == 0) seed = 1;  // 0 would ask the generator for a random start
    next_seed = 0;
    game_seed = seed;
    random.Seed(seed);

    shake = {0.0f, 0.0f, 0.0f};
    ApplyQuality(next_quality);
    zoom = 10.0f;
    pull_back = 30.0f;
    KW::VoxelWorld* worlds[] = {&land.terrain, &land.detail, &bird};
    for (KW::VoxelWorld* world : worlds) world->removal_callback_enabled = false;
    for (float& t : timers) t = -1.0f;
    bird.Clear();
    bird.Blit(*land.Model(Model_Bird1), {0, 0, 0}, {0, 0, 0});
    bird_x = 80.0f;
    bird_y = kBirdStartY;
    bird_z = 52.25f;
    vertical_speed = gravity = smoothed_speed = accumulator = 0.0f;
    flap_held = false;
    player.NewGame();
    death_time = total_time = scroll = 0.0f;
    camera_height = kLowestCamera;
    camera_depth = 0.0f;
    // Clears terrain and detail and makes the first sections.
    land.NewGame(ClampDifficulty(next_difficulty), quality);
    for (KW::VoxelWorld* world : worlds) world->removal_callback_enabled = true;

    frame = 0;
    sections_scrolled = 0;
    hits = 0;
    removals = 0;
    removal_digest = 0;
    checksums.clear();
    died_frame = game_over_frame = -1;
    finish_after_frame = false;
    game_running = true;
    waiting = true;
    effects->NewGame(player);
    if (recorder) recorder->BeginGame(land.difficulty, quality, game_seed);
}

GameResult FlightRules::Result() const {
    return {frame, player.score, player.energy, hits, died_frame, game_over_frame};
}

void FlightRules::FinishGame() {
    if (!game_running) return;
    game_running = false;
    if (recorder) recorder->EndGame(Result(), checksums);
}

// ---------------------------------------------------------------------------
// The frame

void FlightRules::Step(FlightInput in) {
    const float dt = in.dt;
    const bool flap = in.flags & Input_Flap;
    if (in.flags & Input_Woken) SetWaiting(true);

    effects->ShowStatus(player);
    player.CheckAchievementsPerFrame();
    if (player.new_game_requested) {
        FinishGame();
        NewGame();
    }

    for (float& t : timers) t -= dt;

    bool dialog = (in.flags & Input_Dialog) != 0;
    if (in.flags & Input_PauseClick) {
        SetWaiting(true);
        // The pause menu opens over the flight in this very frame.
        if (effects->PauseClicked()) dialog = true;
    }

    total_time += dt;
    const bool alive = Alive();
    const float e = alive ? 0.0f : 0.3f * death_time;
    zoom += 2.0f * dt * (10.0f * Min(1.0f, player.size - 1.0f + e) - zoom);
    pull_back += 2.0f * dt * ((alive ? 0.0f : Min(30.0f, 3.0f * death_time)) - pull_back);

    // A dialog freezes the flight; only the debris keeps moving.
    bool stop = false;
    if (dialog) {
        in.flags |= Input_Dialog;
        if (!waiting) UpdateVoxels(kDebrisSpeed * dt);
        // The options dialog may change the quality, which changes how the
        // next sections are made: the frame says what it left.
        ApplyQuality(in.quality);
        stop = true;
    } else if (in.flags & Input_PostClick) {
        // There is no social network to post to here; the click still
        // pauses the flight like the pause button.
        effects->PostClicked();
        SetWaiting(true);
        stop = true;
    } else if (waiting) {
        // The tap that starts (or continues) the flight; a tap on the pause
        // button is not one.
        if (!flap || (in.flags & Input_PauseDown)) stop = true;
        else SetWaiting(false);
    }
    if (!stop) Fly(flap, dt);

    if (recorder && game_running) recorder->AddFrame(in);
    frame += 1;
    if (game_running && frame % kChecksumInterval == 0) checksums.push_back(StateChecksum());
    if (finish_after_frame) {
        finish_after_frame = false;
        FinishGame();
    }
}

bool FlightRules::Fly(bool flap, float dt) {
    if (timers[Timer_Explode] > 0.0f) {
        float amount = 0.5f * timers[Timer_Explode];
        shake.x = (0.5f - RandomUniform(random)) * amount;
        shake.y = (0.5f - RandomUniform(random)) * amount;
        shake.z = (0.5f - RandomUniform(random)) * amount;
    } else {
        shake = {0.0f, 0.0f, 0.0f};
    }
    effects->AgeTexts(dt);

    const bool alive = Alive();
    if (alive) {
        Physics(flap, dt);
    } else {
        if (died_frame < 0) {
            if (!(timers[Timer_Die] > 0.0f)) {
                effects->PlaySound(Sound_Die);
                timers[Timer_Die] = kDieCooldown;
            }
            died_frame = int32_t(frame);
            if (observer) observer->OnDied();
            // The bird bursts into its voxels (OnRemovePlayerVoxel).
            bird.DestroyAllVoxels();
        }
        if (death_time > kGameOverDelay) {
            if (game_over_frame < 0) {
                game_over_frame = int32_t(frame);
                if (observer) observer->OnGameOver();
                // The game ends with this frame.
                finish_after_frame = true;
            }
            effects->GameOver();
            return false;
        }
        death_time += dt;
        gravity = kGravity;
        accumulator += kPhysicsRate * dt;
        while (accumulator >= kStep) accumulator -= kStep;
    }

    effects->AnnounceAchievements();

    float f = 1.0f;
    if (alive) {
        player.Update(dt);
        smoothed_speed += 10.0f * dt * (vertical_speed - smoothed_speed);
        f = 1.0f + 0.7f * (player.size - 1.0f);
        scroll += kScrollSpeed * dt * f;
        effects->FollowMushroom(player.mushroom_timer, player.size);
    }

    camera_height += 5.0f * dt * (0.2f * bird_y - 10.0f - camera_height);
    if (camera_height < kLowestCamera) camera_height = kLowestCamera;

    if (scroll >= kSectionLength) {
        scroll -= kSectionLength;
        land.ScrollOneSection();
        sections_scrolled += 1;
        effects->ScrollTexts(kTextScroll);
    }

    if (alive) {
        const float size = player.size;
        hole = {0.25f * bird_x + scroll + 5.75f, 0.25f * bird_y + camera_height + 1.375f, 8.0f};
        land.terrain.MakeHole({int(hole.x), int(hole.y), 8}, int(2.0f * size + 0.5f), true, Removal_Bird);
        land.detail.MakeHole({int(4.0f * hole.x), int(4.0f * hole.y), 15}, int(8.0f * size + 0.5f), true,
                             Removal_Bird);
        effects->MoveBackdrop(f * dt * 0.06f);
    }

    UpdateVoxels(kDebrisSpeed * dt);
    return true;
}

void FlightRules::Physics(bool flap, float dt) {
    death_time = 0.0f;
    gravity = kGravity;
    accumulator += kPhysicsRate * dt;
    while (accumulator >= kStep) {
        accumulator -= kStep;
        // One impulse per press, on the first step after it.
        if (flap) {
            if (!flap_held) {
                wing = kWingAtFlap;
                if (!(timers[Timer_Flap] > 0.0f)) effects->PlaySound(Sound_Flap);
                flap_held = true;
                vertical_speed += kFlapImpulse;
            }
        } else {
            flap_held = false;
        }
        vertical_speed += gravity * kStep;
        bird_y += vertical_speed * kStep;
    }
    if (bird_y < kFloor) {
        bird_y = kFloor;
        vertical_speed = 0.0f;
    } else if (bird_y > kCeiling) {
        // At the ceiling the flap must be released before it lifts again.
        bird_y = kCeiling;
        flap_held = true;
    }
}

void FlightRules::UpdateVoxels(float dt) {
    for (KW::VoxelWorld* world : {&land.terrain, &land.detail, &bird}) world->Update(dt);
}

// ---------------------------------------------------------------------------
// The state checksum

uint32_t FlightRules::StateChecksum() const {
    Digest d;
    d.Add(frame);
    for (float v : {bird_y, vertical_speed, gravity, smoothed_speed, accumulator, wing, scroll, camera_height,
                    total_time, death_time, zoom, pull_back})
        d.Add(v);
    d.Add(hole);
    d.Add(shake);
    for (float t : timers) d.Add(t);
    d.Add(uint32_t(flap_held) | uint32_t(waiting) << 1 | uint32_t(quality) << 2);
    d.Add(sections_scrolled);
    d.Add(hits);
    d.Add(removals);
    d.Add(removal_digest);
    for (uint32_t v : {player.score, player.coins, player.mushrooms, player.flowers, player.checkpoints,
                       player.checkpoints_since_coin, player.checkpoints_since_flower, player.coin_chain,
                       uint32_t(player.last_coin_label), player.mushroom_eaten, player.mushroom_extensions})
        d.Add(v);
    for (float v : {player.energy, player.mushroom_timer, player.size, player.chain_timer, player.play_time})
        d.Add(v);
    // Where the generator stands: a game that drew once more or less differs
    // from here on.
    KW::RandomMT next = random;
    d.Add(next.Rand());
    for (const KW::VoxelWorld* world : {&land.terrain, &land.detail, &bird}) {
        d.Add(world->DynamicVoxelCount());
        for (uint32_t i = 0; i < world->DynamicVoxelCount(); ++i) {
            const KW::DynamicVoxel* v = world->GetDynamicVoxel(i);
            d.Add(v->position);
            d.Add(v->angle);
            d.Add(v->lifetime);
        }
    }
    return d.h;
}

void FlightRules::NoteRemoval(uint32_t world, const Vector3D<float>& p, uint32_t value, KW::RemovalCause cause) {
    Digest d;
    d.h = removal_digest;
    d.Add(world);
    d.Add(p);
    d.Add(value);
    d.Add(cause);
    removal_digest = d.h;
}

// ---------------------------------------------------------------------------
// Terrain heights

unsigned FlightRules::GetTerrainMaxHeightAt(Vector3D<unsigned> p) const {
    const unsigned top = land.terrain.WorldSize().y;
    for (unsigned y = top; y-- > 0;) {
        p.y = y;
        if (KW::VoxelIdOf(land.terrain.Get(p))) return y;
    }
    return 0;
}

unsigned FlightRules::GetTerrainMinHeightAt(Vector3D<unsigned> p) const {
    const unsigned top = land.terrain.WorldSize().y;
    unsigned y = 1;
    for (; y < top; ++y) {
        p.y = y;
        if (KW::VoxelIdOf(land.terrain.Get(p)) == 0) break;
    }
    return y - 1;
}

// ---------------------------------------------------------------------------
// Removal callbacks

Vector3D<float> FlightRules::WorldPosition(KW::VoxelChunk* chunk, const Vector3D<unsigned>& local) const {
    const Vector3D<unsigned>& o = chunk->WorldOrigin();
    return {float(o.x + local.x), float(o.y + local.y), float(o.z + local.z)};
}

bool FlightRules::OnRemoveHillVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const Vector3D<unsigned>& local,
                                    KW::RemovalCause cause) {
    const Vector3D<float> p = WorldPosition(chunk, local);
    NoteRemoval(Digest_Terrain, p, cell.value, cause);
    removals += 1;
    // A bomb's blast neither hurts nor collects.
    const bool blast = cause == Removal_Blast;
    if (!blast && !(timers[Timer_Bump] > 0.0f)) {
        timers[Timer_Bump] = kBumpCooldown;
        effects->PlaySound(Sound_Bump);
        player.HillCollision();
        hits += 1;
        if (observer) observer->OnHit(player.energy);
    }
    // The bottom layer is the ground itself.
    if (chunk->WorldOrigin().y + local.y == 0) return false;

    // A blast makes a lot of debris: half of it is enough.
    if (blast && (removals & 1u) == 0) return true;
    const float life = blast ? 0.3f : 0.2f + 0.3f * RandomUniform(random);
    uint8_t colour[4];
    ColourOf(cell.value, colour);
    // Often two small cubes, else one of the voxel's size.
    const bool two = (random.Rand() & 15u) < 9;
    const float offsets[2] = {0.25f, -0.25f};
    for (unsigned i = 0; i < (two ? 2u : 1u); ++i) {
        const float o = two ? offsets[i] : 0.0f;
        land.terrain.AddDynamicVoxel(debris.Chunk(random, {p.x + o + 0.5f, p.y + o + 0.5f, p.z + o + 0.5f}, colour,
                                                  two ? 0.25f : 0.5f, life, 40.0f, 20.0f));
    }
    return true;
}

bool FlightRules::OnRemoveDetailVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const Vector3D<unsigned>& local,
                                      KW::RemovalCause cause) {
    const uint8_t id = KW::VoxelIdOf(cell.value);
    const uint8_t kind = id & 0xF0;
    const Vector3D<float> p = WorldPosition(chunk, local);
    NoteRemoval(Digest_Detail, p, cell.value, cause);
    // A bomb's blast takes decorations and grass, never pickups or flags.
    if (cause == Removal_Blast) return kind >= Id_Decoration;

    removals += 1;
    const Pickup& pickup = PickupFor(kind);
    TakePickup(pickup, id, p);
    uint8_t colour[4];
    ColourOf(cell.value, colour);
    switch (pickup.debris) {
        case PickupDebris_None:
            return true;
        case PickupDebris_Bomb: {
            float life = 0.8f + 0.3f * RandomUniform(random);
            life *= (random.Rand() & 1u) ? 1.25f : 0.5f;
            land.detail.AddDynamicVoxel(
                debris.BombFragment(random, {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f}, colour, life, &blast));
            return true;
        }
        case PickupDebris_Chunk:
            break;
    }
    // Every second voxel knocked out flies off.
    if ((removals & 1u) == 0) return true;
    const float life = 0.2f + 0.3f * RandomUniform(random);
    land.detail.AddDynamicVoxel(
        debris.Chunk(random, {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f}, colour, 0.5f, life, 2.0f, 200.0f));
    return true;
}

void FlightRules::TakePickup(const Pickup& pickup, uint8_t id, const Vector3D<float>& p) {
    if (!pickup.take) return;
    const bool open = pickup.timer == Timer_Count || !(timers[pickup.timer] > 0.0f);
    const PickupHit hit{id, open, land.SectionNumberAt(unsigned(p.x))};
    if (!pickup.take(player, hit)) return;
    if (pickup.has_sound && open) {
        timers[pickup.timer] = pickup.cooldown;
        effects->PlaySound(pickup.sound);
    }
    if (observer && pickup.event) observer->OnPickup(pickup.event);
    for (const PickupNumber& number : pickup.numbers) {
        if (!number.value || player.*number.value < number.from) continue;
        effects->ShowNumber(number.how, player.*number.value, {p.x, p.y + number.how.rise, p.z});
    }
}

bool FlightRules::OnRemovePlayerVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const Vector3D<unsigned>& local,
                                      KW::RemovalCause cause) {
    const Vector3D<float> p = WorldPosition(chunk, local);
    NoteRemoval(Digest_Bird, p, cell.value, cause);
    uint8_t colour[4];
    ColourOf(cell.value, colour);
    bird.AddDynamicVoxel(debris.BirdFragment(random, p, colour));
    return true;
}

}  // namespace Pipwhirl
