// SPDX-License-Identifier: GPL-3.0-or-later
// Voxel worlds: sizing, Set/Get, dirtiness across chunks, models, holes,
// clearing, scrolling, culling and the rebuild budget. No GL context here:
// Render still rebuilds and counts triangles, it only draws nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "voxel/VoxelModel.h"
#include "voxel/VoxelTestUtil.h"

using namespace KW;

namespace {

// Sets the top byte so the voxel counts as solid.
uint32_t Solid(uint32_t n) { return 0xFF000000u | n; }

void FillWorld(VoxelWorld& space, uint32_t value) {
    const Vector3D<unsigned> s = space.WorldSize();
    for (unsigned z = 0; z < s.z; ++z)
        for (unsigned y = 0; y < s.y; ++y)
            for (unsigned x = 0; x < s.x; ++x) space.Set(value, V(x, y, z));
}

// Asks for a copy of the whole world, since UINT_MAX is clamped to the world size, keeps only the
// solid count and frees the buffer.
uint32_t CountSolid(const VoxelWorld& space) {
    Vector3D<unsigned> s{UINT_MAX, UINT_MAX, UINT_MAX};
    uint32_t count = 0;
    delete[] space.GetVoxelColorCopy(s, count);
    return count;
}

}  // namespace

// Each world size rounds up to whole chunks: 20 wide in chunks of 16 makes 2 chunks and 32 cells.
TEST(VoxelSpace, SizesRoundUpToWholeChunks) {
    struct Case {
        Vector3D<unsigned> world, chunk;
        Vector3D<unsigned> counts, rounded;
    };
    const Case cases[] = {
        {V(80, 48, 8), V(16, 8, 8), V(5, 6, 1), V(80, 48, 8)},
        {V(20, 8, 8), V(16, 8, 8), V(2, 1, 1), V(32, 8, 8)},
        {V(320, 112, 16), V(16, 16, 16), V(20, 7, 1), V(320, 112, 16)},
        {V(1, 1, 1), V(16, 16, 16), V(1, 1, 1), V(16, 16, 16)},
    };
    for (const Case& k : cases) {
        VoxelWorld space;
        space.default_forced_mask = 0x01;
        ASSERT_TRUE(space.SetSize(k.world, k.chunk, 512));
        EXPECT_EQ(space.ChunkCounts(), k.counts);
        EXPECT_EQ(space.WorldSize(), k.rounded);
        EXPECT_EQ(space.ChunkCount(), k.counts.x * k.counts.y * k.counts.z);
        EXPECT_EQ(space.ChunksPerLayer(), k.counts.x * k.counts.y);
        EXPECT_EQ(space.VoxelsPerChunk(), k.chunk.x * k.chunk.y * k.chunk.z);
        // Grid order: x fastest, then y, then z.
        const VoxelChunk* last = space.GetChunk(space.ChunkCount() - 1);
        EXPECT_EQ(last->GridPosition(), V(k.counts.x - 1, k.counts.y - 1, k.counts.z - 1));
        if (space.ChunkCount() > 1) {
            EXPECT_EQ(space.GetChunk(1)->GridPosition(), V(1, 0, 0));
        }
        EXPECT_EQ(last->forced_mask, 0x01);
    }

    // Sizes the world cannot take leave it empty.
    const Vector3D<unsigned> bad[][2] = {
        {V(16, 16, 16), V(16, 16, 33)},  // 8448 voxels a chunk: past 16-bit indices
        {V(16, 16, 16), V(0, 16, 16)},
        {V(0, 16, 16), V(16, 16, 16)},
        {V(0xFFFFFFFFu, 1, 1), V(16, 1, 1)},  // rounding up passes 32 bits
        {V(0xFFFFFFFFu, 0xFFFFFFFFu, 1), V(1, 1, 1)},
    };
    // Each bad size comes after a good one, so the refusal has to empty the world. Set, MakeHole
    // and Render on the empty world must then do nothing harmful.
    for (const auto& b : bad) {
        VoxelWorld space;
        ASSERT_TRUE(space.SetSize(V(32, 32, 32), V(16, 16, 16), 4));
        EXPECT_FALSE(space.SetSize(b[0], b[1], 4));
        EXPECT_EQ(space.ChunkCount(), 0u);
        EXPECT_EQ(space.WorldSize(), V(0, 0, 0));
        EXPECT_EQ(space.Get(V(0, 0, 0)), 0u);
        space.Set(Solid(1), V(0, 0, 0));
        space.MakeHole({0, 0, 0}, 3, true);
        space.Render({0, 0, 0}, V(64, 64, 64), 0, true);
    }
}

TEST(VoxelSpace, SetAndGetStayInsideTheWorld) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(40, 16, 8), V(16, 8, 8), 0));  // rounded to 48 wide
    space.Set(Solid(1), V(47, 15, 7));
    EXPECT_EQ(space.Get(V(47, 15, 7)), Solid(1));
    // Out-of-range writes are ignored, so each position still reads 0 and CountSolid stays 1.
    for (auto p : {V(48, 0, 0), V(0, 16, 0), V(0, 0, 8), V(UINT_MAX, 0, 0)}) {
        space.Set(Solid(2), p);
        EXPECT_EQ(space.Get(p), 0u);
    }
    EXPECT_EQ(CountSolid(space), 1u);
    Vector3D<unsigned> local;
    // The chunk grid is 3x2x1, so (47,15,7) lies in chunk (2,1,0), index 2 + 1*3 = 5, at local
    // (15,7,7).
    EXPECT_EQ(space.GetChunkIndexForPosition(V(47, 15, 7), local), 5u);
    EXPECT_EQ(local, V(15, 7, 7));
    EXPECT_EQ(space.GetChunkIndexForPosition(V(17, 9, 0), local), 4u);
    EXPECT_EQ(local, V(1, 1, 0));
    EXPECT_EQ(space.GetChunkIndexForPosition(V(1000, 1000, 1000), local), 5u);  // clamped
}

// Removing a voxel on a chunk's face also dirties the chunk across that face, unless the
// neighbour's forced mask already hides that side. Adding a voxel dirties only its own chunk.
TEST(VoxelSpace, RemovalsMarkTheNeighbourChunkAcrossTheTouchedFace) {
    struct Case {
        Vector3D<unsigned> p;
        Vector3D<unsigned> neighbour;
        uint8_t hidingBit;  // the neighbour's forced bit that keeps it clean
    };
    const Case cases[] = {
        // Faces of the middle chunk (1, 1, 1).
        {V(16, 11, 11), V(0, 1, 1), 0x04}, {V(31, 11, 11), V(2, 1, 1), 0x02},
        {V(20, 8, 11), V(1, 0, 1), 0x10},  {V(20, 15, 11), V(1, 2, 1), 0x08},
        {V(20, 11, 8), V(1, 1, 0), 0x20},  {V(20, 11, 15), V(1, 1, 2), 0x01},
    };
    for (const Case& k : cases) {
        for (bool hidden : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.p.x << "," << k.p.y << "," << k.p.z << " hidden " << hidden);
            VoxelWorld space;
            ASSERT_TRUE(space.SetSize(V(48, 24, 24), V(16, 8, 8), 0));
            // For example, (16,11,11) is local x 0 of the middle chunk, so it touches chunk
            // (0,1,1), which bit 0x04 hides.
            VoxelChunk* n = space.GetChunkAt(k.neighbour.x, k.neighbour.y, k.neighbour.z);
            if (hidden) n->forced_mask = k.hidingBit;
            space.Set(Solid(1), k.p);
            EXPECT_FALSE(n->IsDirty()) << "adding marks only its own chunk";
            space.Set(0, k.p);
            EXPECT_EQ(n->IsDirty(), !hidden);
            int dirty = 0;
            for (uint32_t i = 0; i < space.ChunkCount(); ++i) dirty += space.GetChunk(i)->IsDirty();
            // Two dirty chunks means the neighbour was marked; one means only the voxel's own
            // chunk was.
            EXPECT_EQ(dirty, hidden ? 1 : 2);
        }
    }
    // The world's own edge has no neighbour to mark.
    VoxelWorld space;
    // A single-chunk world: the removal at its corner dirties only that chunk.
    ASSERT_TRUE(space.SetSize(V(16, 8, 8), V(16, 8, 8), 0));
    space.Set(Solid(1), V(0, 0, 0));
    space.Set(0, V(0, 0, 0));
    EXPECT_TRUE(space.GetChunk(0)->IsDirty());
}

// The model's origin is the position plus the offset, so (1,6,0) + (-1,1,0) = (0,7,0). Empty model
// cells leave the world as it was, and cells outside the world are dropped.
TEST(VoxelSpace, BlitStampsSolidModelCellsAndDropsWhatFallsOutside) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(8, 8, 2), V(8, 8, 2), 0));
    VoxelModel model;
    ASSERT_TRUE(model.SetSize(V(3, 2, 1)));
    const uint32_t cells[6] = {Solid(1), 0, Solid(3), Solid(4), Solid(5), Solid(6)};
    for (int i = 0; i < 6; ++i) model.Voxels()[i] = cells[i];
    space.Set(Solid(99), V(1, 6, 0));  // under the model's empty cell

    space.Blit(model, V(1, 6, 0), {-1, 1, 0});
    // Model row 0 lands on y = 7, row 1 on y = 8 (outside, dropped).
    EXPECT_EQ(space.Get(V(0, 7, 0)), Solid(1));
    EXPECT_EQ(space.Get(V(1, 7, 0)), 0u);
    EXPECT_EQ(space.Get(V(2, 7, 0)), Solid(3));
    EXPECT_EQ(space.Get(V(1, 6, 0)), Solid(99));
    EXPECT_EQ(CountSolid(space), 3u);

    // Negative positions wrap and are dropped.
    space.Blit(model, V(0, 0, 1), {-2, 0, 0});
    EXPECT_EQ(space.Get(V(0, 0, 1)), Solid(3));
    EXPECT_EQ(space.Get(V(0, 1, 1)), Solid(6));
    EXPECT_EQ(CountSolid(space), 5u);
}

// A sphere of radius 1 removes the centre plus 6 neighbours, 7 cells, and a cube of radius 1
// removes 27. Clipping to the 32^3 world cuts the corner cube at (0,0,0) to 2^3 = 8, and the cube
// at x 32 to its x = 31 slice of 3*3 = 9.
TEST(VoxelSpace, HoleCounts) {
    struct Case {
        int radius;
        bool sphere;
        Vector3D<int> centre;
        uint32_t removed;
    };
    const Case cases[] = {
        {0, true, {10, 10, 10}, 1},    {1, true, {10, 10, 10}, 7},
        {2, true, {10, 10, 10}, 33},   {3, true, {10, 10, 10}, 123},
        {1, false, {10, 10, 10}, 27},  {0, false, {10, 10, 10}, 1},
        {-1, false, {10, 10, 10}, 0},  {1, false, {0, 0, 0}, 8},
        {2, true, {-2, 10, 10}, 1},    {1, false, {33, 10, 10}, 0},  {1, false, {32, 10, 10}, 9},
        // Far outside with a radius to match: the box is clipped first and
        // the distances do not overflow.
        {2000000000, true, {-2000000000, 5, 5}, 1},
        {INT_MAX, false, {INT_MIN, INT_MIN, INT_MIN}, 0},
        {INT_MAX, true, {16, 16, 16}, 32 * 32 * 32},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << k.radius << " sphere " << k.sphere << " at "
                                        << k.centre.x << "," << k.centre.y << "," << k.centre.z);
        VoxelWorld space;
        ASSERT_TRUE(space.SetSize(V(32, 32, 32), V(16, 16, 16), 0));
        FillWorld(space, Solid(7));
        RemovalRecorder rec;
        rec.Install(space);
        // Every removal passes through the recorder's callback, so rec.seen counts the cells
        // removed.
        space.MakeHole(k.centre, k.radius, k.sphere);
        EXPECT_EQ(rec.seen.size(), k.removed);
        EXPECT_EQ(CountSolid(space), 32u * 32 * 32 - k.removed);
    }
    // z outermost, then y, then x.
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(8, 8, 8), V(8, 8, 8), 0));
    FillWorld(space, Solid(7));
    RemovalRecorder rec;
    rec.Install(space);
    space.MakeHole({4, 4, 4}, 1, false);
    ASSERT_EQ(rec.seen.size(), 27u);
    // Removal order is x fastest: index 1 is an x step, index 3 a y step (after 3 x values), and
    // index 9 a z step (after 3*3).
    EXPECT_EQ(rec.seen[0].local, V(3, 3, 3));
    EXPECT_EQ(rec.seen[1].local, V(4, 3, 3));
    EXPECT_EQ(rec.seen[3].local, V(3, 4, 3));
    EXPECT_EQ(rec.seen[9].local, V(3, 3, 4));
    EXPECT_EQ(rec.seen[0].cause, KW::kRemovalCauseNone);

    // The cause a removal names reaches the callback, whichever way it goes.
    FillWorld(space, Solid(7));
    rec.seen.clear();
    // The cause given to MakeHole, Set and DestroyAllVoxels reaches the callback. The check uses
    // ASSERT_GE because DestroyAllVoxels reports many voxels.
    space.MakeHole({1, 1, 1}, 0, false, 5);
    space.Set(0, V(2, 2, 2), 6);
    space.DestroyAllVoxels(7);
    ASSERT_GE(rec.seen.size(), 3u);
    EXPECT_EQ(rec.seen[0].cause, 5u);
    EXPECT_EQ(rec.seen[1].cause, 6u);
    EXPECT_EQ(rec.seen.back().cause, 7u);
}

// A 4x4x2 world in 2x2x2 chunks, 32 cells. ClearBySet offers each voxel to the removal callback,
// and a refused removal keeps the voxel.
TEST(VoxelSpace, ClearingWithAndWithoutCallbacks) {
    VoxelWorld space;
    space.option_word = 0x10;
    ASSERT_TRUE(space.SetSize(V(4, 4, 2), V(2, 2, 2), 8));
    FillWorld(space, Solid(1));
    space.AddDynamicVoxel(new CountedVoxel);
    RemovalRecorder rec;
    rec.Install(space);

    rec.allow = false;
    space.ClearBySet();
    EXPECT_EQ(rec.seen.size(), 32u);
    // Cells are offered in world order, x fastest, so the third one, (2,0,0), already lies in
    // chunk 1.
    EXPECT_EQ(rec.seen[1].local, V(1, 0, 0));
    EXPECT_EQ(rec.seen[2].chunk, space.GetChunk(1));
    EXPECT_EQ(CountSolid(space), 32u);
    rec.allow = true;
    space.ClearBySet();
    EXPECT_EQ(CountSolid(space), 0u);
    // ClearBySet leaves the dynamic voxels in place. Clear, checked below, deletes them, runs no
    // callbacks and leaves no chunk dirty.
    EXPECT_EQ(space.DynamicVoxelCount(), 1u);

    FillWorld(space, Solid(1));
    rec.seen.clear();
    space.Clear();
    EXPECT_TRUE(rec.seen.empty());
    EXPECT_EQ(CountSolid(space), 0u);
    EXPECT_EQ(space.DynamicVoxelCount(), 0u);
    EXPECT_EQ(CountedVoxel::alive, 0);
    for (uint32_t i = 0; i < space.ChunkCount(); ++i) EXPECT_FALSE(space.GetChunk(i)->IsDirty());

    // Free keeps the settings but nothing else.
    space.normal_scale = {0.25f, 0.25f, 0.25f};
    // Free drops the chunks and the size but keeps option_word, normal_scale and the callback
    // flag.
    space.Free();
    EXPECT_EQ(space.ChunkCount(), 0u);
    EXPECT_EQ(space.WorldSize(), V(0, 0, 0));
    EXPECT_EQ(space.option_word, 0x10u);
    EXPECT_EQ(space.normal_scale.x, 0.25f);
    EXPECT_TRUE(space.removal_callback_enabled);
}

TEST(VoxelSpace, ColourCopyClampsToTheWorld) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(4, 2, 2), V(2, 2, 2), 0));
    space.Set(Solid(1), V(0, 0, 0));
    space.Set(Solid(2), V(3, 1, 1));
    space.Set(Solid(3), V(1, 0, 1));
    // s is clamped in place to (4,2,1), and count reports the solid cells inside only that region.
    Vector3D<unsigned> s{100, 2, 1};
    uint32_t count = 99;
    uint32_t* copy = space.GetVoxelColorCopy(s, count);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(s, V(4, 2, 1));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(copy[0], Solid(1));
    delete[] copy;
    s = {4, 2, 2};
    copy = space.GetVoxelColorCopy(s, count);
    EXPECT_EQ(count, 3u);
    // The copy is laid out as x + y*4 + z*8 for a 4x2 world layer.
    EXPECT_EQ(copy[3 + 1 * 4 + 1 * 8], Solid(2));
    EXPECT_EQ(copy[1 + 0 * 4 + 1 * 8], Solid(3));
    delete[] copy;
}

// Each lone voxel draws 10 triangles (5 faces). Chunk c is drawn, and therefore rebuilt, only when
// its right edge (c+1)*16 - trunc(cameraX) is at least 0 and below viewX. Undrawn chunks stay
// dirty.
TEST(VoxelSpace, RenderCullsChunksByTheirRightEdge) {
    // Five chunk columns, one lone voxel (10 triangles) in each.
    struct Case {
        float cameraX;
        unsigned viewX;
        std::vector<unsigned> drawn;
    };
    const Case cases[] = {
        {4.7f, 64, {0, 1, 2, 3}},   // edges 12, 28, 44, 60, 76
        {16.0f, 64, {0, 1, 2, 3}},  // edge 0 is drawn, edge 64 = view is not
        {16.5f, 64, {0, 1, 2, 3}},
        {17.0f, 64, {1, 2, 3, 4}},  // edges -1, 15, 31, 47, 63
        {-0.5f, 64, {0, 1, 2}},     // trunc(0.5) = 0: edges 16 ... 80
        {-4.7f, 64, {0, 1, 2}},     // trunc(4.7) = 4: edges 20, 36, 52, 68
        {0.0f, 0, {}},
        {1000.0f, 64, {}},
        {-1000.0f, 64, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "camera x " << k.cameraX << " view " << k.viewX);
        VoxelWorld space;
        ASSERT_TRUE(space.SetSize(V(80, 16, 16), V(16, 16, 16), 0));
        for (unsigned c = 0; c < 5; ++c) space.Set(Solid(c + 1), V(c * 16 + 3, 3, 3));
        space.Render({k.cameraX, 3.0f, 0.0f}, V(k.viewX, 1, 1), 0, false);
        EXPECT_EQ(space.TrianglesDrawn(), 10u * k.drawn.size());
        for (unsigned c = 0; c < 5; ++c) {
            const bool drawn = std::find(k.drawn.begin(), k.drawn.end(), c) != k.drawn.end();
            EXPECT_EQ(space.GetChunk(c)->IsDirty(), !drawn) << "chunk " << c;
        }
    }
}

TEST(VoxelSpace, RenderRebuildsWithinTheBudget) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(80, 16, 16), V(16, 16, 16), 0));
    auto dirtyCount = [&] {
        int n = 0;
        for (uint32_t i = 0; i < space.ChunkCount(); ++i) n += space.GetChunk(i)->IsDirty();
        return n;
    };
    for (unsigned c = 0; c < 5; ++c) space.Set(Solid(1), V(c * 16 + 3, 3, 3));
    const Vector3D<unsigned> view = V(1000, 1, 1);

    // In these calls a budget of n rebuilt n-1 chunks, and 0 sets no limit.
    space.Render({0, 0, 0}, view, 1, false);  // budget 1: no rebuild at all
    EXPECT_EQ(dirtyCount(), 5);
    EXPECT_EQ(space.TrianglesDrawn(), 0u);
    space.Render({0, 0, 0}, view, 3, false);  // two rebuilds, in grid order
    EXPECT_EQ(dirtyCount(), 3);
    EXPECT_FALSE(space.GetChunk(0)->IsDirty());
    EXPECT_FALSE(space.GetChunk(1)->IsDirty());
    EXPECT_EQ(space.TrianglesDrawn(), 20u);
    space.Render({0, 0, 0}, view, 0, false);  // 0: no limit
    EXPECT_EQ(dirtyCount(), 0);
    EXPECT_EQ(space.TrianglesDrawn(), 50u);

    // A dirty chunk that is not rebuilt keeps drawing its old mesh.
    space.Set(Solid(1), V(5, 5, 5));
    space.Render({0, 0, 0}, view, 1, false);
    EXPECT_EQ(space.TrianglesDrawn(), 50u);
    space.Render({0, 0, 0}, view, 2, false);
    EXPECT_EQ(space.TrianglesDrawn(), 60u);
}

// HardScrollX moves every chunk column's contents one column left. The last column is emptied when
// clear is true and otherwise takes the first column's contents. Dynamic voxels move 16 cells
// left, from 40.5 to 24.5.
TEST(VoxelSpace, HardScrollMovesChunkContentsLeft) {
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear);
        VoxelWorld space;
        space.option_word = 0x10;
        ASSERT_TRUE(space.SetSize(V(48, 32, 16), V(16, 16, 16), 8));
        for (unsigned c = 0; c < 3; ++c)
            for (unsigned row = 0; row < 2; ++row) space.Set(Solid(10 * row + c), V(c * 16 + 2, row * 16 + 1, 4));
        space.Set(Solid(50), V(20, 17, 4));  // a second voxel in chunk (1, 1)
        space.GetChunkAt(1, 0, 0)->forced_mask = 0x20;
        space.Render({0, 0, 0}, V(1000, 1, 1), 0, false);
        auto* debris = new CountedVoxel;
        debris->position = {40.5f, 3.0f, 2.0f};
        space.AddDynamicVoxel(debris);

        space.HardScrollX(clear);
        for (unsigned row = 0; row < 2; ++row) {
            EXPECT_EQ(space.Get(V(2, row * 16 + 1, 4)), Solid(10 * row + 1));
            EXPECT_EQ(space.Get(V(18, row * 16 + 1, 4)), Solid(10 * row + 2));
            EXPECT_EQ(space.Get(V(34, row * 16 + 1, 4)), clear ? 0u : Solid(10 * row));
        }
        EXPECT_EQ(space.Get(V(4, 17, 4)), Solid(50));
        // Meshes and forced masks travel with their contents; slots keep
        // their places.
        EXPECT_EQ(space.GetChunkAt(0, 1, 0)->IndexCount(), 60u);
        EXPECT_EQ(space.GetChunkAt(0, 0, 0)->forced_mask, 0x20);
        EXPECT_EQ(space.GetChunkAt(0, 0, 0)->GridPosition(), V(0, 0, 0));
        VoxelChunk* last = space.GetChunkAt(2, 0, 0);
        if (clear) {
            EXPECT_FALSE(last->IsDirty());
            EXPECT_EQ(last->IndexCount(), 0u);
            // The floor rule comes back with the emptied bottom chunk.
            EXPECT_EQ(last->PaddedCell(3, 1, 3).neighbour_mask, 0x08);
            EXPECT_EQ(space.GetChunkAt(2, 1, 0)->PaddedCell(3, 1, 3).neighbour_mask, 0);
        } else {
            EXPECT_EQ(last->IndexCount(), 30u);
        }
        EXPECT_FLOAT_EQ(debris->position.x, 24.5f);
    }
    EXPECT_EQ(CountedVoxel::alive, 0);
}

// With four chunk columns, HalfSwapX(false) moves column c's contents to (c+2)%4. HalfSwapX(true)
// then leaves the left half holding what the right half had and empties the right half.
TEST(VoxelSpace, HalfSwapExchangesTheHalves) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(64, 8, 8), V(16, 8, 8), 8));
    for (unsigned c = 0; c < 4; ++c) space.Set(Solid(c), V(c * 16 + 1, 1, 1));
    auto* debris = new CountedVoxel;
    debris->position = {40.5f, 3.0f, 2.0f};
    space.AddDynamicVoxel(debris);
    space.HalfSwapX(false);
    for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(space.Get(V(c * 16 + 1, 1, 1)), Solid((c + 2) % 4));
    space.HalfSwapX(true);
    EXPECT_EQ(space.Get(V(1, 1, 1)), Solid(0));
    EXPECT_EQ(space.Get(V(17, 1, 1)), Solid(1));
    EXPECT_EQ(space.Get(V(33, 1, 1)), 0u);
    EXPECT_EQ(space.Get(V(49, 1, 1)), 0u);
    EXPECT_FLOAT_EQ(debris->position.x, 40.5f);
}
