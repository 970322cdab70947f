#include "voxel/VoxelChunk.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "render/RAL.h"
#include "voxel/VoxelSpace2.h"

namespace KW {

namespace {

constexpr DarkenLevels MakeDarkenLevels() {
    DarkenLevels t{};
    constexpr unsigned factors[4] = {32, 26, 24, 28};
    for (unsigned j = 0; j < 4; ++j)
        for (unsigned c = 0; c < 256; ++c) t.level[j][c] = uint8_t(c * factors[j] / 35);
    return t;
}

// Six indices per face, as corner numbers; each face's triangles end on the
// corner that carries its shade (flat shading colours a triangle by its last
// vertex).
struct Face {
    unsigned bit;
    uint16_t corners[6];
};
constexpr Face kFaces[5] = {
    {NeighbourFlag_Front, {2, 3, 0, 1, 2, 0}},
    {NeighbourFlag_Left, {4, 0, 3, 7, 4, 3}},
    {NeighbourFlag_Right, {2, 1, 5, 6, 2, 5}},
    {NeighbourFlag_Bottom, {1, 0, 4, 5, 1, 4}},
    {NeighbourFlag_Top, {7, 3, 2, 6, 7, 2}},
};

// The corners of every face a voxel shows, for each combination of hidden
// sides (bits 0x02-0x20 of the mask, shifted down by one): the mesher copies
// one row instead of testing five faces.
struct FaceSet {
    uint8_t count;
    uint8_t corners[30];
};
struct FaceSets {
    FaceSet set[32];
};

constexpr FaceSets MakeFaceSets() {
    FaceSets t{};
    for (unsigned m = 0; m < 32; ++m) {
        FaceSet& f = t.set[m];
        for (const Face& face : kFaces) {
            if ((m << 1) & face.bit) continue;
            for (int k = 0; k < 6; ++k) f.corners[f.count + k] = uint8_t(face.corners[k]);
            f.count = uint8_t(f.count + 6);
        }
    }
    return t;
}

constexpr FaceSets kFaceSets = MakeFaceSets();

// What a chunk's mesh arrays start with: in a chunk deeper than two in every
// direction many inner voxels are hidden, so a quarter of the inner box is
// left out. RebuildMesh grows the arrays when a pattern shows more.
uint32_t InitialMeshCapacity(const Vector3D<unsigned>& s) {
    uint32_t n = s.x * s.y * s.z;
    if (s.x > 2 && s.y > 2 && s.z > 2) n -= (s.x - 2) * (s.y - 2) * (s.z - 2) / 4;
    return n;
}

}  // namespace

const DarkenLevels l_darken = MakeDarkenLevels();

VoxelChunk::~VoxelChunk() { Free(); }

bool VoxelChunk::Setup(uint32_t, VoxelSpace2* newOwner, const Vector3D<unsigned>& gridPosition) {
    Free();
    if (!newOwner) return false;
    const Vector3D<unsigned>& s = newOwner->ChunkSize();
    uint64_t n = uint64_t(s.x) * s.y * s.z;
    if (n == 0 || n > kMaxChunkVoxels) return false;

    owner = newOwner;
    size = s;
    padded_size = {s.x + 2, s.y + 2, s.z + 2};
    grid_position = gridPosition;
    world_origin = {s.x * gridPosition.x, s.y * gridPosition.y, s.z * gridPosition.z};
    slice = s.x * s.y;
    padded_slice = padded_size.x * padded_size.y;
    padded_cell_count = padded_slice * padded_size.z;
    mesh_capacity = InitialMeshCapacity(s);

    cells = static_cast<Voxel2*>(calloc(padded_cell_count, sizeof(Voxel2)));
    vertices = static_cast<VoxelVertex*>(malloc(size_t(mesh_capacity) * 8 * sizeof(VoxelVertex)));
    indices = static_cast<uint16_t*>(malloc(size_t(mesh_capacity) * 30 * sizeof(uint16_t)));
    if (!cells || !vertices || !indices) {
        Free();
        return false;
    }
    ApplyFloorRule();
    dirty = false;
    index_count = 0;
    vertex_count = 0;
    return true;
}

void VoxelChunk::Free() {
    free(cells);
    free(vertices);
    free(indices);
    cells = nullptr;
    vertices = nullptr;
    indices = nullptr;
    mesh_capacity = 0;
    index_count = 0;
    vertex_count = 0;
    dirty = false;
}

void VoxelChunk::ZeroCells() {
    if (cells) memset(static_cast<void*>(cells), 0, size_t(padded_cell_count) * sizeof(Voxel2));
}

void VoxelChunk::Clear() {
    ZeroCells();
    ApplyFloorRule();
    dirty = false;
    index_count = 0;
    vertex_count = 0;
}

// The lowest layer of the world rests on the floor: its bottom faces never
// show.
void VoxelChunk::ApplyFloorRule() {
    if (!cells || !owner || !(owner->option_word & 0x10) || grid_position.y != 0) return;
    SimulateNeighbourCluster(NeighbourFlag_Top);
}

void VoxelChunk::SimulateNeighbourCluster(unsigned flags) {
    if (!cells || !(flags & NeighbourFlag_Top)) return;
    for (unsigned pz = 0; pz < padded_size.z; ++pz) {
        Voxel2* row = cells + padded_size.x + pz * padded_slice;
        for (unsigned px = 0; px < padded_size.x; ++px) row[px].neighbour_mask |= NeighbourFlag_Bottom;
    }
}

uint32_t VoxelChunk::Set(uint32_t value, const Vector3D<unsigned>& local) {
    const uint32_t i = PaddedIndex(local);
    if (cells[i].value == value) return 0;
    dirty = true;

    const uint32_t px = padded_size.x, ps = padded_slice;
    if (value != 0) {
        cells[i - 1].neighbour_mask |= NeighbourFlag_Right;
        cells[i + 1].neighbour_mask |= NeighbourFlag_Left;
        cells[i - px].neighbour_mask |= NeighbourFlag_Top;
        cells[i + px].neighbour_mask |= NeighbourFlag_Bottom;
        cells[i - ps].neighbour_mask |= NeighbourFlag_Front;
        cells[i + ps].neighbour_mask |= NeighbourFlag_Back;
        cells[i].value = value;
        return 0;
    }

    if (owner && owner->removal_callback_enabled && !owner->OnRemoveVoxel(this, cells[i], local))
        return 0;
    cells[i - 1].neighbour_mask &= uint8_t(~NeighbourFlag_Right);
    cells[i + 1].neighbour_mask &= uint8_t(~NeighbourFlag_Left);
    cells[i - px].neighbour_mask &= uint8_t(~NeighbourFlag_Top);
    cells[i + px].neighbour_mask &= uint8_t(~NeighbourFlag_Bottom);
    cells[i - ps].neighbour_mask &= uint8_t(~NeighbourFlag_Front);
    cells[i + ps].neighbour_mask &= uint8_t(~NeighbourFlag_Back);
    cells[i].value = 0;

    uint32_t sides = 0;
    if (local.x == 0)
        sides |= NeighbourFlag_Left;
    else if (local.x == size.x - 1)
        sides |= NeighbourFlag_Right;
    if (local.y == 0)
        sides |= NeighbourFlag_Bottom;
    else if (local.y == size.y - 1)
        sides |= NeighbourFlag_Top;
    if (local.z == 0)
        sides |= NeighbourFlag_Back;
    else if (local.z == size.z - 1)
        sides |= NeighbourFlag_Front;
    return sides;
}

// A chunk cannot show more voxels than it has cells, so one step to the
// full size is the only growth a chunk ever needs.
bool VoxelChunk::GrowMesh() {
    const uint32_t full = size.x * size.y * size.z;
    if (mesh_capacity >= full) return false;
    void* v = realloc(vertices, size_t(full) * 8 * sizeof(VoxelVertex));
    if (!v) return false;
    vertices = static_cast<VoxelVertex*>(v);
    void* ix = realloc(indices, size_t(full) * 30 * sizeof(uint16_t));
    if (!ix) return false;
    indices = static_cast<uint16_t*>(ix);
    mesh_capacity = full;
    return true;
}

void VoxelChunk::RebuildMesh() {
    dirty = false;
    index_count = 0;
    vertex_count = 0;
    if (!cells) return;

    const unsigned forced = forced_mask;
    uint32_t voxels = 0;
    for (unsigned z = 0; z < size.z; ++z) {
        for (unsigned y = 0; y < size.y; ++y) {
            const Voxel2* row = cells + 1 + (y + 1) * padded_size.x + (z + 1) * padded_slice;
            for (unsigned x = 0; x < size.x; ++x) {
                const uint32_t value = row[x].value;
                if (value == 0) continue;
                const unsigned hidden = row[x].neighbour_mask | forced;
                if ((hidden & NeighbourFlag_Visible) == NeighbourFlag_Visible) continue;
                if (voxels == mesh_capacity && !GrowMesh()) {
                    // Out of memory: keep what fits and try again next frame.
                    dirty = true;
                    return;
                }

                const uint8_t r = uint8_t(value), g = uint8_t(value >> 8), b = uint8_t(value >> 16);
                const int16_t x0 = int16_t(x), y0 = int16_t(y), z0 = int16_t(z);
                const int16_t x1 = int16_t(x + 1), y1 = int16_t(y + 1), z1 = int16_t(z + 1);
                VoxelVertex* v = vertices + vertex_count;
                // Corners 1, 6 and 7 close no face; they get the plain colour.
                v[0] = {x0, y0, z1, 0, r, g, b, 255};
                v[1] = {x1, y0, z1, 0, r, g, b, 255};
                v[2] = {x1, y1, z1, 0, l_darken.level[0][r], l_darken.level[0][g], l_darken.level[0][b], 255};
                v[3] = {x0, y1, z1, 0, l_darken.level[1][r], l_darken.level[1][g], l_darken.level[1][b], 255};
                v[4] = {x0, y0, z0, 0, l_darken.level[2][r], l_darken.level[2][g], l_darken.level[2][b], 255};
                v[5] = {x1, y0, z0, 0, l_darken.level[3][r], l_darken.level[3][g], l_darken.level[3][b], 255};
                v[6] = {x1, y1, z0, 0, r, g, b, 255};
                v[7] = {x0, y1, z0, 0, r, g, b, 255};

                const uint16_t base = uint16_t(vertex_count);
                const FaceSet& faces = kFaceSets.set[(hidden & NeighbourFlag_Visible) >> 1];
                uint16_t* out = indices + index_count;
                for (unsigned k = 0; k < faces.count; ++k) out[k] = uint16_t(base + faces.corners[k]);
                index_count += faces.count;
                vertex_count += 8;
                voxels += 1;
            }
        }
    }
}

bool VoxelChunk::Render(bool noRebuild) {
    bool rebuilt = false;
    if (dirty && !noRebuild) {
        RebuildMesh();
        rebuilt = true;
    }
    DrawMesh();
    return rebuilt;
}

void VoxelChunk::DrawMesh() const {
    if (index_count == 0) return;
    RAL::VertexPointer(3, RAL::AT_SHORT, sizeof(VoxelVertex), vertices);
    RAL::ColorPointer(4, RAL::AT_UNSIGNED_BYTE, sizeof(VoxelVertex),
                      reinterpret_cast<const unsigned char*>(vertices) + 8);
    RAL::DrawIndices(RAL::VM_TRIANGLES, index_count, RAL::AT_UNSIGNED_SHORT, indices);
}

void VoxelChunk::OrInNeighbourClusterSide(const VoxelChunk& neighbour, unsigned side) {
    if (!cells || !neighbour.cells || !(neighbour.padded_size == padded_size)) return;
    const uint8_t bit = uint8_t(side);
    auto copy = [bit](Voxel2& to, const Voxel2& from) {
        to.neighbour_mask = uint8_t((to.neighbour_mask & ~bit) | (from.neighbour_mask & bit));
    };
    const unsigned px = padded_size.x, py = padded_size.y, pz = padded_size.z;
    switch (side) {
    case NeighbourFlag_Left:
    case NeighbourFlag_Right: {
        const unsigned mine = side == NeighbourFlag_Left ? 1 : size.x;
        const unsigned theirs = side == NeighbourFlag_Left ? size.x + 1 : 0;
        for (unsigned z = 0; z < pz; ++z)
            for (unsigned y = 0; y < py; ++y) {
                const uint32_t row = y * px + z * padded_slice;
                copy(cells[row + mine], neighbour.cells[row + theirs]);
            }
        break;
    }
    case NeighbourFlag_Bottom:
    case NeighbourFlag_Top: {
        const unsigned mine = side == NeighbourFlag_Bottom ? 1 : size.y;
        const unsigned theirs = side == NeighbourFlag_Bottom ? size.y + 1 : 0;
        for (unsigned z = 0; z < pz; ++z)
            for (unsigned x = 0; x < px; ++x) {
                const uint32_t column = x + z * padded_slice;
                copy(cells[column + mine * px], neighbour.cells[column + theirs * px]);
            }
        break;
    }
    default:
        break;
    }
}

void VoxelChunk::MarkNeighbourChunksAsDirty(unsigned sideFlags) {
    if (!owner) return;
    const Vector3D<unsigned>& g = grid_position;
    struct Neighbour {
        unsigned side;
        int dx, dy, dz;
        unsigned facing;  // the neighbour's forced bit that hides its faces towards us
    };
    static const Neighbour kNeighbours[6] = {
        {NeighbourFlag_Left, -1, 0, 0, NeighbourFlag_Right},
        {NeighbourFlag_Right, 1, 0, 0, NeighbourFlag_Left},
        {NeighbourFlag_Bottom, 0, -1, 0, NeighbourFlag_Top},
        {NeighbourFlag_Top, 0, 1, 0, NeighbourFlag_Bottom},
        {NeighbourFlag_Back, 0, 0, -1, NeighbourFlag_Front},
        {NeighbourFlag_Front, 0, 0, 1, NeighbourFlag_Back},
    };
    for (const Neighbour& n : kNeighbours) {
        if (!(sideFlags & n.side)) continue;
        // Unsigned wrap-around turns -1 into a position GetChunkAt rejects.
        VoxelChunk* c = owner->GetChunkAt(g.x + unsigned(n.dx), g.y + unsigned(n.dy),
                                          g.z + unsigned(n.dz));
        if (c && !(c->forced_mask & n.facing)) c->dirty = true;
    }
}

void VoxelChunk::DestroyAllVoxels() {
    if (!cells) return;
    if (owner && owner->removal_callback_enabled) {
        for (unsigned pz = 0; pz < padded_size.z; ++pz)
            for (unsigned py = 0; py < padded_size.y; ++py)
                for (unsigned px = 0; px < padded_size.x; ++px) {
                    const Voxel2& cell = cells[px + py * padded_size.x + pz * padded_slice];
                    if ((cell.value >> 24) == 0) continue;
                    owner->OnRemoveVoxel(this, cell, Vector3D<unsigned>{px - 1, py - 1, pz - 1});
                }
    }
    ZeroCells();
    dirty = false;
    index_count = 0;
    vertex_count = 0;
}

void VoxelChunk::DestroyAllVoxelsWithID(uint8_t id) {
    if (!cells) return;
    uint32_t sides = 0;
    for (unsigned z = 0; z < size.z; ++z)
        for (unsigned y = 0; y < size.y; ++y)
            for (unsigned x = 0; x < size.x; ++x) {
                const Vector3D<unsigned> p{x, y, z};
                if ((cells[PaddedIndex(p)].value >> 24) == id) sides |= Set(0, p);
            }
    MarkNeighbourChunksAsDirty(sides);
}

void VoxelChunk::Swap(VoxelChunk& other) {
    std::swap(cells, other.cells);
    std::swap(owner, other.owner);
    std::swap(dirty, other.dirty);
    std::swap(vertices, other.vertices);
    std::swap(indices, other.indices);
    std::swap(index_count, other.index_count);
    std::swap(vertex_count, other.vertex_count);
    std::swap(mesh_capacity, other.mesh_capacity);
    std::swap(forced_mask, other.forced_mask);
}

}  // namespace KW
