// SPDX-License-Identifier: GPL-3.0-or-later
// The chunk mesher as it was before the occupancy rows: every cell visited,
// every vertex written field by field. Kept here only, as the reference the
// engine's mesher must match byte for byte.
#pragma once

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "voxel/VoxelChunk.h"

namespace reference {

// Indices are 16 bits wide, so a chunk's vertices must number at most 65536; a full 128x64x1 chunk
// writes 8192*8 of them.
struct Mesh {
    std::vector<KW::VoxelVertex> vertices;
    std::vector<uint16_t> indices;
};

// For each non-empty cell not hidden on every visible side, writes eight corner vertices, then six
// indices for each of the five faces not hidden, giving at most 30 indices a cell.
inline Mesh BuildMesh(const KW::VoxelChunk& chunk) {
    using namespace KW;
    // Per face the six corners, each face's triangles ending on its shaded corner.
    struct Face {
        unsigned bit;
        uint16_t corners[6];
    };
    static const Face kFaces[5] = {
        {NeighbourFlag_Front, {2, 3, 0, 1, 2, 0}}, {NeighbourFlag_Left, {4, 0, 3, 7, 4, 3}},
        {NeighbourFlag_Right, {2, 1, 5, 6, 2, 5}}, {NeighbourFlag_Bottom, {1, 0, 4, 5, 1, 4}},
        {NeighbourFlag_Top, {7, 3, 2, 6, 7, 2}},
    };
    Mesh mesh;
    const Vector3D<unsigned>& size = chunk.Size();
    const unsigned forced = chunk.forced_mask;
    for (unsigned z = 0; z < size.z; ++z)
        for (unsigned y = 0; y < size.y; ++y)
            for (unsigned x = 0; x < size.x; ++x) {
                // Padded coordinates are offset by one, so chunk cell (0,0,0) is padded (1,1,1),
                // with the border around it holding neighbour data.
                const Voxel& cell = chunk.PaddedCell(x + 1, y + 1, z + 1);
                const uint32_t value = cell.value;
                if (value == 0) continue;
                // The chunk's forced mask hides sides exactly as a neighbour bit would.
                const unsigned hidden = cell.neighbour_mask | forced;
                // A cell hidden on all visible sides adds no vertices at all, not just no indices.
                if ((hidden & NeighbourFlag_Visible) == NeighbourFlag_Visible) continue;
                const uint8_t r = uint8_t(value), g = uint8_t(value >> 8), b = uint8_t(value >> 16);
                const int16_t x0 = int16_t(x), y0 = int16_t(y), z0 = int16_t(z);
                const int16_t x1 = int16_t(x + 1), y1 = int16_t(y + 1), z1 = int16_t(z + 1);
                // base is taken before this cell's pushes, so each face's corners 0..7 address
                // this cell's own eight vertices.
                const uint16_t base = uint16_t(mesh.vertices.size());
                // Corner j darkens each channel through level table j, giving corners 2..5 levels
                // 0..3 and leaving corners 0, 1, 6 and 7 unshaded.
                auto shade = [&](unsigned j, int16_t px, int16_t py, int16_t pz) {
                    mesh.vertices.push_back({px, py, pz, 0, l_darken.level[j][r], l_darken.level[j][g],
                                             l_darken.level[j][b], 255});
                };
                mesh.vertices.push_back({x0, y0, z1, 0, r, g, b, 255});
                mesh.vertices.push_back({x1, y0, z1, 0, r, g, b, 255});
                shade(0, x1, y1, z1);
                shade(1, x0, y1, z1);
                shade(2, x0, y0, z0);
                shade(3, x1, y0, z0);
                mesh.vertices.push_back({x1, y1, z0, 0, r, g, b, 255});
                mesh.vertices.push_back({x0, y1, z0, 0, r, g, b, 255});
                for (const Face& face : kFaces) {
                    if (hidden & face.bit) continue;
                    for (uint16_t corner : face.corners) mesh.indices.push_back(uint16_t(base + corner));
                }
            }
    return mesh;
}

// The chunk's current mesh against the reference, byte for byte.
inline void ExpectSameMesh(const KW::VoxelChunk& chunk) {
    const Mesh want = BuildMesh(chunk);
    // The counts are asserted first, so the memcmp below never reads past the chunk's arrays.
    ASSERT_EQ(chunk.VertexCount(), want.vertices.size());
    ASSERT_EQ(chunk.IndexCount(), want.indices.size());
    // memcmp is skipped on empty meshes, where the data pointers may be null.
    if (!want.vertices.empty()) {
        EXPECT_EQ(memcmp(chunk.Vertices(), want.vertices.data(), want.vertices.size() * sizeof(KW::VoxelVertex)), 0);
    }
    if (!want.indices.empty()) {
        EXPECT_EQ(memcmp(chunk.Indices(), want.indices.data(), want.indices.size() * sizeof(uint16_t)), 0);
    }
}

}  // namespace reference
