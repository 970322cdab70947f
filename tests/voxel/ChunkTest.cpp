// SPDX-License-Identifier: GPL-3.0-or-later
// Voxel chunks: Set and its side flags, neighbour masks, the removal veto,
// meshing (corners, colours, faces, winding order), the floor rule and the
// border exchange between chunks.
#include <gtest/gtest.h>

#include <set>

#include "voxel/ReferenceMesher.h"
#include "voxel/VoxelTestUtil.h"

using namespace KW;

namespace {

// A world of one chunk of the given size.
struct OneChunk {
    VoxelWorld space;
    VoxelChunk* chunk = nullptr;
    explicit OneChunk(Vector3D<unsigned> size, uint32_t options = 0) {
        space.option_word = options;
        EXPECT_TRUE(space.SetSize(size, size, 0));
        chunk = space.GetChunk(0);
    }
};

uint32_t Rgb(unsigned r, unsigned g, unsigned b, unsigned id = 0xFF) {
    return r | g << 8 | b << 16 | id << 24;
}

// Indices the mesh emitted for the voxel whose vertices start at base.
std::vector<uint16_t> IndicesOfVoxel(const VoxelChunk& c, uint16_t base) {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < c.IndexCount(); ++i)
        if (c.Indices()[i] >= base && c.Indices()[i] < base + 8) out.push_back(uint16_t(c.Indices()[i] - base));
    return out;
}

}  // namespace

TEST(VoxelChunk, SetReportsTheChunkFacesARemovalTouches) {
    OneChunk w(V(4, 4, 4));
    VoxelChunk& c = *w.chunk;
    struct Case {
        Vector3D<unsigned> p;
        uint32_t sides;
    };
    const Case cases[] = {
        {V(0, 3, 1), 0x12}, {V(0, 0, 0), 0x0B}, {V(1, 2, 1), 0x00},
        {V(3, 3, 3), 0x34}, {V(3, 1, 2), 0x04}, {V(2, 1, 0), 0x01},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.p.x << "," << k.p.y << "," << k.p.z);
        EXPECT_EQ(c.Set(Rgb(1, 2, 3), k.p), 0u);  // additions report nothing
        EXPECT_EQ(c.Get(k.p), Rgb(1, 2, 3));
        EXPECT_EQ(c.Set(0, k.p), k.sides);
        EXPECT_EQ(c.Get(k.p), 0u);
    }
    // Setting what a cell already holds changes nothing, not even dirtiness.
    c.Set(Rgb(9, 9, 9), V(1, 1, 1));
    c.RebuildMesh();
    ASSERT_FALSE(c.IsDirty());
    EXPECT_EQ(c.Set(Rgb(9, 9, 9), V(1, 1, 1)), 0u);
    EXPECT_FALSE(c.IsDirty());
    EXPECT_EQ(c.Set(0, V(2, 2, 2)), 0u);
    EXPECT_FALSE(c.IsDirty());
}

TEST(VoxelChunk, SetKeepsTheNeighbourMasksBorderIncluded) {
    OneChunk w(V(3, 3, 3));
    VoxelChunk& c = *w.chunk;
    c.Set(Rgb(1, 1, 1), V(1, 1, 1));
    EXPECT_EQ(c.Cell(V(1, 1, 1)).neighbour_mask, 0);  // a cell's own Set leaves its mask
    EXPECT_EQ(c.Cell(V(0, 1, 1)).neighbour_mask, 0x04);
    EXPECT_EQ(c.Cell(V(2, 1, 1)).neighbour_mask, 0x02);
    EXPECT_EQ(c.Cell(V(1, 0, 1)).neighbour_mask, 0x10);
    EXPECT_EQ(c.Cell(V(1, 2, 1)).neighbour_mask, 0x08);
    EXPECT_EQ(c.Cell(V(1, 1, 0)).neighbour_mask, 0x20);
    EXPECT_EQ(c.Cell(V(1, 1, 2)).neighbour_mask, 0x01);

    // An edge voxel leaves its bit in the border cell for the next chunk.
    c.Set(Rgb(1, 1, 1), V(0, 0, 0));
    EXPECT_EQ(c.PaddedCell(0, 1, 1).neighbour_mask, 0x04);
    EXPECT_EQ(c.PaddedCell(1, 0, 1).neighbour_mask, 0x10);
    EXPECT_EQ(c.PaddedCell(1, 1, 0).neighbour_mask, 0x20);
    EXPECT_EQ(c.PaddedCell(0, 1, 1).value, 0u);

    c.Set(0, V(1, 1, 1));
    EXPECT_EQ(c.Cell(V(0, 1, 1)).neighbour_mask, 0);
    EXPECT_EQ(c.Cell(V(1, 1, 2)).neighbour_mask, 0);
    c.Set(0, V(0, 0, 0));
    EXPECT_EQ(c.PaddedCell(0, 1, 1).neighbour_mask, 0);
}

TEST(VoxelChunk, VetoedRemovalKeepsTheVoxelButLeavesTheChunkDirty) {
    OneChunk w(V(4, 4, 4));
    VoxelChunk& c = *w.chunk;
    c.Set(Rgb(5, 6, 7, 0x42), V(0, 3, 1));
    c.RebuildMesh();
    RemovalRecorder rec;
    rec.allow = false;
    rec.Install(w.space);

    EXPECT_EQ(c.Set(0, V(0, 3, 1)), 0u);
    EXPECT_EQ(c.Get(V(0, 3, 1)), Rgb(5, 6, 7, 0x42));
    EXPECT_TRUE(c.IsDirty());
    EXPECT_EQ(c.PaddedCell(0, 4, 2).neighbour_mask, 0x04);
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].chunk, &c);
    EXPECT_EQ(rec.seen[0].value, Rgb(5, 6, 7, 0x42));
    EXPECT_EQ(rec.seen[0].local, V(0, 3, 1));

    rec.allow = true;
    EXPECT_EQ(c.Set(0, V(0, 3, 1)), 0x12u);
    EXPECT_EQ(c.Get(V(0, 3, 1)), 0u);
    EXPECT_EQ(rec.seen.size(), 2u);
    // Without the flag the callback is not asked.
    w.space.removal_callback_enabled = false;
    c.Set(1, V(1, 1, 1));
    c.Set(0, V(1, 1, 1));
    EXPECT_EQ(rec.seen.size(), 2u);
}

TEST(VoxelChunk, LoneVoxelMeshCornersShadesAndFaces) {
    OneChunk w(V(4, 4, 4));
    VoxelChunk& c = *w.chunk;
    c.Set(Rgb(35, 70, 140), V(1, 2, 3));
    EXPECT_TRUE(c.IsDirty());
    c.RebuildMesh();
    EXPECT_FALSE(c.IsDirty());
    ASSERT_EQ(c.VertexCount(), 8u);
    ASSERT_EQ(c.IndexCount(), 30u);

    const VoxelVertex* v = c.Vertices();
    const int corners[8][3] = {{1, 2, 4}, {2, 2, 4}, {2, 3, 4}, {1, 3, 4},
                               {1, 2, 3}, {2, 2, 3}, {2, 3, 3}, {1, 3, 3}};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(v[k].x, corners[k][0]);
        EXPECT_EQ(v[k].y, corners[k][1]);
        EXPECT_EQ(v[k].z, corners[k][2]);
        EXPECT_EQ(v[k].a, 255);
    }
    // Front 100 %, top 32/35, left 26/35, bottom 24/35, right 28/35.
    struct Shade {
        int corner, r, g, b;
    };
    for (Shade s : {Shade{0, 35, 70, 140}, Shade{2, 32, 64, 128}, Shade{3, 26, 52, 104},
                    Shade{4, 24, 48, 96}, Shade{5, 28, 56, 112}}) {
        SCOPED_TRACE(s.corner);
        EXPECT_EQ(v[s.corner].r, s.r);
        EXPECT_EQ(v[s.corner].g, s.g);
        EXPECT_EQ(v[s.corner].b, s.b);
    }
    const std::vector<uint16_t> faces = {2, 3, 0, 1, 2, 0,  4, 0, 3, 7, 4, 3, 2, 1, 5,
                                         6, 2, 5, 1, 0, 4,  5, 1, 4, 7, 3, 2, 6, 7, 2};
    EXPECT_EQ(std::vector<uint16_t>(c.Indices(), c.Indices() + 30), faces);
    EXPECT_EQ(l_darken[0][0], 0);
    EXPECT_EQ(l_darken[2][255], 174);
}

TEST(VoxelChunk, HiddenFacesAreLeftOut) {
    // A voxel covered on every visible side has no vertices at all.
    {
        OneChunk w(V(3, 3, 3));
        VoxelChunk& c = *w.chunk;
        for (auto p : {V(0, 1, 1), V(2, 1, 1), V(1, 0, 1), V(1, 2, 1), V(1, 1, 2)}) c.Set(Rgb(9, 9, 9), p);
        c.Set(Rgb(200, 1, 1), V(1, 1, 1));
        c.RebuildMesh();
        EXPECT_EQ(c.VertexCount(), 5u * 8);
        for (uint32_t i = 0; i < c.VertexCount(); ++i) EXPECT_NE(c.Vertices()[i].r, 200);
    }
    // A back neighbour hides nothing: the centre keeps all five faces.
    {
        OneChunk w(V(3, 3, 3));
        VoxelChunk& c = *w.chunk;
        c.Set(Rgb(9, 9, 9), V(1, 1, 0));
        c.Set(Rgb(9, 9, 9), V(1, 1, 1));
        c.RebuildMesh();
        EXPECT_EQ(c.VertexCount(), 16u);
        EXPECT_EQ(IndicesOfVoxel(c, 0).size(), 24u);  // the back one loses its front face
        EXPECT_EQ(IndicesOfVoxel(c, 8).size(), 30u);
    }
    // Forced bits hide their faces whatever the neighbours are.
    struct Case {
        uint8_t forced;
        size_t indices, vertices;
    };
    for (Case k : {Case{0x01, 30, 8}, Case{0x20, 24, 8}, Case{0x18, 18, 8}, Case{0x3E, 0, 0},
                   Case{0x3F, 0, 0}}) {
        SCOPED_TRACE(int(k.forced));
        OneChunk w(V(3, 3, 3));
        w.chunk->forced_mask = k.forced;
        w.chunk->Set(Rgb(9, 9, 9), V(1, 1, 1));
        w.chunk->RebuildMesh();
        EXPECT_EQ(w.chunk->IndexCount(), k.indices);
        EXPECT_EQ(w.chunk->VertexCount(), k.vertices);
        if (k.forced == 0x20) {
            const std::vector<uint16_t> noFront = {4, 0, 3, 7, 4, 3, 2, 1, 5, 6, 2, 5,
                                                   1, 0, 4, 5, 1, 4, 7, 3, 2, 6, 7, 2};
            EXPECT_EQ(IndicesOfVoxel(*w.chunk, 0), noFront);
        }
    }
}

TEST(VoxelChunk, FloorRuleHidesTheBottomOfTheLowestLayerAlsoAfterClear) {
    for (uint32_t options : {0u, 0x10u}) {
        SCOPED_TRACE(options);
        VoxelWorld space;
        space.option_word = options;
        ASSERT_TRUE(space.SetSize(V(4, 8, 4), V(4, 4, 4), 0));
        VoxelChunk* low = space.GetChunkAt(0, 0, 0);
        VoxelChunk* high = space.GetChunkAt(0, 1, 0);
        const uint32_t floorFaces = options ? 24u : 30u;
        for (int round = 0; round < 3; ++round) {
            space.Set(Rgb(1, 1, 1), V(1, 0, 1));
            space.Set(Rgb(1, 1, 1), V(1, 4, 1));  // lowest layer of the upper chunk row
            low->RebuildMesh();
            high->RebuildMesh();
            EXPECT_EQ(low->IndexCount(), floorFaces) << "round " << round;
            EXPECT_EQ(high->IndexCount(), 30u);
            if (round == 0) low->Clear(), high->Clear();
            if (round == 1) space.Clear();
            if (round < 2) {
                EXPECT_EQ(space.Get(V(1, 0, 1)), 0u);
            }
        }
    }
    // The same bits on demand, as if a solid layer lay below.
    OneChunk w(V(3, 3, 3));
    w.chunk->Set(Rgb(1, 1, 1), V(1, 0, 1));
    w.chunk->SimulateNeighbourCluster(0x08);
    w.chunk->RebuildMesh();
    EXPECT_EQ(w.chunk->IndexCount(), 30u);
    w.chunk->SimulateNeighbourCluster(0x10);
    w.chunk->RebuildMesh();
    EXPECT_EQ(w.chunk->IndexCount(), 24u);
}

// More voxels can show than the first guess at the mesh size allows: with
// every sixth cell empty in this pattern, every solid cell touches an empty
// one or the chunk edge, so 3416 of 4096 voxels show (the first guess holds
// 3410). The mesh must grow, not stop, and stay addressable with 16-bit
// indices.
TEST(VoxelChunk, MeshGrowsForPatternsWithMoreVisibleVoxelsThanTheFirstGuess) {
    OneChunk w(V(16, 16, 16));
    VoxelChunk& c = *w.chunk;
    const uint32_t firstGuess = c.MeshCapacity();
    EXPECT_EQ(firstGuess, 3410u);
    uint32_t solid = 0;
    for (unsigned z = 0; z < 16; ++z)
        for (unsigned y = 0; y < 16; ++y)
            for (unsigned x = 0; x < 16; ++x)
                if ((x + 2 * y + 3 * z + 1) % 6 != 0) {
                    c.Set(Rgb(x, y, z), V(x, y, z));
                    ++solid;
                }
    ASSERT_GT(solid, firstGuess);
    c.RebuildMesh();
    EXPECT_EQ(c.VertexCount(), solid * 8);
    EXPECT_GE(c.MeshCapacity(), solid);
    for (uint32_t i = 0; i < c.IndexCount(); ++i) ASSERT_LT(c.Indices()[i], c.VertexCount());
    // The last voxel is (15,15,15); its corner 0 is (x, y, z + 1).
    const VoxelVertex& last = c.Vertices()[(solid - 1) * 8];
    EXPECT_EQ(last.x, 15);
    EXPECT_EQ(last.y, 15);
    EXPECT_EQ(last.z, 16);
    reference::ExpectSameMesh(c);
}

TEST(VoxelChunk, NeighbourBordersHideFacesBetweenChunks) {
    // Two chunks side by side along x, and two stacked along y.
    struct Case {
        Vector3D<unsigned> world;
        unsigned faces;
    };
    for (Case k : {Case{V(8, 4, 4), 8 * 4 + 4 * 4 * 2 + 8 * 4 * 2}, Case{V(4, 8, 4), 4 * 8 + 8 * 4 * 2 + 4 * 4 * 2}}) {
        VoxelWorld space;
        ASSERT_TRUE(space.SetSize(k.world, V(4, 4, 4), 0));
        for (unsigned z = 0; z < 4; ++z)
            for (unsigned y = 0; y < k.world.y; ++y)
                for (unsigned x = 0; x < k.world.x; ++x) space.Set(Rgb(1, 2, 3), V(x, y, z));
        space.Render({0, 0, 0}, V(100, 100, 100), 0, false);
        EXPECT_EQ(space.TrianglesDrawn(), k.faces * 2);
    }
    // A removal at the edge uncovers the face of the voxel next door in the
    // other chunk, which is marked dirty and rebuilt.
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(8, 4, 4), V(4, 4, 4), 0));
    for (unsigned z = 0; z < 4; ++z)
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 0; x < 8; ++x) space.Set(Rgb(1, 2, 3), V(x, y, z));
    space.Render({0, 0, 0}, V(100, 100, 100), 0, false);
    ASSERT_EQ(space.TrianglesDrawn(), 128u * 2);
    space.Set(0, V(4, 1, 3));
    EXPECT_TRUE(space.GetChunkAt(0, 0, 0)->IsDirty());
    space.Render({0, 0, 0}, V(100, 100, 100), 0, false);
    EXPECT_EQ(space.TrianglesDrawn(), 132u * 2);
}

TEST(VoxelChunk, DestroyAllVoxelsReportsLabelledVoxelsThenEmpties) {
    OneChunk w(V(2, 2, 2), 0x10);
    VoxelChunk& c = *w.chunk;
    c.Set(Rgb(1, 1, 1, 0x20), V(1, 0, 0));
    c.Set(Rgb(2, 2, 2, 0x00), V(0, 1, 0));  // solid, identifier 0: not reported
    c.Set(Rgb(3, 3, 3, 0x30), V(0, 0, 1));
    RemovalRecorder rec;
    rec.allow = false;  // the answer is ignored
    rec.Install(w.space);
    w.space.DestroyAllVoxels();
    ASSERT_EQ(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen[0].local, V(1, 0, 0));
    EXPECT_EQ(rec.seen[0].value, Rgb(1, 1, 1, 0x20));
    EXPECT_EQ(rec.seen[1].local, V(0, 0, 1));
    for (auto p : {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)}) EXPECT_EQ(c.Get(p), 0u);
    EXPECT_FALSE(c.IsDirty());
    EXPECT_EQ(c.IndexCount(), 0u);
    // The floor rule is not applied again.
    EXPECT_EQ(c.Cell(V(0, 0, 0)).neighbour_mask, 0);
}

TEST(VoxelChunk, DestroyAllVoxelsWithIdGoesThroughSet) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(4, 2, 2), V(2, 2, 2), 0));
    space.Set(Rgb(1, 1, 1, 0x40), V(2, 0, 0));  // left edge of chunk 1
    space.Set(Rgb(1, 1, 1, 0x40), V(3, 1, 1));
    space.Set(Rgb(1, 1, 1, 0x50), V(3, 0, 0));
    space.Set(Rgb(1, 1, 1, 0x40), V(0, 0, 0));
    for (uint32_t i = 0; i < 2; ++i) space.GetChunk(i)->RebuildMesh();

    RemovalRecorder rec;
    rec.Install(space);
    space.GetChunk(1)->DestroyAllVoxelsWithID(0x40);
    EXPECT_EQ(rec.seen.size(), 2u);
    EXPECT_EQ(space.Get(V(2, 0, 0)), 0u);
    EXPECT_EQ(space.Get(V(3, 1, 1)), 0u);
    EXPECT_EQ(space.Get(V(3, 0, 0)), Rgb(1, 1, 1, 0x50));
    EXPECT_EQ(space.Get(V(0, 0, 0)), Rgb(1, 1, 1, 0x40));  // other chunk untouched...
    EXPECT_TRUE(space.GetChunk(0)->IsDirty());              // ...but told its neighbour changed

    rec.allow = false;
    space.DestroyAllVoxelsWithID(0x40);
    EXPECT_EQ(space.Get(V(0, 0, 0)), Rgb(1, 1, 1, 0x40));
    rec.allow = true;
    space.DestroyAllVoxelsWithID(0x40);
    EXPECT_EQ(space.Get(V(0, 0, 0)), 0u);
}

TEST(VoxelChunk, SwapExchangesContentsButNotPlaces) {
    VoxelWorld space;
    ASSERT_TRUE(space.SetSize(V(4, 2, 2), V(2, 2, 2), 0));
    VoxelChunk& a = *space.GetChunk(0);
    VoxelChunk& b = *space.GetChunk(1);
    space.Set(Rgb(7, 7, 7), V(0, 0, 0));
    a.RebuildMesh();
    a.forced_mask = 0x08;
    b.forced_mask = 0x01;
    b.MarkDirty();
    a.Swap(b);
    EXPECT_EQ(b.Get(V(0, 0, 0)), Rgb(7, 7, 7));
    EXPECT_EQ(b.IndexCount(), 30u);
    EXPECT_FALSE(b.IsDirty());
    EXPECT_TRUE(a.IsDirty());
    EXPECT_EQ(a.Get(V(0, 0, 0)), 0u);
    EXPECT_EQ(a.forced_mask, 0x01);
    EXPECT_EQ(b.forced_mask, 0x08);
    EXPECT_EQ(a.GridPosition(), V(0, 0, 0));
    EXPECT_EQ(b.GridPosition(), V(1, 0, 0));
    EXPECT_EQ(b.WorldOrigin(), V(2, 0, 0));
}
