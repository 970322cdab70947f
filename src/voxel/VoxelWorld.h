// SPDX-License-Identifier: GPL-3.0-or-later
// KW::VoxelWorld: a voxel world cut into a grid of chunks, plus a bounded
// list of flying dynamic voxels drawn lit in the same pass.
//
// Every change of a voxel goes through Set, which keeps the neighbour masks,
// the dirty flags of the chunks and the removal callback consistent; models,
// holes and clears are all made of Sets. The world is made for a
// side-scroller: HardScrollX moves every chunk column one slot to the left
// by exchanging chunk contents, never by copying voxels.
//
// Drawing (Render, RenderDynamicVoxels) is in VoxelWorldDraw.cpp, a library
// of its own (kw_voxel_draw): what only keeps and changes worlds links no GL.
#pragma once

#include <cstdint>

#include "foundation/Array.h"
#include "foundation/Closure.h"
#include "foundation/Vector.h"
#include "voxel/VoxelChunk.h"

namespace KW {

class ScreenCover;
class VoxelModel;

// A flying, spinning cube that expires. Games derive their own kinds and
// move them in Update; the world owns them once added and deletes them.
class DynamicVoxel {
public:
    DynamicVoxel() = default;
    virtual ~DynamicVoxel() = default;
    virtual void Update() {}

    Vector3D<float> position{0.0f, 0.0f, 0.0f};       // centre, in world voxel units
    Vector3D<float> rotation_axis{0.0f, 0.0f, 1.0f};  // unit length
    uint8_t colour[4] = {255, 255, 255, 255};
    float half_size = 0.5f;
    float angle = 0.0f;  // degrees about the axis
    float lifetime = 1.0f;

    // The frame factor of the VoxelWorld::Update running on this thread
    // (several worlds may update at once on different threads).
    static thread_local float anim_factor;
};

// Vertex of the dynamic voxel buffer: position, normal, colour (28 bytes).
struct DynamicVoxelVertex {
    float position[3];
    float normal[3];
    uint8_t colour[4];
};
static_assert(sizeof(DynamicVoxelVertex) == 28, "the dynamic vertex layout is fixed at 28 bytes");

// Eight vertices per dynamic voxel and 16-bit indices.
constexpr uint32_t kMaxDynamicVoxels = 8192;

// Bits of VoxelWorld::option_word.
enum VoxelOption : uint32_t {
    // The floor rule: the lowest layer of the world never shows bottom faces.
    VoxelOption_FloorRule = 0x10,
};

class VoxelWorld {
public:
    // Asked before a voxel goes: the chunk, the cell, its chunk-local
    // position and the cause; false keeps the voxel.
    using RemoveClosure =
        ClosureDispatcher_4R<VoxelChunk*, const Voxel&, const Vector3D<unsigned>&, RemovalCause, bool>;

    VoxelWorld() = default;
    virtual ~VoxelWorld();
    VoxelWorld(const VoxelWorld&) = delete;
    VoxelWorld& operator=(const VoxelWorld&) = delete;

    // Builds the grid: the world size is rounded up to whole chunks. The
    // dynamic voxel limit is clamped to kMaxDynamicVoxels. False (and an
    // empty world) for a size with a 0 side, a chunk of more than
    // kMaxChunkVoxels voxels, a grid too large to address, or no memory.
    bool SetSize(const Vector3D<unsigned>& worldSize, const Vector3D<unsigned>& chunkSize,
                 unsigned dynamicVoxelLimit);
    void Free();
    // Empties the world and deletes the dynamic voxels, without callbacks.
    void Clear();
    // Removes every voxel through Set, so callbacks fire when enabled.
    void ClearBySet();

    uint32_t Get(const Vector3D<unsigned>& p) const;
    void Set(uint32_t value, const Vector3D<unsigned>& p, RemovalCause cause = kRemovalCauseNone);
    // Stamps the model's solid cells at position + offset + cell; cells that
    // land outside the world are dropped.
    void Blit(const VoxelModel& model, const Vector3D<unsigned>& position,
              const Vector3D<int>& offset);
    // Removes the cube centre ± radius (with sphere, only the cells within
    // radius of the centre) through Set. A negative radius removes nothing.
    void MakeHole(const Vector3D<int>& centre, int radius, bool sphere, RemovalCause cause = kRemovalCauseNone);
    void DestroyAllVoxels(RemovalCause cause = kRemovalCauseNone);
    void DestroyAllVoxelsWithID(uint8_t id);

    uint32_t GetChunkIndexForPosition(const Vector3D<unsigned>& p, Vector3D<unsigned>& local) const;
    // A new[] array of size.x * size.y * size.z voxel values from the world
    // origin (size clamped to the world; released with delete[]) and the
    // count of solid ones. Null when nothing is left to copy or memory runs
    // out.
    uint32_t* GetVoxelColorCopy(Vector3D<unsigned>& size, uint32_t& count) const;

    void HardScrollX(bool clear);
    void HalfSwapX(bool clear);

    // Takes ownership. A voxel that cannot be kept is deleted at once.
    void AddDynamicVoxel(DynamicVoxel* voxel);
    void Update(float factor);
    // Rebuilds one chunk's mesh as Render does (borders from its neighbours
    // first), without drawing: for tools, benchmarks and warming up.
    void RebuildChunk(unsigned cx, unsigned cy, unsigned cz);
    // Rebuilds every dirty chunk; returns how many.
    unsigned RebuildDirtyChunks();
    // Rebuilds dirty chunks in view (within the budget), then draws them
    // nearest layer first, then the dynamic voxels. With a cover, the
    // bounds of what is drawn are added to it.
    void Render(const Vector3D<float>& camera, const Vector3D<unsigned>& view, unsigned budget,
                bool withDynamic, ScreenCover* cover = nullptr);
    void RenderDynamicVoxels(const Vector3D<float>& camera, bool translate, bool setState,
                             ScreenCover* cover = nullptr);
    // Writes the vertices of every dynamic voxel into the shared buffer;
    // RenderDynamicVoxels does this before it draws.
    void BuildDynamicVertices();

    virtual bool OnRemoveVoxel(VoxelChunk* chunk, const Voxel& cell, const Vector3D<unsigned>& local,
                               RemovalCause cause);
    // Stores a copy of the closure (null removes it); the caller keeps its own.
    void SetRemoveVoxelClosure(const RemoveClosure* closure) { InstallClosure(removal_closure, closure); }

    uint32_t ChunkCount() const { return chunk_count; }
    VoxelChunk* GetChunk(uint32_t index) { return index < chunk_count ? &chunks[index] : nullptr; }
    const VoxelChunk* GetChunk(uint32_t index) const {
        return index < chunk_count ? &chunks[index] : nullptr;
    }
    // Null outside the grid.
    VoxelChunk* GetChunkAt(unsigned cx, unsigned cy, unsigned cz);
    const Vector3D<unsigned>& WorldSize() const { return world_size; }
    const Vector3D<unsigned>& ChunkSize() const { return chunk_size; }
    const Vector3D<unsigned>& ChunkCounts() const { return chunk_counts; }
    uint32_t ChunksPerLayer() const { return chunks_per_layer; }
    uint32_t VoxelsPerChunk() const { return voxels_per_chunk; }
    uint32_t TrianglesDrawn() const { return triangles_drawn; }
    uint32_t DynamicTrianglesDrawn() const { return dynamic_triangles_drawn; }

    uint32_t DynamicVoxelCount() const { return dynamic_count; }
    DynamicVoxel* GetDynamicVoxel(uint32_t index) const {
        return index < dynamic_count ? dynamic_voxels[index] : nullptr;
    }
    uint32_t DynamicVoxelLimit() const { return dynamic_limit; }
    const DynamicVoxelVertex* DynamicVertices() const { return dynamic_vertices; }
    const uint16_t* DynamicIndices() const { return dynamic_indices; }

    // When true, every removal through Set (and DestroyAllVoxels) first asks
    // OnRemoveVoxel. The game switches it off while it builds terrain.
    bool removal_callback_enabled = false;
    Vector3D<float> normal_scale{1.0f, 1.0f, 1.0f};
    // VoxelOption_* bits.
    uint32_t option_word = 0;
    uint8_t default_forced_mask = 0;

private:
    void DeleteDynamicVoxels();
    void AppendDynamicVoxel(DynamicVoxel* voxel);
    void SetRenderState();

    VoxelChunk* chunks = nullptr;
    uint32_t chunk_count = 0;
    Vector3D<unsigned> world_size{0, 0, 0};
    Vector3D<unsigned> chunk_size{0, 0, 0};
    Vector3D<unsigned> chunk_counts{0, 0, 0};
    uint32_t chunks_per_layer = 0;
    uint32_t voxels_per_chunk = 0;
    uint32_t triangles_drawn = 0;
    uint32_t dynamic_triangles_drawn = 0;

    // The list is bounded by the limit, so it is allocated once by SetSize.
    DynamicVoxel** dynamic_voxels = nullptr;
    uint32_t dynamic_count = 0;
    uint32_t dynamic_limit = 0;
    DynamicVoxelVertex* dynamic_vertices = nullptr;
    uint16_t* dynamic_indices = nullptr;
    // Voxels added while Update walks the list wait here until the pass
    // ends; the buffer keeps its capacity from frame to frame.
    PtrArray<DynamicVoxel> pending_voxels;
    bool updating = false;

    RemoveClosure* removal_closure = nullptr;
};

}  // namespace KW
