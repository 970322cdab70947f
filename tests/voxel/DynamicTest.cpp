// SPDX-License-Identifier: GPL-3.0-or-later
// Dynamic voxels: the bounded list and its eviction, the update pass with
// lifetimes and voxels spawned during it, the shared buffers and the cube
// vertices they are drawn from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "voxel/VoxelTestUtil.h"

using namespace KW;

namespace {

int Tag(const VoxelWorld& space, uint32_t i) { return static_cast<CountedVoxel*>(space.GetDynamicVoxel(i))->tag; }

// Counts its updates and can change its own lifetime while updating.
struct ProbeVoxel : CountedVoxel {
    int updates = 0;
    int* counter = nullptr;  // outlives the voxel
    float setLifetime = NAN;
    float sawFactor = 0;
    using CountedVoxel::CountedVoxel;
    void Update() override {
        ++updates;
        if (counter) ++*counter;
        sawFactor = anim_factor;
        if (!std::isnan(setLifetime)) lifetime = setLifetime;
    }
};

// Cuts a hole where it flies, like a bomb fragment; the world's removal
// callback turns every removed voxel into new debris.
struct BlastVoxel : ProbeVoxel {
    VoxelWorld* space = nullptr;
    using ProbeVoxel::ProbeVoxel;
    void Update() override {
        ProbeVoxel::Update();
        space->MakeHole({4, 4, 4}, 1, false);
    }
};

struct DebrisSpawner {
    VoxelWorld* space;
    int spawned = 0;
    bool OnRemove(VoxelChunk*, const Voxel&, const Vector3D<unsigned>&, RemovalCause) {
        space->AddDynamicVoxel(new CountedVoxel(1000 + spawned++, 5.0f));
        return true;
    }
};

}  // namespace

TEST(DynamicVoxels, FullListEvictsTheMiddleVoxel) {
    {
        VoxelWorld space;
        ASSERT_TRUE(space.SetSize(V(16, 16, 16), V(16, 16, 16), 512));
        for (int i = 0; i < 512; ++i) space.AddDynamicVoxel(new CountedVoxel(i));
        ASSERT_EQ(space.DynamicVoxelCount(), 512u);
        space.AddDynamicVoxel(new CountedVoxel(512));
        EXPECT_EQ(space.DynamicVoxelCount(), 512u);
        EXPECT_EQ(CountedVoxel::alive, 512);
        EXPECT_EQ(Tag(space, 255), 255);
        EXPECT_EQ(Tag(space, 256), 257);  // 256 was deleted, the rest moved down
        EXPECT_EQ(Tag(space, 510), 511);
        EXPECT_EQ(Tag(space, 511), 512);
        space.AddDynamicVoxel(nullptr);
        EXPECT_EQ(space.DynamicVoxelCount(), 512u);
    }
    EXPECT_EQ(CountedVoxel::alive, 0);
}

TEST(DynamicVoxels, VoxelsWithoutRoomAreDeleted) {
    VoxelWorld unsized;
    unsized.AddDynamicVoxel(new CountedVoxel);
    EXPECT_EQ(unsized.DynamicVoxelCount(), 0u);
    EXPECT_EQ(CountedVoxel::alive, 0);

    VoxelWorld none;
    ASSERT_TRUE(none.SetSize(V(8, 8, 8), V(8, 8, 8), 0));
    for (int i = 0; i < 3; ++i) none.AddDynamicVoxel(new CountedVoxel);
    EXPECT_EQ(none.DynamicVoxelCount(), 0u);
    EXPECT_EQ(CountedVoxel::alive, 0);
    none.Update(0.1f);
    none.RenderDynamicVoxels({0, 0, 0}, true, true);
    EXPECT_EQ(none.DynamicTrianglesDrawn(), 0u);

    VoxelWorld one;
    ASSERT_TRUE(one.SetSize(V(8, 8, 8), V(8, 8, 8), 1));
    one.AddDynamicVoxel(new CountedVoxel(1));
    one.AddDynamicVoxel(new CountedVoxel(2));
    EXPECT_EQ(one.DynamicVoxelCount(), 1u);
    EXPECT_EQ(Tag(one, 0), 2);
    EXPECT_EQ(CountedVoxel::alive, 1);
}

TEST(DynamicVoxels, LimitStaysWithinSixteenBitIndices) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(8, 8, 8), V(8, 8, 8), 100000));
    EXPECT_EQ(space.DynamicVoxelLimit(), kMaxDynamicVoxels);
    const uint16_t* ix = space.DynamicIndices();
    uint16_t highest = 0;
    for (uint32_t i = 0; i < kMaxDynamicVoxels * 36; ++i) highest = std::max(highest, ix[i]);
    EXPECT_EQ(highest, 65535);
    // Each slot repeats the cube's table, 8 vertices further on.
    const uint16_t table[36] = {2, 3, 0, 1, 2, 0, 4, 0, 3, 7, 4, 3, 2, 1, 5, 6, 2, 5,
                                1, 0, 4, 5, 1, 4, 7, 3, 2, 6, 7, 2, 4, 7, 6, 5, 4, 6};
    for (int k = 0; k < 36; ++k) {
        EXPECT_EQ(ix[k], table[k]);
        EXPECT_EQ(ix[36 * 5 + k], table[k] + 40);
    }
    for (uint32_t i = 0; i < kMaxDynamicVoxels + 10; ++i) space.AddDynamicVoxel(new CountedVoxel);
    EXPECT_EQ(space.DynamicVoxelCount(), kMaxDynamicVoxels);
    space.BuildDynamicVertices();
}

TEST(DynamicVoxels, UpdateSpendsLifetimeAndDeletesTheExpired) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(8, 8, 8), V(8, 8, 8), 16));
    auto* a = new ProbeVoxel(0, 0.25f);  // reaches exactly 0: goes this update
    auto* b = new ProbeVoxel(1, 0.5f);
    auto* c = new ProbeVoxel(2, 0.1f);
    auto* d = new ProbeVoxel(3, 1.0f);
    auto* e = new ProbeVoxel(4, 0.1f);
    e->setLifetime = 3.0f;  // its own Update may keep it alive
    auto* f = new ProbeVoxel(5, 9.0f);
    f->setLifetime = 0.0f;
    for (ProbeVoxel* v : {a, b, c, d, e, f}) space.AddDynamicVoxel(v);

    space.Update(0.25f);
    EXPECT_EQ(DynamicVoxel::anim_factor, 0.25f);
    // a goes and the last voxel (f) takes its place and is visited there;
    // f goes and e takes the place; later c goes and d takes its place.
    ASSERT_EQ(space.DynamicVoxelCount(), 3u);
    EXPECT_EQ(CountedVoxel::alive, 3);
    std::vector<int> tags;
    for (uint32_t i = 0; i < 3; ++i) tags.push_back(Tag(space, i));
    EXPECT_EQ(tags, (std::vector<int>{4, 1, 3}));
    for (ProbeVoxel* v : {b, d, e}) {
        EXPECT_EQ(v->updates, 1);
        EXPECT_EQ(v->sawFactor, 0.25f);
    }
    EXPECT_FLOAT_EQ(b->lifetime, 0.25f);
    EXPECT_FLOAT_EQ(e->lifetime, 3.0f);
}

TEST(DynamicVoxels, VoxelsSpawnedDuringUpdateJoinAfterThePass) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(8, 8, 8), V(8, 8, 8), 8));
    for (unsigned z = 0; z < 8; ++z)
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned x = 0; x < 8; ++x) space.Set(0xFF000001, V(x, y, z));
    DebrisSpawner spawner{&space};
    ClosureDispMethod_4R<DebrisSpawner, VoxelChunk*, const Voxel&, const Vector3D<unsigned>&, RemovalCause, bool> cb(
        &spawner, &DebrisSpawner::OnRemove);
    space.SetRemoveVoxelClosure(&cb);
    space.removal_callback_enabled = true;

    int updates[8] = {};
    for (int i = 0; i < 8; ++i) {
        ProbeVoxel* v = i < 7 ? new ProbeVoxel(i, 5.0f) : new BlastVoxel(i, 5.0f);
        if (i == 7) static_cast<BlastVoxel*>(v)->space = &space;
        v->counter = &updates[i];
        space.AddDynamicVoxel(v);
    }
    ASSERT_EQ(space.DynamicVoxelCount(), 8u);

    space.Update(0.5f);
    EXPECT_EQ(spawner.spawned, 27);
    // Every voxel of the list was updated exactly once, none evicted midway.
    for (int n : updates) EXPECT_EQ(n, 1);
    // The 27 newcomers then came in under the usual rule: each evicted the
    // voxel at index 4, so the first four old voxels and the last four
    // newcomers are what is left, none leaked.
    ASSERT_EQ(space.DynamicVoxelCount(), 8u);
    EXPECT_EQ(CountedVoxel::alive, 8);
    std::vector<int> tags;
    for (uint32_t i = 0; i < 8; ++i) tags.push_back(Tag(space, i));
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3, 1023, 1024, 1025, 1026}));
    // Newcomers spent none of their lifetime in the pass that made them.
    EXPECT_FLOAT_EQ(space.GetDynamicVoxel(7)->lifetime, 5.0f);
}

TEST(DynamicVoxels, TriangleCounterFollowsWhatWasDrawn) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(8, 8, 8), V(8, 8, 8), 8));
    for (int i = 0; i < 3; ++i) space.AddDynamicVoxel(new CountedVoxel(i, 0.5f));
    space.RenderDynamicVoxels({0, 0, 0}, true, true);
    EXPECT_EQ(space.DynamicTrianglesDrawn(), 36u);
    space.Update(1.0f);
    ASSERT_EQ(space.DynamicVoxelCount(), 0u);
    space.Render({0, 0, 0}, V(64, 64, 64), 0, true);
    EXPECT_EQ(space.DynamicTrianglesDrawn(), 0u);
}

TEST(DynamicVoxels, CubeCornersRotateAboutTheAxisAndCarryFaceNormals) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(8, 8, 8), V(8, 8, 8), 4));
    space.normal_scale = {0.25f, 0.5f, 2.0f};
    auto* z90 = new CountedVoxel;
    z90->position = {10, 20, 30};
    z90->rotation_axis = {0, 0, 1};
    z90->angle = 90;
    z90->half_size = 0.5f;
    const uint8_t colour[4] = {10, 20, 30, 40};
    memcpy(z90->colour, colour, 4);
    auto* x90 = new CountedVoxel;
    x90->rotation_axis = {1, 0, 0};
    x90->angle = 90;
    x90->half_size = 1.0f;
    auto* still = new CountedVoxel;
    still->half_size = 2.0f;
    space.AddDynamicVoxel(z90);
    space.AddDynamicVoxel(x90);
    space.AddDynamicVoxel(still);
    space.BuildDynamicVertices();
    const DynamicVoxelVertex* v = space.DynamicVertices();

    auto expectXYZ = [](const float* got, float x, float y, float z) {
        EXPECT_NEAR(got[0], x, 1e-5f);
        EXPECT_NEAR(got[1], y, 1e-5f);
        EXPECT_NEAR(got[2], z, 1e-5f);
    };
    // A quarter turn about +z is counter-clockwise seen from the viewer:
    // the front-left-bottom corner (-h, -h, h) moves to (h, -h, h).
    {
        SCOPED_TRACE("z axis");
        expectXYZ(v[0].position, 10.5f, 19.5f, 30.5f);
        expectXYZ(v[2].position, 9.5f, 20.5f, 30.5f);
        expectXYZ(v[6].position, 9.5f, 20.5f, 29.5f);  // corner 6 = -corner 0
        expectXYZ(v[4].position, 10.5f, 19.5f, 29.5f);  // corner 4 = -corner 2
        expectXYZ(v[0].normal, 0, 0, 2.0f);        // front: third column, scale z
        expectXYZ(v[6].normal, 0, 0, -2.0f);
        expectXYZ(v[2].normal, -0.5f, 0, 0);       // top: the y axis turned to -x, scale y
        expectXYZ(v[4].normal, 0.5f, 0, 0);
        expectXYZ(v[5].normal, 0, 0.25f, 0);       // right: the x axis turned to +y, scale x
        expectXYZ(v[3].normal, 0, -0.25f, 0);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(memcmp(v[k].colour, colour, 4), 0);
    }
    // A quarter turn about +x takes +y to +z: corner 2 (h, h, h) goes to
    // (h, -h, h).
    {
        SCOPED_TRACE("x axis");
        const DynamicVoxelVertex* w = v + 8;
        expectXYZ(w[2].position, 1, -1, 1);
        expectXYZ(w[2].normal, 0, 0, 0.5f);
        expectXYZ(w[0].normal, 0, -2.0f, 0);
    }
    {
        SCOPED_TRACE("unrotated");
        const DynamicVoxelVertex* u = v + 16;
        const float corners[8][3] = {{-2, -2, 2}, {2, -2, 2}, {2, 2, 2}, {-2, 2, 2},
                                     {-2, -2, -2}, {2, -2, -2}, {2, 2, -2}, {-2, 2, -2}};
        for (int k = 0; k < 8; ++k) expectXYZ(u[k].position, corners[k][0], corners[k][1], corners[k][2]);
    }
}
