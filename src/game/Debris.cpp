// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Debris.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "game/Landscape.h"

namespace Pipwhirl {

namespace {

constexpr float kFragmentSpin = 2000.0f;
// The fall of spinning debris is tied to its spin.
constexpr float kFallPerSpin = 0.2f;
constexpr float kTextDepthSpeed = 20.0f;
constexpr float kBombSpeed = 150.0f;
constexpr int kTerrainBlast = 1;
constexpr int kDetailBlast = 5;
// Bird fragments fly out from the bird's middle.
constexpr float kBirdMiddleX = 7.0f, kBirdMiddleY = 5.0f;
constexpr float kFragmentSpeed = 150.0f, kFragmentDepthSpeed = 300.0f, kFragmentScatter = 50.0f;

// Pool sizes are powers of two, so an index wraps with a mask.
template <typename T>
T* MakeRing() {
    static_assert((T::kPoolSize & (T::kPoolSize - 1)) == 0, "pool sizes are powers of two");
    T* slots = static_cast<T*>(malloc(sizeof(T) * T::kPoolSize));
    if (!slots) throw std::bad_alloc();
    return slots;
}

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

void CopyColour(uint8_t to[4], const uint8_t from[4]) {
    for (int i = 0; i < 4; ++i) to[i] = from[i];
}

}  // namespace

KW::Vector3D<float> RandomUnitAxis(KW::RandomMT& random) {
    float x = 0.5f - RandomUniform(random), y = 0.5f - RandomUniform(random), z = 0.5f - RandomUniform(random);
    float length = std::sqrt(x * x + y * y + z * z);
    // All three rolls at exactly 0.5 leave no direction: any axis will do.
    if (!(length > 0.0f)) return {0.0f, 0.0f, 1.0f};
    return {x / length, y / length, z / length};
}

void TerrainDebris::Update() { SpinAndFall(*this, spin, vertical_speed, depth_speed); }

void TextDynamicVoxel::Update() { SpinAndFall(*this, spin, vertical_speed, kTextDepthSpeed); }

void BirdDieVoxel::Update() { FlyOut(*this, velocity, age); }

void BombVoxel::Update() {
    FlyOut(*this, velocity, age);
    if (!target || !target->terrain || !target->detail || !target->random) return;
    int b = int(target->random->Rand() & 7u);
    target->terrain->MakeHole({int(position.x / 4.0f), int(position.y / 4.0f), b}, kTerrainBlast, false,
                              Removal_Blast);
    target->detail->MakeHole({int(position.x), int(position.y + 1.0f), (b - 4) * 4}, kDetailBlast, false,
                             Removal_Blast);
}

void* TextDynamicVoxel::operator new(size_t) {
    static TextDynamicVoxel* slots = MakeRing<TextDynamicVoxel>();
    static uint32_t next = 0;
    void* slot = &slots[next];
    next = (next + 1) & (kPoolSize - 1);
    return slot;
}

template <typename T>
void* DebrisPools::Ring<T>::Take() {
    void* slot = &slots[next];
    next = (next + 1) & (T::kPoolSize - 1);
    return slot;
}

DebrisPools::DebrisPools() {
    chunks.slots = MakeRing<TerrainDebris>();
    fragments.slots = MakeRing<BirdDieVoxel>();
    bombs.slots = MakeRing<BombVoxel>();
}

DebrisPools::~DebrisPools() {
    free(chunks.slots);
    free(fragments.slots);
    free(bombs.slots);
}

TerrainDebris* DebrisPools::Chunk(KW::RandomMT& random, const KW::Vector3D<float>& at, const uint8_t colour[4],
                                  float half_size, float lifetime, float rise, float depth_speed) {
    TerrainDebris* v = new (chunks.Take()) TerrainDebris();
    v->position = at;
    CopyColour(v->colour, colour);
    v->half_size = half_size;
    v->lifetime = lifetime;
    v->spin = 900.0f + 800.0f * RandomUniform(random);
    v->vertical_speed = rise + 0.8f * RandomUniform(random);
    v->depth_speed = depth_speed;
    v->rotation_axis = RandomUnitAxis(random);
    v->angle = 0.0f;
    return v;
}

BirdDieVoxel* DebrisPools::BirdFragment(KW::RandomMT& random, const KW::Vector3D<float>& voxel,
                                        const uint8_t colour[4]) {
    BirdDieVoxel* v = new (fragments.Take()) BirdDieVoxel();
    v->position = {voxel.x + 0.5f, voxel.y + 0.5f, voxel.z + 0.5f};
    CopyColour(v->colour, colour);
    v->half_size = 0.5f;
    v->lifetime = 2.2f + 0.3f * RandomUniform(random);
    v->age = 0.0f;
    v->rotation_axis = RandomUnitAxis(random);
    v->angle = 0.0f;
    // The voxel in the very middle has no direction and leaves by the
    // random part and its depth speed alone.
    const float a = voxel.x - kBirdMiddleX, b = voxel.y - kBirdMiddleY, z = voxel.z;
    const float d2 = a * a + b * b + z * z;
    const float n = d2 > 0.0f ? 1.0f / std::sqrt(d2) : 0.0f;
    v->velocity = {kFragmentSpeed * a * n + (0.5f - RandomUniform(random)) * kFragmentScatter,
                   kFragmentSpeed * b * n + (0.5f - RandomUniform(random)) * kFragmentScatter,
                   kFragmentDepthSpeed * (1.0f - a * n * b * n) + (0.5f - RandomUniform(random)) * kFragmentScatter};
    return v;
}

void TurnDirection(float u, float& c, float& s) {
    // Whole quarter turns q, and an angle x within pi/4 of the quarter's
    // middle.
    const float quarters = u * 4.0f;  // exact: a power of two
    int q = int(quarters);
    if (q > 3) q = 3;
    if (q < 0) q = 0;
    const float x = (quarters - float(q) - 0.5f) * 1.5707964f;
    // Taylor series to x^9 and x^8: within 4e-9 for |x| <= pi/4.
    const float x2 = x * x;
    const float sx = x * (1.0f - x2 / 6.0f * (1.0f - x2 / 20.0f * (1.0f - x2 / 42.0f * (1.0f - x2 / 72.0f))));
    const float cx = 1.0f - x2 / 2.0f * (1.0f - x2 / 12.0f * (1.0f - x2 / 30.0f * (1.0f - x2 / 56.0f)));
    // pi/4 + x, then q quarter turns on.
    const float half_root = 0.70710677f;
    float a = half_root * (cx - sx), b = half_root * (cx + sx);
    for (int i = 0; i < q; ++i) {
        const float t = a;
        a = -b;
        b = t;
    }
    c = a;
    s = b;
}

BombVoxel* DebrisPools::BombFragment(KW::RandomMT& random, const KW::Vector3D<float>& at, const uint8_t colour[4],
                                     float lifetime, const BlastTarget* target) {
    BombVoxel* v = new (bombs.Take()) BombVoxel();
    v->position = at;
    CopyColour(v->colour, colour);
    v->half_size = 0.5f;
    v->lifetime = lifetime;
    v->age = 0.5f;
    v->rotation_axis = RandomUnitAxis(random);
    float c, s;
    TurnDirection(RandomUniform(random), c, s);
    v->velocity = {kBombSpeed * c, kBombSpeed * s, 0.0f};
    v->target = target;
    return v;
}

}  // namespace Pipwhirl
