// SPDX-License-Identifier: GPL-3.0-or-later
// The static part of the voxel world: sizing, voxel access, models, holes
// and scrolling. The dynamic voxels live in DynamicVoxels.cpp, drawing in
// VoxelWorldDraw.cpp.
#include "voxel/VoxelWorld.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "voxel/VoxelModel.h"

namespace KW {

// Free releases the chunks and the dynamic buffers; the pending voxels and the removal closure are
// owned here and deleted too.
VoxelWorld::~VoxelWorld() {
    Free();
    for (DynamicVoxel* v : pending_voxels) delete v;
    pending_voxels.Clear();
    delete removal_closure;
    removal_closure = nullptr;
}

bool VoxelWorld::SetSize(const Vector3D<unsigned>& worldSize, const Vector3D<unsigned>& chunkSize,
                          unsigned dynamicVoxelLimit) {
    // The old world is released first, so a failed call leaves an empty world, not the previous
    // one.
    Free();
    const uint64_t perChunk = uint64_t(chunkSize.x) * chunkSize.y * chunkSize.z;
    // A 0 side or more than kMaxChunkVoxels per chunk is refused here, the same limits
    // VoxelChunk::Setup applies.
    if (perChunk == 0 || perChunk > kMaxChunkVoxels) return false;
    if (worldSize.x == 0 || worldSize.y == 0 || worldSize.z == 0) return false;

    // Counts and rounded sizes in 64 bits: a world near 4G voxels on an axis
    // must not wrap to a small one.
    uint64_t counts[3], rounded[3];
    const unsigned w[3] = {worldSize.x, worldSize.y, worldSize.z};
    const unsigned c[3] = {chunkSize.x, chunkSize.y, chunkSize.z};
    for (int a = 0; a < 3; ++a) {
        // This is ceiling division: a world of 100 with chunks of 32 gives 4 chunks and a rounded
        // size of 128, so the world grows to whole chunks.
        counts[a] = (uint64_t(w[a]) + c[a] - 1) / c[a];
        rounded[a] = counts[a] * c[a];
        if (rounded[a] > UINT32_MAX) return false;
    }
    const uint64_t total = counts[0] * counts[1] * counts[2];
    // This bounds total * sizeof(VoxelChunk) to 32 bits for the array allocation.
    if (total > UINT32_MAX / sizeof(VoxelChunk)) return false;

    const uint32_t limit = std::min<uint32_t>(dynamicVoxelLimit, kMaxDynamicVoxels);
    chunks = new (std::nothrow) VoxelChunk[total];
    if (limit > 0) {
        // Each dynamic slot gets a pointer, 8 vertices and 36 indices (12 triangles).
        dynamic_voxels = static_cast<DynamicVoxel**>(malloc(limit * sizeof(DynamicVoxel*)));
        // Zeroed so the normals of corners that close no face are defined.
        dynamic_vertices = static_cast<DynamicVoxelVertex*>(
            calloc(size_t(limit) * 8, sizeof(DynamicVoxelVertex)));
        dynamic_indices = static_cast<uint16_t*>(malloc(size_t(limit) * 36 * sizeof(uint16_t)));
    }
    // Free releases whatever did allocate; free and delete[] ignore null pointers.
    if (!chunks || (limit > 0 && (!dynamic_voxels || !dynamic_vertices || !dynamic_indices))) {
        Free();
        return false;
    }

    // The sizes are stored before the Setup loop, because Setup takes the chunk size from the
    // owner.
    chunk_size = chunkSize;
    voxels_per_chunk = uint32_t(perChunk);
    world_size = {unsigned(rounded[0]), unsigned(rounded[1]), unsigned(rounded[2])};
    chunk_counts = {unsigned(counts[0]), unsigned(counts[1]), unsigned(counts[2])};
    chunk_count = uint32_t(total);
    chunks_per_layer = chunk_counts.x * chunk_counts.y;

    // Chunks are numbered x fastest, then y, then z, which is the order GetChunkAt and
    // RebuildChunk index by.
    uint32_t index = 0;
    for (unsigned z = 0; z < chunk_counts.z; ++z)
        for (unsigned y = 0; y < chunk_counts.y; ++y)
            for (unsigned x = 0; x < chunk_counts.x; ++x, ++index) {
                if (!chunks[index].Setup(index, this, Vector3D<unsigned>{x, y, z})) {
                    Free();
                    return false;
                }
                // Every chunk starts with the world's default forced mask.
                chunks[index].forced_mask = default_forced_mask;
            }

    dynamic_limit = limit;
    // Twelve triangles over corners 0-7 make the six faces of one cube.
    static const uint16_t kCubeIndices[36] = {2, 3, 0, 1, 2, 0, 4, 0, 3, 7, 4, 3,
                                              2, 1, 5, 6, 2, 5, 1, 0, 4, 5, 1, 4,
                                              7, 3, 2, 6, 7, 2, 4, 7, 6, 5, 4, 6};
    // Each slot has its own eight vertices, so its indices are shifted by 8 * slot; slot 2 uses
    // corners 16-23.
    for (uint32_t slot = 0; slot < limit; ++slot)
        for (int k = 0; k < 36; ++k)
            dynamic_indices[slot * 36 + k] = uint16_t(kCubeIndices[k] + 8 * slot);
    return true;
}

void VoxelWorld::Free() {
    // Every size and count is zeroed, so later loops over chunk_count and the bounds checks see an
    // empty world.
    DeleteDynamicVoxels();
    delete[] chunks;
    chunks = nullptr;
    free(dynamic_voxels);
    free(dynamic_vertices);
    free(dynamic_indices);
    dynamic_voxels = nullptr;
    dynamic_vertices = nullptr;
    dynamic_indices = nullptr;
    dynamic_limit = 0;
    chunk_count = 0;
    world_size = chunk_size = chunk_counts = {0, 0, 0};
    chunks_per_layer = 0;
    voxels_per_chunk = 0;
    triangles_drawn = 0;
    dynamic_triangles_drawn = 0;
}

void VoxelWorld::Clear() {
    // The sizes and allocations stay; only the contents and the dynamic voxels go.
    DeleteDynamicVoxels();
    for (uint32_t i = 0; i < chunk_count; ++i) chunks[i].Clear();
}

void VoxelWorld::ClearBySet() {
    // Unlike Clear, each cell goes through Set, so removals get the chunk's removal handling and
    // the neighbour dirty marking.
    for (unsigned z = 0; z < world_size.z; ++z)
        for (unsigned y = 0; y < world_size.y; ++y)
            for (unsigned x = 0; x < world_size.x; ++x) Set(0, Vector3D<unsigned>{x, y, z});
}

VoxelChunk* VoxelWorld::GetChunkAt(unsigned cx, unsigned cy, unsigned cz) {
    // Coordinates outside the grid, including ones wrapped below 0, give null.
    if (cx >= chunk_counts.x || cy >= chunk_counts.y || cz >= chunk_counts.z) return nullptr;
    return &chunks[cx + cy * chunk_counts.x + cz * chunks_per_layer];
}

uint32_t VoxelWorld::GetChunkIndexForPosition(const Vector3D<unsigned>& p,
                                               Vector3D<unsigned>& local) const {
    // A world without chunks answers chunk 0 with local (0, 0, 0).
    if (chunk_count == 0) {
        local = {0, 0, 0};
        return 0;
    }
    // For example, with chunks of 32x32x4, 4 chunks per row and 16 per layer, p=(70, 5, 9) gives
    // local (6, 5, 1) and index 2 + 0 + 2*16 = 34.
    local = {p.x % chunk_size.x, p.y % chunk_size.y, p.z % chunk_size.z};
    const uint64_t index = uint64_t(p.x / chunk_size.x) + uint64_t(p.y / chunk_size.y) * chunk_counts.x +
                           uint64_t(p.z / chunk_size.z) * chunks_per_layer;
    // An index past the end is clamped to the last chunk.
    return index < chunk_count ? uint32_t(index) : chunk_count - 1;
}

uint32_t VoxelWorld::Get(const Vector3D<unsigned>& p) const {
    // Positions outside the rounded world read as empty.
    if (p.x >= world_size.x || p.y >= world_size.y || p.z >= world_size.z) return 0;
    Vector3D<unsigned> local;
    const uint32_t index = GetChunkIndexForPosition(p, local);
    return chunks[index].Get(local);
}

void VoxelWorld::Set(uint32_t value, const Vector3D<unsigned>& p, RemovalCause cause) {
    if (p.x >= world_size.x || p.y >= world_size.y || p.z >= world_size.z) return;
    Vector3D<unsigned> local;
    const uint32_t index = GetChunkIndexForPosition(p, local);
    const uint32_t sides = chunks[index].Set(value, local, cause);
    // Only a removal that touched a chunk face needs a neighbour rebuilt.
    if (sides == 0) return;

    const Vector3D<unsigned> g = chunks[index].GridPosition();
    // A neighbour whose forced mask hides its faces on the side facing this chunk keeps its mesh.
    auto touch = [](VoxelChunk* c, unsigned facing) {
        if (c && !(c->forced_mask & facing)) c->MarkDirty();
    };
    // The world-edge tests skip sides that have no neighbour chunk; the neighbour is marked by the
    // flag of its side that faces this chunk.
    if ((sides & NeighbourFlag_Left) && p.x > 0)
        touch(GetChunkAt(g.x - 1, g.y, g.z), NeighbourFlag_Right);
    else if ((sides & NeighbourFlag_Right) && p.x < world_size.x - 1)
        touch(GetChunkAt(g.x + 1, g.y, g.z), NeighbourFlag_Left);
    if ((sides & NeighbourFlag_Bottom) && p.y > 0)
        touch(GetChunkAt(g.x, g.y - 1, g.z), NeighbourFlag_Top);
    else if ((sides & NeighbourFlag_Top) && p.y < world_size.y - 1)
        touch(GetChunkAt(g.x, g.y + 1, g.z), NeighbourFlag_Bottom);
    if ((sides & NeighbourFlag_Back) && p.z > 0)
        touch(GetChunkAt(g.x, g.y, g.z - 1), NeighbourFlag_Front);
    else if ((sides & NeighbourFlag_Front) && p.z < world_size.z - 1)
        touch(GetChunkAt(g.x, g.y, g.z + 1), NeighbourFlag_Back);
}

void VoxelWorld::Blit(const VoxelModel& model, const Vector3D<unsigned>& position,
                       const Vector3D<int>& offset) {
    const Vector3D<unsigned>& s = model.GetSize();
    const uint32_t* v = model.Voxels();
    // A model with no array, size 0, draws nothing.
    if (!v) return;
    // Negative sums wrap to huge unsigned values, which Set ignores.
    const Vector3D<unsigned> origin{position.x + unsigned(offset.x), position.y + unsigned(offset.y),
                                    position.z + unsigned(offset.z)};
    // v steps once per model cell in x-fastest order; cells of 0 are skipped, so the world keeps
    // its voxels under them.
    for (unsigned z = 0; z < s.z; ++z)
        for (unsigned y = 0; y < s.y; ++y)
            for (unsigned x = 0; x < s.x; ++x, ++v)
                if (*v != 0) Set(*v, Vector3D<unsigned>{origin.x + x, origin.y + y, origin.z + z});
}

void VoxelWorld::MakeHole(const Vector3D<int>& centre, int radius, bool sphere, RemovalCause cause) {
    // A negative radius or an unsized world does nothing.
    if (radius < 0 || chunk_count == 0) return;
    // The box is clipped to the world before the loops, in 64 bits, so a
    // centre far outside costs nothing and nothing wraps.
    const int64_t c[3] = {centre.x, centre.y, centre.z};
    const int64_t limit[3] = {world_size.x, world_size.y, world_size.z};
    int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        // For example, centre x=3 and radius 5 in a world 128 wide give lo 0 and hi 8.
        lo[a] = std::max<int64_t>(c[a] - radius, 0);
        hi[a] = std::min<int64_t>(c[a] + radius, limit[a] - 1);
        // A box wholly outside the world on any axis ends the call.
        if (lo[a] > hi[a]) return;
    }
    // Squared distances avoid a square root; radius 0 clears only the centre cell.
    const int64_t r2 = int64_t(radius) * radius;
    for (int64_t z = lo[2]; z <= hi[2]; ++z) {
        const int64_t dz2 = (z - c[2]) * (z - c[2]);
        for (int64_t y = lo[1]; y <= hi[1]; ++y) {
            const int64_t dyz2 = dz2 + (y - c[1]) * (y - c[1]);
            // The whole row is skipped once the y and z offsets alone exceed r².
            if (sphere && dyz2 > r2) continue;
            for (int64_t x = lo[0]; x <= hi[0]; ++x) {
                if (sphere && dyz2 + (x - c[0]) * (x - c[0]) > r2) continue;
                // Without sphere, every cell of the clipped cube is cleared.
                Set(0, Vector3D<unsigned>{unsigned(x), unsigned(y), unsigned(z)}, cause);
            }
        }
    }
}

void VoxelWorld::DestroyAllVoxels(RemovalCause cause) {
    for (uint32_t i = 0; i < chunk_count; ++i) chunks[i].DestroyAllVoxels(cause);
}

void VoxelWorld::DestroyAllVoxelsWithID(uint8_t id) {
    for (uint32_t i = 0; i < chunk_count; ++i) chunks[i].DestroyAllVoxelsWithID(id);
}

uint32_t* VoxelWorld::GetVoxelColorCopy(Vector3D<unsigned>& s, uint32_t& count) const {
    count = 0;
    // s is clamped in place, so the caller learns the size it actually got.
    s.x = std::min(s.x, world_size.x);
    s.y = std::min(s.y, world_size.y);
    s.z = std::min(s.z, world_size.z);
    const uint64_t n = uint64_t(s.x) * s.y * s.z;
    // An empty box, or one too large to address, returns null with count 0.
    if (n == 0 || n > SIZE_MAX / sizeof(uint32_t)) return nullptr;
    // The caller owns the array and frees it with delete[].
    uint32_t* copy = new (std::nothrow) uint32_t[n];
    if (!copy) return nullptr;
    uint32_t* out = copy;
    for (unsigned z = 0; z < s.z; ++z)
        for (unsigned y = 0; y < s.y; ++y)
            for (unsigned x = 0; x < s.x; ++x) {
                *out = Get(Vector3D<unsigned>{x, y, z});
                // count holds the number of values that are not 0.
                if (*out++ != 0) count += 1;
            }
    return copy;
}

void VoxelWorld::HardScrollX(bool clear) {
    const unsigned nx = chunk_counts.x;
    if (chunk_count == 0) return;
    for (unsigned z = 0; z < chunk_counts.z; ++z)
        for (unsigned y = 0; y < chunk_counts.y; ++y) {
            VoxelChunk* row = GetChunkAt(0, y, z);
            // The swaps rotate each row one chunk left: with 4 chunks, A B C D becomes B C D A.
            // Swap leaves each chunk's grid position and size in place, so only the contents move.
            for (unsigned x = 0; x + 1 < nx; ++x) row[x].Swap(row[x + 1]);
            if (clear) row[nx - 1].Clear();
        }
    // Flying debris keeps its place in the scrolled world.
    const float shift = float(chunk_size.x);
    // Dynamic voxels move back by one chunk width to follow the contents.
    for (uint32_t i = 0; i < dynamic_count; ++i) dynamic_voxels[i]->position.x -= shift;
}

void VoxelWorld::HalfSwapX(bool clear) {
    // The halves trade places; with 5 chunks, h=2, so 0 and 2 swap, 1 and 3 swap, and 4 stays.
    const unsigned h = chunk_counts.x / 2;
    for (unsigned z = 0; z < chunk_counts.z; ++z)
        for (unsigned y = 0; y < chunk_counts.y; ++y) {
            VoxelChunk* row = GetChunkAt(0, y, z);
            for (unsigned i = 0; i < h; ++i) {
                row[i].Swap(row[i + h]);
                // After each swap, clearing empties the contents just moved into the second half,
                // the old first half.
                if (clear) row[i + h].Clear();
            }
        }
}

bool VoxelWorld::OnRemoveVoxel(VoxelChunk* chunk, const Voxel& cell, const Vector3D<unsigned>& local,
                               RemovalCause cause) {
    // Without a closure every removal is allowed.
    return removal_closure ? (*removal_closure)(chunk, cell, local, cause) : true;
}

void VoxelWorld::RebuildChunk(unsigned cx, unsigned cy, unsigned cz) {
    // Coordinates outside the grid do nothing.
    if (cx >= chunk_counts.x || cy >= chunk_counts.y || cz >= chunk_counts.z) return;
    const uint32_t index = cx + cy * chunk_counts.x + cz * chunks_per_layer;
    VoxelChunk& chunk = chunks[index];
    // The border cells come from the neighbours in x and y, so faces
    // between two chunks are not drawn twice.
    if (cx > 0) chunk.OrInNeighbourClusterSide(chunks[index - 1], NeighbourFlag_Left);
    if (cx + 1 < chunk_counts.x) chunk.OrInNeighbourClusterSide(chunks[index + 1], NeighbourFlag_Right);
    if (cy > 0) chunk.OrInNeighbourClusterSide(chunks[index - chunk_counts.x], NeighbourFlag_Bottom);
    if (cy + 1 < chunk_counts.y) chunk.OrInNeighbourClusterSide(chunks[index + chunk_counts.x], NeighbourFlag_Top);
    // Meshing comes last, so it sees every border mask OR-ed in above.
    chunk.RebuildMesh();
}

unsigned VoxelWorld::RebuildDirtyChunks() {
    // Dirty chunks are rebuilt in storage order, and the count of rebuilt chunks is returned.
    unsigned rebuilt = 0;
    for (unsigned cz = 0; cz < chunk_counts.z; ++cz)
        for (unsigned cy = 0; cy < chunk_counts.y; ++cy)
            for (unsigned cx = 0; cx < chunk_counts.x; ++cx)
                if (GetChunkAt(cx, cy, cz)->IsDirty()) {
                    RebuildChunk(cx, cy, cz);
                    rebuilt += 1;
                }
    return rebuilt;
}

}  // namespace KW
