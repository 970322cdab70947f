// SPDX-License-Identifier: GPL-3.0-or-later
// The flight's debris: the flying cubes of knocked-out terrain and pickups,
// of the burst bird, of blasting bomb fragments and of title letters, and the
// factories that make them.
//
// Thousands of them are made per second, so none of them touches the heap:
// each flight owns a DebrisPools, a fixed ring of slots per kind made once,
// and a new piece takes the next slot of its ring; deleting one gives nothing
// back. The rings are sized so that a slot comes round again only long after
// its voxel expired (a world keeps at most 512 dynamic voxels, the bird has at
// most 256). Pools belong to a flight, not to the process, so flights on
// different threads (a server replaying games) never share a slot; every
// random number comes from the generator the flight hands in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/RandomMT.h"
#include "foundation/Vector.h"
#include "voxel/VoxelWorld.h"

namespace Pipwhirl {

// A random unit axis: each component 0.5 - u, normalised.
KW::Vector3D<float> RandomUnitAxis(KW::RandomMT& random);
// The cosine (c) and sine (s) of the turn by u (0 <= u < 1) of the full
// circle, made of + - * / only: the system's sinf and cosf may round
// differently on another CPU (they have FMA builds), and a game must play
// the same everywhere.
void TurnDirection(float u, float& c, float& s);

// Why the flight removes a voxel (the removal callbacks' cause).
enum FlightRemovalCause : KW::RemovalCause {
    Removal_Bird = KW::kRemovalCauseNone,  // the bird's hole, and everything else
    Removal_Blast = 1,                     // a bomb fragment's blast: it neither hurts nor collects
};

// Debris lives in a pool's slots: made only by the pools, released by
// nothing (the world's delete runs the destructor and stops there).
struct InPool {
    static void* operator new(size_t, void* slot) { return slot; }
    static void operator delete(void*) {}
    static void operator delete(void*, void*) {}
};

// Terrain and pickup debris: spins, rises and falls as it spins.
class TerrainDebris : public KW::DynamicVoxel, public InPool {
public:
    static constexpr uint32_t kPoolSize = 8192;
    void Update() override;

    float spin = 0.0f;  // degrees per time unit
    float vertical_speed = 0.0f;
    float depth_speed = 0.0f;
};

// A fragment of the burst bird: flies out and speeds up as it ages.
class BirdDieVoxel : public KW::DynamicVoxel, public InPool {
public:
    static constexpr uint32_t kPoolSize = 256;
    void Update() override;

    KW::Vector3D<float> velocity{0.0f, 0.0f, 0.0f};
    float age = 0.0f;
};

// What a bomb fragment blasts through, and the generator its blasts draw
// from: the flight's.
struct BlastTarget {
    KW::VoxelWorld* terrain = nullptr;
    KW::VoxelWorld* detail = nullptr;
    KW::RandomMT* random = nullptr;
};

// A fragment of a bomb: flies like a bird fragment and cuts holes into both
// worlds wherever it passes (cause Removal_Blast).
class BombVoxel : public KW::DynamicVoxel, public InPool {
public:
    static constexpr uint32_t kPoolSize = 512;
    void Update() override;

    KW::Vector3D<float> velocity{0.0f, 0.0f, 0.0f};
    float age = 0.0f;
    // Null: the fragment only flies.
    const BlastTarget* target = nullptr;
};

// A fragment of a title letter. The title makes these itself, one screen at
// a time, so they keep one ring for the program.
class TextDynamicVoxel : public KW::DynamicVoxel {
public:
    static constexpr uint32_t kPoolSize = 4096;
    void Update() override;
    static void* operator new(size_t size);
    static void operator delete(void*) {}

    float spin = 0.0f;
    float vertical_speed = 0.0f;
};

// The rings of one flight and the factories of its debris. Each factory
// draws its random numbers from the generator given, in a fixed order, so a
// game's debris (and the holes bomb fragments blast) replays exactly.
class DebrisPools {
public:
    DebrisPools();
    ~DebrisPools();
    DebrisPools(const DebrisPools&) = delete;
    DebrisPools& operator=(const DebrisPools&) = delete;

    // A spinning cube of a knocked-out voxel: spin 900 + 800u, vertical
    // speed rise + 0.8u, a random axis (drawn in that order), angle 0.
    TerrainDebris* Chunk(KW::RandomMT& random, const KW::Vector3D<float>& at, const uint8_t colour[4], float half_size,
                         float lifetime, float rise, float depth_speed);
    // A voxel of the burst bird, at its position in the bird's world: lifetime
    // 2.2 + 0.3u, a random axis, then a velocity out from the bird's middle
    // (7, 5) with a random part on each axis.
    BirdDieVoxel* BirdFragment(KW::RandomMT& random, const KW::Vector3D<float>& voxel, const uint8_t colour[4]);
    // A bomb fragment leaving `at` in a random direction of the x-y plane.
    BombVoxel* BombFragment(KW::RandomMT& random, const KW::Vector3D<float>& at, const uint8_t colour[4],
                            float lifetime, const BlastTarget* target);

private:
    template <typename T>
    struct Ring {
        T* slots = nullptr;
        uint32_t next = 0;
        void* Take();
    };
    Ring<TerrainDebris> chunks;
    Ring<BirdDieVoxel> fragments;
    Ring<BombVoxel> bombs;
};

}  // namespace Pipwhirl
