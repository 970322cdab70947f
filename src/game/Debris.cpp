// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Debris.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "foundation/RandomMT.h"
#include "game/Landscape.h"
#include "game/PlayerData.h"

namespace Pipwhirl {

namespace {

// The ring of one class: made with its first object (room for one slot more
// than the ring uses), never released. Pool sizes are powers of two, so the
// index wraps with a mask.
template <typename T>
void* NextSlot() {
    static_assert((T::kPoolSize & (T::kPoolSize - 1)) == 0, "pool sizes are powers of two");
    static T* dyn_voxels = nullptr;
    static int32_t dyn_voxel_idx = 0;
    if (!dyn_voxels) {
        dyn_voxels = static_cast<T*>(malloc(sizeof(T) * (T::kPoolSize + 1)));
        if (!dyn_voxels) throw std::bad_alloc();
        dyn_voxel_idx = -1;
    }
    dyn_voxel_idx = int32_t((uint32_t(dyn_voxel_idx) + 1) & (T::kPoolSize - 1));
    return &dyn_voxels[dyn_voxel_idx];
}

constexpr float kFragmentSpin = 2000.0f;
// The fall of spinning debris is tied to its spin.
constexpr float kFallPerSpin = 0.2f;
constexpr float kTextDepthSpeed = 20.0f;
constexpr float kBombSpeed = 150.0f;
constexpr int kTerrainBlast = 1;
constexpr int kDetailBlast = 5;

}  // namespace

float SharedUniform() { return RandomUniform(KW::BuiltInRandomGenerator); }

KW::Vector3D<float> RandomUnitAxis() {
    float x = 0.5f - SharedUniform(), y = 0.5f - SharedUniform(), z = 0.5f - SharedUniform();
    float length = std::sqrt(x * x + y * y + z * z);
    // All three rolls at exactly 0.5 leave no direction: any axis will do.
    if (!(length > 0.0f)) return {0.0f, 0.0f, 1.0f};
    return {x / length, y / length, z / length};
}

void* TerrainDebris::operator new(size_t) { return NextSlot<TerrainDebris>(); }
void* BirdDieVoxel::operator new(size_t) { return NextSlot<BirdDieVoxel>(); }
void* BombVoxel::operator new(size_t) { return NextSlot<BombVoxel>(); }
void* TextDynamicVoxel::operator new(size_t) { return NextSlot<TextDynamicVoxel>(); }

const FlightWorlds* BombVoxel::worlds = nullptr;

namespace {

// Debris that spins, rises and falls as it spins, and drifts in depth.
void SpinAndFall(KW::DynamicVoxel& v, float spin, float& vertical_speed, float depth_speed) {
    const float a = KW::DynamicVoxel::anim_factor;
    float d = spin * a;
    v.angle += d;
    v.position.y += vertical_speed * a;
    v.position.z += depth_speed * a;
    vertical_speed -= kFallPerSpin * d;
}

// A fragment flying out: it speeds up as it ages.
void FlyOut(KW::DynamicVoxel& v, const KW::Vector3D<float>& velocity, float& age) {
    const float a = KW::DynamicVoxel::anim_factor;
    float f = a * age;
    v.angle += kFragmentSpin * f;
    v.position.x += velocity.x * f;
    v.position.y += velocity.y * f;
    v.position.z += velocity.z * f;
    age += a;
}

}  // namespace

void TerrainDebris::Update() { SpinAndFall(*this, spin, vertical_speed, depth_speed); }

void TextDynamicVoxel::Update() { SpinAndFall(*this, spin, vertical_speed, kTextDepthSpeed); }

void BirdDieVoxel::Update() { FlyOut(*this, velocity, age); }

BombVoxel* BombVoxel::Launch(const KW::Vector3D<float>& at, const uint8_t rgba[4], float life) {
    BombVoxel* v = new BombVoxel();
    v->position = at;
    for (int i = 0; i < 4; ++i) v->colour[i] = rgba[i];
    v->half_size = 0.5f;
    v->lifetime = life;
    v->age = 0.5f;
    v->rotation_axis = RandomUnitAxis();
    float a = SharedUniform() * 6.2831855f;
    v->velocity = {kBombSpeed * std::cos(a), kBombSpeed * std::sin(a), 0.0f};
    return v;
}

void BombVoxel::Update() {
    FlyOut(*this, velocity, age);
    if (!worlds || !worlds->terrain || !worlds->detail) return;

    // The blast is the bomb's own: it neither hurts nor collects.
    PlayerData::ignore_obstacle_destruction = true;
    int b = int(KW::BuiltInRandomGenerator.Rand() & 7u);
    worlds->terrain->MakeHole({int(position.x / 4.0f), int(position.y / 4.0f), b}, kTerrainBlast, false);
    worlds->detail->MakeHole({int(position.x), int(position.y + 1.0f), (b - 4) * 4}, kDetailBlast, false);
    PlayerData::ignore_obstacle_destruction = false;
}

void TunePerformance() {
    delete new TerrainDebris();
    delete new BirdDieVoxel();
    delete new BombVoxel();
}

}  // namespace Pipwhirl
