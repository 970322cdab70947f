// SPDX-License-Identifier: GPL-3.0-or-later
// Voxel engine figures (no GL context needed: drawing is not measured here):
//  - RebuildMesh of a 16x16x16 chunk, ns per cell, for an empty chunk, a
//    solid block, a terrain surface and the worst visible pattern, and of the
//    fullest chunk of the game's real detail world after a new game, each
//    against a plain copy of the same padded cells (the memory floor) and
//    against a plain copy of its own output mesh (the floor of dense chunks);
//  - MakeHole with radius 8 and 16 in the 320x112x16 detail world, with a
//    removal callback installed as the game has, ns per removed voxel;
//  - Update plus vertex building of 512 spinning dynamic voxels, against a
//    plain copy of the 512 x 8 vertices they fill.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "foundation/Closure.h"
#include "foundation/RandomMT.h"
#include "game/Landscape.h"
#include "voxel/VoxelModel.h"
#include "voxel/VoxelWorld.h"

namespace {

using KW::Vector3D;

enum Pattern { kEmpty, kSolid, kTerrain, kWorst };

bool Solid(Pattern p, unsigned x, unsigned y, unsigned z) {
    switch (p) {
    case kEmpty:
        return false;
    case kSolid:
        return true;
    case kTerrain:  // rolling ground: a height field filled below its surface
        return y < 6 + (x * 7 + z * 3) % 5;
    case kWorst:  // every solid voxel touches an empty one (3416 of 4096 show)
        return (x + 2 * y + 3 * z + 1) % 6 != 0;
    }
    return false;
}

struct Chunk16 {
    KW::VoxelWorld space;
    explicit Chunk16(Pattern p) {
        space.SetSize({16, 16, 16}, {16, 16, 16}, 0);
        for (unsigned z = 0; z < 16; ++z)
            for (unsigned y = 0; y < 16; ++y)
                for (unsigned x = 0; x < 16; ++x)
                    if (Solid(p, x, y, z)) space.Set(0xFF000000u | (x * 16) | (y * 16) << 8 | (z * 16) << 16, {x, y, z});
    }
};

constexpr unsigned kCells = 16 * 16 * 16;

void BM_RebuildMesh(benchmark::State& state) {
    Chunk16 c(Pattern(state.range(0)));
    KW::VoxelChunk* chunk = c.space.GetChunk(0);
    chunk->RebuildMesh();  // grow the arrays once, as the first frame would
    for (auto _ : state) {
        chunk->RebuildMesh();
        benchmark::DoNotOptimize(chunk->IndexCount());
    }
    state.counters["ns_per_cell"] = benchmark::Counter(double(state.iterations()) * kCells,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["visible_voxels"] = chunk->VertexCount() / 8;
    state.counters["triangles"] = chunk->IndexCount() / 3;
}
BENCHMARK(BM_RebuildMesh)->Arg(kEmpty)->Arg(kSolid)->Arg(kTerrain)->Arg(kWorst)->ArgName("pattern");

// The floor of a dense chunk: copying the mesh it makes (vertices and
// indices) once.
void CopyMesh(benchmark::State& state, const KW::VoxelChunk& chunk) {
    const size_t vertexBytes = chunk.VertexCount() * sizeof(KW::VoxelVertex);
    const size_t indexBytes = chunk.IndexCount() * sizeof(uint16_t);
    std::vector<unsigned char> to(vertexBytes + indexBytes + 1);
    for (auto _ : state) {
        memcpy(to.data(), chunk.Vertices(), vertexBytes);
        memcpy(to.data() + vertexBytes, chunk.Indices(), indexBytes);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_cell"] = benchmark::Counter(double(state.iterations()) * kCells,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CopyOwnMesh(benchmark::State& state) {
    Chunk16 c(Pattern(state.range(0)));
    KW::VoxelChunk* chunk = c.space.GetChunk(0);
    chunk->RebuildMesh();
    CopyMesh(state, *chunk);
}
BENCHMARK(BM_CopyOwnMesh)->Arg(kEmpty)->Arg(kSolid)->Arg(kTerrain)->Arg(kWorst)->ArgName("pattern");

// The game's detail world after a new game (the game's own models and
// colours from the data directory); its fullest chunk, still mostly air. The
// shared generator (grass and colour jitter) is seeded so every run meshes
// the same chunk.
struct DetailChunk {
    Pipwhirl::Landscape land;
    KW::VoxelChunk* chunk = nullptr;
    DetailChunk() {
        if (!land.Load()) return;
        KW::BuiltInRandomGenerator.Seed(2026);
        land.NewGame(1, 4);
        uint32_t most = 0;
        for (uint32_t i = 0; i < land.detail.ChunkCount(); ++i) {
            KW::VoxelChunk* c = land.detail.GetChunk(i);
            uint32_t solid = 0;
            for (unsigned z = 0; z < c->Size().z; ++z)
                for (unsigned y = 0; y < c->Size().y; ++y)
                    for (unsigned x = 0; x < c->Size().x; ++x) solid += c->Get({x, y, z}) != 0;
            if (!chunk || solid > most) chunk = c, most = solid;
        }
        if (chunk) chunk->RebuildMesh();
    }
};

void BM_RebuildMesh_DetailChunk(benchmark::State& state) {
    DetailChunk detail;
    if (!detail.chunk) {
        state.SkipWithError(detail.land.error());
        return;
    }
    for (auto _ : state) {
        detail.chunk->RebuildMesh();
        benchmark::DoNotOptimize(detail.chunk->IndexCount());
    }
    state.counters["ns_per_cell"] = benchmark::Counter(double(state.iterations()) * kCells,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["visible_voxels"] = detail.chunk->VertexCount() / 8;
    state.counters["triangles"] = detail.chunk->IndexCount() / 3;
}
BENCHMARK(BM_RebuildMesh_DetailChunk);

void BM_CopyOwnMesh_DetailChunk(benchmark::State& state) {
    DetailChunk detail;
    if (!detail.chunk) {
        state.SkipWithError(detail.land.error());
        return;
    }
    CopyMesh(state, *detail.chunk);
}
BENCHMARK(BM_CopyOwnMesh_DetailChunk);

// The floor: copying the chunk's padded cells (18^3 cells of 8 bytes) once.
void BM_CopyChunkCells(benchmark::State& state) {
    const size_t padded = 18 * 18 * 18;
    std::vector<KW::Voxel> from(padded, KW::Voxel{0xFF102030u, 0x3F}), to(padded);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), padded * sizeof(KW::Voxel));
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_cell"] = benchmark::Counter(double(state.iterations()) * kCells,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyChunkCells);

struct RemovalCounter {
    uint64_t removed = 0;
    bool OnRemove(KW::VoxelChunk*, const KW::Voxel&, const Vector3D<unsigned>&, KW::RemovalCause) {
        ++removed;
        return true;
    }
};

void BM_MakeHole_DetailWorld(benchmark::State& state) {
    const int radius = int(state.range(0));
    KW::VoxelWorld world;
    world.default_forced_mask = 0x01;
    world.SetSize({320, 112, 16}, {16, 16, 16}, 512);
    KW::VoxelModel block;
    block.SetSize({unsigned(2 * radius + 1), unsigned(2 * radius + 1), 16});
    block.Fill(0xFF336699u);
    const Vector3D<int> centre{160, 56, 8};
    const Vector3D<unsigned> corner{unsigned(160 - radius), unsigned(56 - radius), 0};
    world.Blit(block, corner, {0, 0, 0});

    RemovalCounter counter;
    KW::ClosureDispMethod_4R<RemovalCounter, KW::VoxelChunk*, const KW::Voxel&, const Vector3D<unsigned>&,
                             KW::RemovalCause, bool>
        closure(&counter, &RemovalCounter::OnRemove);
    world.SetRemoveVoxelClosure(&closure);
    for (auto _ : state) {
        state.PauseTiming();
        world.removal_callback_enabled = false;
        world.Blit(block, corner, {0, 0, 0});
        world.removal_callback_enabled = true;
        state.ResumeTiming();
        world.MakeHole(centre, radius, true);
    }
    state.counters["voxels_removed"] = double(counter.removed) / double(state.iterations());
    state.counters["ns_per_removed_voxel"] =
        benchmark::Counter(double(counter.removed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MakeHole_DetailWorld)->Arg(8)->Arg(16)->ArgName("radius")->Unit(benchmark::kMicrosecond);

struct SpinningVoxel : KW::DynamicVoxel {
    void Update() override {
        angle += 900.0f * anim_factor;
        position.y += 2.0f * anim_factor;
        lifetime = 1000.0f;  // lives through the whole run
    }
};

void BM_DynamicUpdateAndVertices_512(benchmark::State& state) {
    KW::VoxelWorld world;
    world.SetSize({16, 16, 16}, {16, 16, 16}, 512);
    for (int i = 0; i < 512; ++i) {
        auto* v = new SpinningVoxel;
        v->position = {float(i % 16), float(i / 16 % 16), float(i / 256)};
        v->rotation_axis = {0.6f, 0.0f, 0.8f};
        v->half_size = 0.25f;
        world.AddDynamicVoxel(v);
    }
    for (auto _ : state) {
        world.Update(1.0f / 120.0f);
        world.BuildDynamicVertices();
        benchmark::DoNotOptimize(world.DynamicVertices());
    }
    state.counters["voxels"] = world.DynamicVoxelCount();
}
BENCHMARK(BM_DynamicUpdateAndVertices_512)->Unit(benchmark::kMicrosecond);

// The floor for the above: copying the 512 x 8 vertices once.
void BM_CopyDynamicVertices_512(benchmark::State& state) {
    std::vector<KW::DynamicVoxelVertex> from(512 * 8), to(512 * 8);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), from.size() * sizeof(KW::DynamicVoxelVertex));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyDynamicVertices_512)->Unit(benchmark::kMicrosecond);

}  // namespace
