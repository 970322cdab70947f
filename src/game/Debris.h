// SPDX-License-Identifier: GPL-3.0-or-later
// The flight's debris: the flying cubes of knocked-out terrain and pickups,
// of the burst bird, of blasting bomb fragments and of title letters.
//
// Thousands of them are made per second, so none of them touches the heap:
// every class takes its objects from a fixed ring pool of its own, made once
// and never released. A new object takes the next slot of the ring, and
// deleting one gives nothing back; the pools are sized so that a slot comes
// round again only long after its voxel expired (a world keeps at most 512
// dynamic voxels, the bird has at most 256).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/Vector.h"
#include "voxel/VoxelWorld.h"

namespace Pipwhirl {

// u: a float in [0, 1) from the shared generator.
float SharedUniform();
// A random unit axis: each component 0.5 - u, normalised.
KW::Vector3D<float> RandomUnitAxis();

// Terrain and pickup debris: spins, rises and falls as it spins.
class TerrainDebris : public KW::DynamicVoxel {
public:
    static constexpr uint32_t kPoolSize = 8192;
    void Update() override;
    static void* operator new(size_t size);
    static void operator delete(void*) {}

    float spin = 0.0f;  // degrees per time unit
    float vertical_speed = 0.0f;
    float depth_speed = 0.0f;
};

// A fragment of the burst bird: flies out and speeds up as it ages.
class BirdDieVoxel : public KW::DynamicVoxel {
public:
    static constexpr uint32_t kPoolSize = 256;
    void Update() override;
    static void* operator new(size_t size);
    static void operator delete(void*) {}

    KW::Vector3D<float> velocity{0.0f, 0.0f, 0.0f};
    float age = 0.0f;
};

// The worlds a bomb fragment blasts through.
struct FlightWorlds {
    KW::VoxelWorld* terrain = nullptr;
    KW::VoxelWorld* detail = nullptr;
};

// A fragment of a bomb: flies like a bird fragment and cuts holes into both
// worlds wherever it passes.
class BombVoxel : public KW::DynamicVoxel {
public:
    static constexpr uint32_t kPoolSize = 512;
    // A fragment leaving the bomb at `position` in a random direction of the
    // x-y plane.
    static BombVoxel* Launch(const KW::Vector3D<float>& position, const uint8_t colour[4], float lifetime);
    void Update() override;
    static void* operator new(size_t size);
    static void operator delete(void*) {}

    KW::Vector3D<float> velocity{0.0f, 0.0f, 0.0f};
    float age = 0.0f;

    // Set by the flight when a bomb is picked up, cleared when it leaves;
    // while null, fragments only fly.
    static const FlightWorlds* worlds;
};

// A fragment of a title letter.
class TextDynamicVoxel : public KW::DynamicVoxel {
public:
    static constexpr uint32_t kPoolSize = 4096;
    void Update() override;
    static void* operator new(size_t size);
    static void operator delete(void*) {}

    float spin = 0.0f;
    float vertical_speed = 0.0f;
};

// Makes the flight's three pools before play starts, so the first hit of a
// game does not allocate them.
void TunePerformance();

}  // namespace Pipwhirl
