// SPDX-License-Identifier: GPL-3.0-or-later
#include "voxel/VoxelChunk.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "voxel/VoxelModel.h"
#include "voxel/VoxelWorld.h"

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

// A voxel's mesh is written in 128-bit words: 96 bytes of vertices and 64
// bytes of indices. The compiler maps these vector types to the machine's
// 128-bit registers (SSE2 on x86-64, NEON on arm64), or to plain words on
// machines without them.
using Lanes32 = uint32_t __attribute__((vector_size(16)));
using Lanes16 = uint16_t __attribute__((vector_size(16)));
using Lanes64 = uint64_t __attribute__((vector_size(16)));
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the mesh words are laid out little-endian");

template <typename V>
inline V LoadLanes(const void* from) {
    V v;
    memcpy(&v, from, sizeof v);
    return v;
}
template <typename V>
inline void StoreLanes(void* to, V v) {
    memcpy(to, &v, sizeof v);
}

// Index templates: the corner numbers of kFaceSets, eight to a 128-bit word,
// so a voxel's indices are four word stores of the template plus its first
// vertex in every lane. The stores go past the face count (32 lanes for at
// most 30 indices): the next voxel overwrites them, and the index array
// keeps room for the last one's.
constexpr unsigned kIndexWords = 4;
constexpr unsigned kIndexSlack = kIndexWords * 8 - kMaxIndicesPerVoxel;
struct IndexTemplates {
    alignas(16) uint16_t set[32][kIndexWords * 8];
    uint8_t count[32];
};

constexpr IndexTemplates MakeIndexTemplates() {
    IndexTemplates t{};
    for (unsigned m = 0; m < 32; ++m) {
        for (unsigned k = 0; k < kFaceSets.set[m].count; ++k) t.set[m][k] = kFaceSets.set[m].corners[k];
        t.count[m] = kFaceSets.set[m].count;
    }
    return t;
}

constexpr IndexTemplates kIndexTemplates = MakeIndexTemplates();

// A voxel's eight vertices are 24 32-bit words, three per vertex: x and y
// (P), z and the padding (Z), the colour: plain (C) on corners 0, 1, 6 and
// 7, which close no face, the shade of level j (Sj) on corners 2-5. In the
// six 128-bit words that hold them, by lane:
//   0: P0 Z0 C  P1    2: S0 P3 Z3 S1    4: Z5 S3 P6 Z6
//   1: Z1 C  P2 Z2    3: P4 Z4 S2 P5    5: C  P7 Z7 C
// Every word is the voxel's layer (corner offsets and z) plus its x and y and
// colours shuffled into their lanes.
constexpr unsigned kVertexWords = kVerticesPerVoxel * 3 / 4;
static_assert(kVerticesPerVoxel * sizeof(VoxelVertex) == kVertexWords * 16, "vertices fill whole 128-bit words");
static_assert(offsetof(VoxelVertex, z) == 4 && offsetof(VoxelVertex, r) == 8, "vertex layout");
constexpr unsigned kCorners[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
                                     {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
// The lane of the vertex word that carries the shade of level j.
constexpr unsigned ShadeLane(unsigned level) { return (3 * (level + 2) + 2) % 4; }

struct VertexTemplate {
    // The corner offsets in the P and Z lanes, 0 in the colour lanes.
    alignas(16) uint32_t offset[kVertexWords][4];
    // All ones in the Z lanes, and in the Sj lanes.
    alignas(16) uint32_t z[kVertexWords][4], shade[kVertexWords][4];
};

constexpr VertexTemplate MakeVertexTemplate() {
    VertexTemplate t{};
    for (unsigned w = 0; w < kVertexWords * 4; ++w) {
        const unsigned corner = w / 3, k = w / 4, lane = w % 4;
        if (w % 3 == 0) t.offset[k][lane] = kCorners[corner][0] | kCorners[corner][1] << 16;
        if (w % 3 == 1) t.offset[k][lane] = kCorners[corner][2], t.z[k][lane] = ~0u;
        if (w % 3 == 2 && corner >= 2 && corner <= 5) t.shade[k][lane] = ~0u;
    }
    return t;
}

constexpr VertexTemplate kVertexTemplate = MakeVertexTemplate();

// The four shades of a colour in one word: for each component c the lane
// ShadeLane(j) of its table holds l_darken[j][c], already shifted to the
// component's byte (the blue table also sets the 255 of alpha), so a voxel's
// shaded colours are three look-ups ORed together.
struct ShadeLanes {
    alignas(16) uint32_t red[256][4], green[256][4], blue[256][4];
};

constexpr ShadeLanes MakeShadeLanes() {
    constexpr DarkenLevels darken = MakeDarkenLevels();
    ShadeLanes t{};
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned j = 0; j < 4; ++j) {
            const uint32_t shade = darken.level[j][c];
            t.red[c][ShadeLane(j)] = shade;
            t.green[c][ShadeLane(j)] = shade << 8;
            t.blue[c][ShadeLane(j)] = shade << 16 | 0xFF000000u;
        }
    return t;
}

constexpr ShadeLanes kShadeLanes = MakeShadeLanes();

// The colour words (r, g, b, 255 in memory) of a value darkened by levels
// 0-3, each in its ShadeLane.
inline Lanes32 Shades(uint32_t value) {
    return LoadLanes<Lanes32>(kShadeLanes.red[value & 0xFF]) |
           LoadLanes<Lanes32>(kShadeLanes.green[(value >> 8) & 0xFF]) |
           LoadLanes<Lanes32>(kShadeLanes.blue[(value >> 16) & 0xFF]);
}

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

bool VoxelChunk::Setup(uint32_t, VoxelWorld* newOwner, const Vector3D<unsigned>& gridPosition) {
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

    row_words = (padded_size.x + 63) / 64;
    cells = static_cast<Voxel*>(calloc(padded_cell_count, sizeof(Voxel)));
    solid_rows = static_cast<uint64_t*>(calloc(size_t(padded_size.y) * padded_size.z * row_words, sizeof(uint64_t)));
    vertices = static_cast<VoxelVertex*>(malloc(size_t(mesh_capacity) * kVerticesPerVoxel * sizeof(VoxelVertex)));
    indices = static_cast<uint16_t*>(malloc((size_t(mesh_capacity) * kMaxIndicesPerVoxel + kIndexSlack) * sizeof(uint16_t)));
    if (!cells || !solid_rows || !vertices || !indices) {
        Free();
        return false;
    }
    ApplyFloorRule();
    EmptyMesh();
    return true;
}

void VoxelChunk::Free() {
    free(cells);
    free(solid_rows);
    solid_rows = nullptr;
    row_words = 0;
    free(vertices);
    free(indices);
    cells = nullptr;
    vertices = nullptr;
    indices = nullptr;
    mesh_capacity = 0;
    EmptyMesh();
}

void VoxelChunk::ZeroCells() {
    if (cells) memset(static_cast<void*>(cells), 0, size_t(padded_cell_count) * sizeof(Voxel));
    if (solid_rows) memset(solid_rows, 0, size_t(padded_size.y) * padded_size.z * row_words * sizeof(uint64_t));
}

void VoxelChunk::Clear() {
    ZeroCells();
    ApplyFloorRule();
    EmptyMesh();
}

void VoxelChunk::EmptyMesh() {
    dirty = false;
    index_count = 0;
    vertex_count = 0;
}

// The lowest layer of the world rests on the floor: its bottom faces never
// show.
void VoxelChunk::ApplyFloorRule() {
    if (!cells || !owner || !(owner->option_word & VoxelOption_FloorRule) || grid_position.y != 0) return;
    SimulateNeighbourCluster(NeighbourFlag_Top);
}

void VoxelChunk::SimulateNeighbourCluster(unsigned flags) {
    if (!cells || !(flags & NeighbourFlag_Top)) return;
    for (unsigned pz = 0; pz < padded_size.z; ++pz) {
        Voxel* row = cells + padded_size.x + pz * padded_slice;
        for (unsigned px = 0; px < padded_size.x; ++px) row[px].neighbour_mask |= NeighbourFlag_Bottom;
    }
}

uint32_t VoxelChunk::Set(uint32_t value, const Vector3D<unsigned>& local, RemovalCause cause) {
    const uint32_t i = PaddedIndex(local);
    if (cells[i].value == value) return 0;
    dirty = true;

    const uint32_t px = padded_size.x, ps = padded_slice;
    uint64_t& solid = SolidRow(local.y + 1, local.z + 1)[(local.x + 1) / 64];
    const uint64_t bit = uint64_t(1) << ((local.x + 1) % 64);
    if (value != 0) {
        solid |= bit;
        cells[i - 1].neighbour_mask |= NeighbourFlag_Right;
        cells[i + 1].neighbour_mask |= NeighbourFlag_Left;
        cells[i - px].neighbour_mask |= NeighbourFlag_Top;
        cells[i + px].neighbour_mask |= NeighbourFlag_Bottom;
        cells[i - ps].neighbour_mask |= NeighbourFlag_Front;
        cells[i + ps].neighbour_mask |= NeighbourFlag_Back;
        cells[i].value = value;
        return 0;
    }

    if (owner && owner->removal_callback_enabled && !owner->OnRemoveVoxel(this, cells[i], local, cause))
        return 0;
    cells[i - 1].neighbour_mask &= uint8_t(~NeighbourFlag_Right);
    cells[i + 1].neighbour_mask &= uint8_t(~NeighbourFlag_Left);
    cells[i - px].neighbour_mask &= uint8_t(~NeighbourFlag_Top);
    cells[i + px].neighbour_mask &= uint8_t(~NeighbourFlag_Bottom);
    cells[i - ps].neighbour_mask &= uint8_t(~NeighbourFlag_Front);
    cells[i + ps].neighbour_mask &= uint8_t(~NeighbourFlag_Back);
    cells[i].value = 0;
    solid &= ~bit;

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
    void* v = realloc(vertices, size_t(full) * kVerticesPerVoxel * sizeof(VoxelVertex));
    if (!v) return false;
    vertices = static_cast<VoxelVertex*>(v);
    void* ix = realloc(indices, (size_t(full) * kMaxIndicesPerVoxel + kIndexSlack) * sizeof(uint16_t));
    if (!ix) return false;
    indices = static_cast<uint16_t*>(ix);
    mesh_capacity = full;
    return true;
}

void VoxelChunk::RebuildMesh() {
    EmptyMesh();
    if (!cells) return;

    // The counters, array pointers and sizes live in locals: the stores
    // below could alias the members, which would make the compiler reload
    // them for every row and write them back for every voxel.
    const unsigned forced = forced_mask;
    const uint32_t words = row_words;
    const uint32_t front_step = padded_size.y * words;
    const uint32_t row_step = padded_size.x;
    const Vector3D<unsigned> voxels = size;
    const Voxel* const grid = cells;
    // Where the next voxel's vertices and indices go, and the end of the
    // vertex array.
    constexpr size_t kVoxelBytes = kVerticesPerVoxel * sizeof(VoxelVertex);
    unsigned char* v = reinterpret_cast<unsigned char*>(vertices);
    uint16_t* ix = indices;
    const unsigned char* v_end = v + size_t(mesh_capacity) * kVoxelBytes;
    const auto vertex_total = [&] {
        return uint32_t((v - reinterpret_cast<unsigned char*>(vertices)) / sizeof(VoxelVertex));
    };
    // The first vertex of the next voxel, in every lane.
    Lanes16 first_vertex = Lanes16{} + uint16_t(0);
    const VertexTemplate& t = kVertexTemplate;
    for (unsigned z = 0; z < voxels.z; ++z) {
        // The vertex words of a voxel at x = y = 0 in this layer, colours 0.
        Lanes32 layer[kVertexWords];
        for (unsigned k = 0; k < kVertexWords; ++k)
            layer[k] = LoadLanes<Lanes32>(t.offset[k]) + (LoadLanes<Lanes32>(t.z[k]) & z);
        // The rows step along in y; empty rows cost a load and a test.
        const uint64_t* here = SolidRow(1, z + 1);
        const Voxel* row = grid + PaddedIndex({0, 0, z}) - 1;
        // Padded x 1 is chunk x 0.
        uint32_t row_xy = 0u - 1;
        for (unsigned y = 0; y < voxels.y; ++y, here += words, row += row_step, row_xy += 1u << 16) {
            for (uint32_t w = 0; w < words; ++w) {
                const uint64_t solid = here[w];
                if (solid == 0) continue;
                const uint64_t* below = here - words;
                const uint64_t* above = here + words;
                const uint64_t* front = here + front_step;
                // Solid to the left, right, below, above and in front: such a
                // voxel shows nothing (its mask says so too). The masks of
                // the rest decide, as they also know the neighbouring chunks
                // and the floor.
                const uint64_t left = solid << 1 | (w > 0 ? here[w - 1] >> 63 : 0);
                const uint64_t right = solid >> 1 | (w + 1 < words ? here[w + 1] << 63 : 0);
                uint64_t candidates = solid & ~(left & right & below[w] & above[w] & front[w]);
                while (candidates != 0) {
                    const unsigned px = w * 64 + unsigned(__builtin_ctzll(candidates));
                    candidates &= candidates - 1;
                    const unsigned hidden = (row[px].neighbour_mask | forced) & NeighbourFlag_Visible;
                    if (hidden == NeighbourFlag_Visible) continue;
                    if (v == v_end) {
                        const uint32_t vertex_done = vertex_total(), index_done = uint32_t(ix - indices);
                        if (!GrowMesh()) {
                            // Out of memory: keep what fits and try again next frame.
                            vertex_count = vertex_done;
                            index_count = index_done;
                            dirty = true;
                            return;
                        }
                        v = reinterpret_cast<unsigned char*>(vertices) + size_t(vertex_done) * sizeof(VoxelVertex);
                        ix = indices + index_done;
                        v_end = reinterpret_cast<unsigned char*>(vertices) + size_t(mesh_capacity) * kVoxelBytes;
                    }

                    const uint32_t value = row[px].value;
                    // The voxel's parts (x and y, the plain colour, 0 and
                    // the shades) shuffled into the lanes of each word; x
                    // and y and the colour reach the vector unit in one
                    // 64-bit move.
                    const uint64_t xy_colour = (row_xy + px) | uint64_t(WithVoxelId(value, 0xFF)) << 32;
                    const Lanes32 parts = Lanes32(Lanes64{xy_colour, 0});
                    const Lanes32 shades = Shades(value);
                    const auto shade = [&shades](unsigned k) { return shades & LoadLanes<Lanes32>(kVertexTemplate.shade[k]); };
                    StoreLanes(v, layer[0] + __builtin_shufflevector(parts, parts, 0, 2, 1, 0));
                    StoreLanes(v + 16, layer[1] + __builtin_shufflevector(parts, parts, 2, 1, 0, 2));
                    StoreLanes(v + 32, layer[2] + (shade(2) | __builtin_shufflevector(parts, parts, 2, 0, 2, 2)));
                    StoreLanes(v + 48, layer[3] + (shade(3) | __builtin_shufflevector(parts, parts, 0, 2, 2, 0)));
                    StoreLanes(v + 64, layer[4] + (shade(4) | __builtin_shufflevector(parts, parts, 2, 2, 0, 2)));
                    StoreLanes(v + 80, layer[5] + __builtin_shufflevector(parts, parts, 1, 0, 2, 1));

                    const uint16_t* faces = kIndexTemplates.set[hidden >> 1];
                    for (unsigned k = 0; k < kIndexWords; ++k)
                        StoreLanes(ix + 8 * k, LoadLanes<Lanes16>(faces + 8 * k) + first_vertex);
                    first_vertex += uint16_t(kVerticesPerVoxel);
                    ix += kIndexTemplates.count[hidden >> 1];
                    v += kVoxelBytes;
                }
            }
        }
    }
    vertex_count = vertex_total();
    index_count = uint32_t(ix - indices);
}

void VoxelChunk::OrInNeighbourClusterSide(const VoxelChunk& neighbour, unsigned side) {
    if (!cells || !neighbour.cells || !(neighbour.padded_size == padded_size)) return;
    const uint8_t bit = uint8_t(side);
    auto copy = [bit](Voxel& to, const Voxel& from) {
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

void VoxelChunk::DestroyAllVoxels(RemovalCause cause) {
    if (!cells) return;
    if (owner && owner->removal_callback_enabled) {
        for (unsigned pz = 0; pz < padded_size.z; ++pz)
            for (unsigned py = 0; py < padded_size.y; ++py)
                for (unsigned px = 0; px < padded_size.x; ++px) {
                    const Voxel& cell = cells[px + py * padded_size.x + pz * padded_slice];
                    if (VoxelIdOf(cell.value) == 0) continue;
                    owner->OnRemoveVoxel(this, cell, Vector3D<unsigned>{px - 1, py - 1, pz - 1}, cause);
                }
    }
    ZeroCells();
    EmptyMesh();
}

void VoxelChunk::DestroyAllVoxelsWithID(uint8_t id) {
    if (!cells) return;
    uint32_t sides = 0;
    for (unsigned z = 0; z < size.z; ++z)
        for (unsigned y = 0; y < size.y; ++y)
            for (unsigned x = 0; x < size.x; ++x) {
                const Vector3D<unsigned> p{x, y, z};
                if (VoxelIdOf(cells[PaddedIndex(p)].value) == id) sides |= Set(0, p);
            }
    MarkNeighbourChunksAsDirty(sides);
}

void VoxelChunk::Swap(VoxelChunk& other) {
    std::swap(cells, other.cells);
    std::swap(solid_rows, other.solid_rows);
    std::swap(row_words, other.row_words);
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
