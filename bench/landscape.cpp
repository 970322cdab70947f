// SPDX-License-Identifier: GPL-3.0-or-later
// The landscape's cost against the 16.7 ms frame budget of 60 Hz: a new game
// (the first eight sections drawn and every chunk of both worlds meshed) and
// one section switch as the flight makes it (scrolls, the new section drawn,
// the dirty chunks meshed again). Uses the game's own models and colour
// tables from the data directory. "budget" is the share of one frame.
#include <benchmark/benchmark.h>

#include <chrono>

#include "game/Landscape.h"

namespace {

constexpr double kFrameBudgetMs = 1000.0 / 60.0;

void MeshEverything(Pipwhirl::Landscape& land) {
    for (KW::VoxelWorld* world : {&land.terrain, &land.detail}) {
        for (uint32_t i = 0; i < world->ChunkCount(); ++i) world->GetChunk(i)->MarkDirty();
        world->RebuildDirtyChunks();
    }
}

// Wall time per iteration as a share of one frame (0.5 = half a frame).
void ReportBudget(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0) state.counters["budget"] = ms / double(state.iterations()) / kFrameBudgetMs;
}

void BM_NewGame(benchmark::State& state) {
    Pipwhirl::Landscape land;
    if (!land.Load()) {
        state.SkipWithError(land.error());
        return;
    }
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        land.NewGame(int(state.range(0)), 4);
        MeshEverything(land);
    }
    ReportBudget(state, start);
}
BENCHMARK(BM_NewGame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_SectionSwitch(benchmark::State& state) {
    Pipwhirl::Landscape land;
    if (!land.Load()) {
        state.SkipWithError(land.error());
        return;
    }
    land.NewGame(int(state.range(0)), 4);
    MeshEverything(land);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        land.ScrollOneSection();
        land.terrain.RebuildDirtyChunks();
        land.detail.RebuildDirtyChunks();
    }
    ReportBudget(state, start);
}
BENCHMARK(BM_SectionSwitch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
