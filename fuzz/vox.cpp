// SPDX-License-Identifier: GPL-3.0-or-later
// ".vox" voxel models: the reader, the axis patch, and the mesh of whatever
// the file holds, as kwtool vox mesh builds it.
#include <cstddef>
#include <cstdint>

#include "voxel/VoxelModel.h"
#include "voxel/VoxelWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KW::VoxelModel model;
    if (!KW::SlabVoxParser::ParseBytes(data, size, model) || !model.PatchBadSlabVox()) return 0;
    const KW::Vector3D<unsigned>& s = model.GetSize();
    const uint64_t cells = uint64_t(s.x) * s.y * s.z;
    if (cells == 0 || cells > KW::kMaxChunkVoxels) return 0;
    KW::VoxelWorld world;
    world.option_word = 0x10;
    if (!world.SetSize(s, s, 0)) return 0;
    world.Blit(model, {0, 0, 0}, {0, 0, 0});
    KW::VoxelChunk* chunk = world.GetChunk(0);
    chunk->RebuildMesh();
    for (uint32_t i = 0; i < chunk->IndexCount(); ++i)
        if (chunk->Indices()[i] >= chunk->VertexCount()) __builtin_trap();
    world.MakeHole({int(s.x / 2), int(s.y / 2), int(s.z / 2)}, 2, true);
    chunk->RebuildMesh();
    return 0;
}
