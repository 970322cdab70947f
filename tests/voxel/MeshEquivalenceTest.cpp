// SPDX-License-Identifier: GPL-3.0-or-later
// The chunk mesher against the reference mesher on many random worlds:
// chunk sizes from one cell to rows wider than one occupancy word, densities
// from sparse to full, removals, forced sides, the floor rule and the edges
// neighbouring chunks pass on. Every chunk's mesh must be the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "foundation/RandomMT.h"
#include "voxel/ReferenceMesher.h"
#include "voxel/VoxelWorld.h"

namespace {

using KW::Vector3D;

struct WorldCase {
    Vector3D<unsigned> world, chunk;
    unsigned percent_solid;
    uint32_t option_word;
    uint8_t forced;
};

void MeshAndCompare(KW::VoxelWorld& space) {
    space.RebuildDirtyChunks();
    for (uint32_t i = 0; i < space.ChunkCount(); ++i) {
        SCOPED_TRACE("chunk " + std::to_string(i));
        KW::VoxelChunk* chunk = space.GetChunk(i);
        chunk->RebuildMesh();
        reference::ExpectSameMesh(*chunk);
    }
}

TEST(MeshEquivalence, RandomWorldsMeshLikeTheReference) {
    const WorldCase cases[] = {
        {{16, 16, 16}, {16, 16, 16}, 50, 0, 0},
        {{48, 32, 16}, {16, 16, 16}, 70, 0x10, 0x01},
        {{64, 16, 8}, {32, 8, 8}, 90, 0x10, 0},
        {{21, 10, 6}, {7, 5, 3}, 40, 0, 0x20},
        {{140, 4, 2}, {70, 2, 2}, 60, 0x10, 0x01},  // rows of two occupancy words
        {{128, 2, 2}, {128, 1, 1}, 50, 0, 0},
        {{3, 3, 3}, {1, 1, 1}, 50, 0x10, 0},
        {{32, 32, 8}, {32, 32, 8}, 3, 0, 0},
        {{128, 64, 1}, {128, 64, 1}, 100, 0, 0},  // all 8192 voxels show: indices up to 65535
    };
    KW::RandomMT random(1234);
    for (const WorldCase& c : cases) {
        SCOPED_TRACE("chunk " + std::to_string(c.chunk.x) + "x" + std::to_string(c.chunk.y) + "x" +
                     std::to_string(c.chunk.z) + " " + std::to_string(c.percent_solid) + "%");
        KW::VoxelWorld space;
        space.option_word = c.option_word;
        space.default_forced_mask = c.forced;
        ASSERT_TRUE(space.SetSize(c.world, c.chunk, 0));
        for (unsigned z = 0; z < c.world.z; ++z)
            for (unsigned y = 0; y < c.world.y; ++y)
                for (unsigned x = 0; x < c.world.x; ++x)
                    if (random.Rand() % 100 < c.percent_solid) space.Set(0xFF000000u | (random.Rand() & 0xFFFFFF), {x, y, z});
        MeshAndCompare(space);
        // Holes punched into it, then some cells filled again.
        for (int i = 0; i < 40; ++i) {
            const Vector3D<unsigned> p{random.Rand() % c.world.x, random.Rand() % c.world.y, random.Rand() % c.world.z};
            space.Set(0, p);
        }
        space.MakeHole({int(c.world.x / 2), int(c.world.y / 2), int(c.world.z / 2)}, 3, true);
        for (int i = 0; i < 40; ++i) {
            const Vector3D<unsigned> p{random.Rand() % c.world.x, random.Rand() % c.world.y, random.Rand() % c.world.z};
            space.Set(0xFF123456u, p);
        }
        MeshAndCompare(space);
    }
}

}  // namespace
