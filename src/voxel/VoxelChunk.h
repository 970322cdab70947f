// SPDX-License-Identifier: GPL-3.0-or-later
// KW::VoxelChunk: one box of a voxel world with its neighbour masks and its
// triangle mesh.
//
// A chunk keeps a one-cell border around its cells. Border cells never hold a
// value; they collect the neighbour bits that the edge cells of this chunk
// give to the adjacent chunk, which copies them over before it meshes
// (OrInNeighbourClusterSide), so meshing never reads another chunk.
//
// The mesh is one indexed triangle list of per-voxel cubes, drawn with flat
// shading: every face's triangles end on a corner that carries that face's
// shade, so a face is lit without normals. The back (-z) face is never
// emitted; the side-on camera cannot see it.
//
// Beside the cells the chunk keeps one occupancy bit per cell, a row of bits
// per (y, z) line of padded cells, kept by Set. Meshing walks the solid
// voxels of a row by their bits and rules out the ones enclosed on all five
// visible sides with a few shifts and ANDs of the rows around, so empty and
// buried cells cost almost nothing; the neighbour masks still decide every
// face of the voxels left.
#pragma once

#include <cstdint>

#include "foundation/Vector.h"

namespace KW {

class VoxelWorld;

// Why a voxel is removed, handed to the removal callback: 0 unless whoever
// removes it (Set, MakeHole, DestroyAllVoxels) names a cause of its own.
using RemovalCause = uint32_t;
constexpr RemovalCause kRemovalCauseNone = 0;

// One cell: the voxel value (0 = empty; red, green, blue in the low three
// bytes, the kind identifier on top) and which of its neighbours are solid.
struct Voxel {
    uint32_t value;
    uint8_t neighbour_mask;
};

// Sides of a cell. In a cell's mask a set bit hides the face on that side.
enum NeighbourFlag : unsigned {
    NeighbourFlag_Back = 0x01,    // -z
    NeighbourFlag_Left = 0x02,    // -x
    NeighbourFlag_Right = 0x04,   // +x
    NeighbourFlag_Bottom = 0x08,  // -y
    NeighbourFlag_Top = 0x10,     // +y
    NeighbourFlag_Front = 0x20,   // +z
    // The five faces a mesh may show: a voxel with all of them hidden is
    // skipped whatever its back neighbour is.
    NeighbourFlag_Visible = 0x3E,
};

// Face shades by table look-up: level j maps a colour component c to
// c * f_j / 35 with f = 32 (top), 26 (left), 24 (bottom), 28 (right);
// l_darken[j][c]. The compiler builds the table, so it is ready before any
// code runs and needs no release.
struct DarkenLevels {
    uint8_t level[4][256];
    const uint8_t* operator[](unsigned j) const { return level[j]; }
};
extern const DarkenLevels l_darken;

// Vertex of a chunk mesh: chunk-local corner coordinates and a colour. The
// render layer gets the position at offset 0 and the colour at offset 8.
struct VoxelVertex {
    int16_t x, y, z;
    int16_t padding;
    uint8_t r, g, b, a;
};
static_assert(sizeof(VoxelVertex) == 12, "the mesh layout is fixed at 12 bytes");

// Eight vertices per emitted voxel and 16-bit indices: a chunk may hold at
// most this many voxels, so that even a chunk whose every voxel is visible
// stays addressable.
constexpr uint32_t kMaxChunkVoxels = 8192;
// What one shown voxel adds to a mesh: its eight corners, and at most five
// faces of two triangles.
constexpr uint32_t kVerticesPerVoxel = 8;
constexpr uint32_t kMaxIndicesPerVoxel = 30;

class VoxelChunk {
public:
    VoxelChunk() = default;
    ~VoxelChunk();
    VoxelChunk(const VoxelChunk&) = delete;
    VoxelChunk& operator=(const VoxelChunk&) = delete;

    // Takes the chunk size from the owner and allocates the cells. False
    // (and an empty chunk) when the owner's chunk size has a 0 side or more
    // than kMaxChunkVoxels voxels, or memory runs out. The index is not kept.
    bool Setup(uint32_t index, VoxelWorld* owner, const Vector3D<unsigned>& gridPosition);
    void Free();
    // Empties every cell, border included, then applies the floor rule.
    void Clear();

    // Local positions are not checked: the owner does that.
    uint32_t Get(const Vector3D<unsigned>& local) const { return cells[PaddedIndex(local)].value; }
    // Returns the side flags of the chunk faces a removed voxel touched (0
    // for additions, unchanged cells and vetoed removals).
    uint32_t Set(uint32_t value, const Vector3D<unsigned>& local, RemovalCause cause = kRemovalCauseNone);

    void RebuildMesh();
    // Rebuilds first when dirty unless noRebuild; returns whether it did.
    // Draws the mesh with the render state the caller set.
    bool Render(bool noRebuild);
    // Hands the mesh to the render layer (nothing when it is empty).
    void DrawMesh() const;

    void OrInNeighbourClusterSide(const VoxelChunk& neighbour, unsigned side);
    void SimulateNeighbourCluster(unsigned flags);
    void OptimizeEdges() { ApplyFloorRule(); }
    void MarkNeighbourChunksAsDirty(unsigned sideFlags);
    void DestroyAllVoxels(RemovalCause cause = kRemovalCauseNone);
    void DestroyAllVoxelsWithID(uint8_t id);
    // Exchanges contents (cells, owner, dirty flag, mesh, forced mask); the
    // size fields and the grid position stay with each chunk.
    void Swap(VoxelChunk& other);

    bool IsDirty() const { return dirty; }
    void MarkDirty() { dirty = true; }
    uint32_t IndexCount() const { return index_count; }
    uint32_t VertexCount() const { return vertex_count; }
    const VoxelVertex* Vertices() const { return vertices; }
    const uint16_t* Indices() const { return indices; }
    // Voxels the mesh arrays hold before they have to grow.
    uint32_t MeshCapacity() const { return mesh_capacity; }
    const Voxel& Cell(const Vector3D<unsigned>& local) const { return cells[PaddedIndex(local)]; }
    const Voxel& PaddedCell(unsigned px, unsigned py, unsigned pz) const {
        return cells[px + py * padded_size.x + pz * padded_slice];
    }
    VoxelWorld* Owner() const { return owner; }
    const Vector3D<unsigned>& Size() const { return size; }
    const Vector3D<unsigned>& WorldOrigin() const { return world_origin; }
    const Vector3D<unsigned>& GridPosition() const { return grid_position; }

    // Sides whose faces this chunk never emits; the world sets a default and
    // the game adds bits per chunk row.
    uint8_t forced_mask = 0;

private:
    uint32_t PaddedIndex(const Vector3D<unsigned>& local) const {
        return (local.x + 1) + (local.y + 1) * padded_size.x + (local.z + 1) * padded_slice;
    }
    void ApplyFloorRule();
    void ZeroCells();
    // No mesh, and nothing left to rebuild.
    void EmptyMesh();
    uint64_t* SolidRow(unsigned py, unsigned pz) const {
        return solid_rows + (size_t(py) + size_t(pz) * padded_size.y) * row_words;
    }
    bool GrowMesh();

    Voxel* cells = nullptr;
    // Occupancy: bit px of word px / 64 of row (py, pz) is set when that
    // padded cell holds a value. Rows are row_words long, padded_size.y rows
    // per z layer.
    uint64_t* solid_rows = nullptr;
    uint32_t row_words = 0;
    VoxelVertex* vertices = nullptr;
    uint16_t* indices = nullptr;
    VoxelWorld* owner = nullptr;
    bool dirty = true;
    uint32_t index_count = 0;
    uint32_t vertex_count = 0;
    uint32_t mesh_capacity = 0;
    Vector3D<unsigned> size{0, 0, 0};
    Vector3D<unsigned> padded_size{0, 0, 0};
    Vector3D<unsigned> world_origin{0, 0, 0};
    uint32_t slice = 0;
    uint32_t padded_slice = 0;
    uint32_t padded_cell_count = 0;
    Vector3D<unsigned> grid_position{0, 0, 0};
};

}  // namespace KW
