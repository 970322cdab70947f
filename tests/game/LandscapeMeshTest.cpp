// SPDX-License-Identifier: GPL-3.0-or-later
// The flight's real worlds (the game's models and colour tables) meshed by
// the engine and by the reference mesher: every chunk of the terrain and the
// detail world after a new game and after each of several section switches
// must be the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "game/Landscape.h"
#include "voxel/ReferenceMesher.h"

namespace {

void CompareEveryChunk(KW::VoxelWorld& world, const char* name) {
    world.RebuildDirtyChunks();
    for (uint32_t i = 0; i < world.ChunkCount(); ++i) {
        SCOPED_TRACE(std::string(name) + " chunk " + std::to_string(i));
        KW::VoxelChunk* chunk = world.GetChunk(i);
        chunk->RebuildMesh();
        reference::ExpectSameMesh(*chunk);
    }
}

TEST(LandscapeMesh, RealChunksMeshLikeTheReference) {
    for (int difficulty = 0; difficulty < 3; ++difficulty) {
        SCOPED_TRACE("difficulty " + std::to_string(difficulty));
        Pipwhirl::Landscape land;
        ASSERT_TRUE(land.Load()) << land.error();
        land.NewGame(difficulty, 4);
        for (int section = 0; section < 4; ++section) {
            SCOPED_TRACE("section " + std::to_string(section));
            CompareEveryChunk(land.terrain, "terrain");
            CompareEveryChunk(land.detail, "detail");
            if (HasFatalFailure()) return;
            land.ScrollOneSection();
        }
    }
}

}  // namespace
