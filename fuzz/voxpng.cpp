// SPDX-License-Identifier: GPL-3.0-or-later
// PNG voxel models: the image decoder as the model reader drives it, and
// the mesh of whatever slice it yields.
#include <cstddef>
#include <cstdint>

#include "voxel/VoxelModel.h"
#include "voxel/VoxelWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KW::VoxelModel model;
    if (!KW::PngVoxParser::ParseBytes(data, size, model)) return 0;
    const KW::Vector3D<unsigned>& s = model.GetSize();
    if (uint64_t(s.x) * s.y * s.z != model.Count()) __builtin_trap();
    // Stamped into a world of fixed size, clipped at its edges.
    KW::VoxelWorld world;
    if (!world.SetSize({64, 32, 2}, {16, 16, 2}, 0)) return 0;
    world.Blit(model, {0, 0, 0}, {-2, 1, 0});
    for (uint32_t i = 0; i < world.ChunkCount(); ++i) world.GetChunk(i)->RebuildMesh();
    return 0;
}
