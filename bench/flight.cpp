// SPDX-License-Identifier: GPL-3.0-or-later
// The flight: (a) the game logic of one frame (Update of the flight with its
// holes, debris, floating texts and a section switch every 120 frames)
// against the 16.7 ms frame, mean and worst; (b) a whole flight frame drawn
// at 1024 x 768 (worlds in fog, bird, backdrop, texts, the HUD layout)
// against an empty frame, median and 99th percentile, with the frames per
// second; (c) heap allocations per frame in steady flight, counted by a
// malloc counter around the frame: the engine's and the game's own (target
// 0) apart from those inside the GL driver.
//
// The flight flaps in a fixed rhythm that keeps it in the corridor and is
// kept alive (energy topped up), so every frame cuts holes and makes debris.
#include <benchmark/benchmark.h>

#include <SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "FrameMeter.h"
#include "GLBenchWindow.h"
#include "core/GameManager.h"
#include "core/GameState.h"
#include "core/Settings.h"
#include "data/Paths.h"
#include "game/PlayerData.h"
#include "game/Replay.h"
#include "game/Test2.h"
#include "resources/Resources.h"

namespace {

constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// The flight's rhythm: a flap every 35 frames holds the bird about level.
Pipwhirl::FlightInput InputOf(uint32_t k) {
    Pipwhirl::FlightInput in;
    in.dt = 1.0f / 60.0f;
    in.flags = (k % 35 < 2) ? Pipwhirl::Input_Flap : 0;
    return in;
}

void KeepFlying(Pipwhirl::Test2& flight) {
    flight.Player().energy = 1.0f;
    if (flight.BirdY() < 30.0f) flight.SetBirdY(60.0f);
}

using kwbench::FrameMeter;
using kwbench::Millis;

void Report(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) sum += m;
    state.counters["mean_ms"] = sum / double(ms.size());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["worst_ms"] = ms.back();
    state.counters["budget_share"] = (sum / double(ms.size())) / kFrameBudgetMs;
    state.counters["fps"] = 1000.0 / ms[ms.size() / 2];
}

KW::GameManager& Manager() {
    static KW::GameManager* manager = nullptr;
    if (!manager) {
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, PIPWHIRL_ASSETS_DIR);
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Data, PIPWHIRL_ASSETS_DIR);
        manager = &KW::GameManager::Access();
        manager->SetFixedFrameTime(1.0 / 60.0);
    }
    return *manager;
}

// (a) and (c): the logic alone, headless.
void BM_FlightLogicFrame(benchmark::State& state) {
    Manager();
    Pipwhirl::Test2 flight(true);
    if (!flight.Enter()) {
        state.SkipWithError(flight.error());
        return;
    }
    uint32_t k = 0;
    // Past the first sections and the pools' first round.
    for (; k < 600; ++k) {
        KeepFlying(flight);
        flight.Step(InputOf(k), false);
    }
    FrameMeter meter;
    for (auto _ : state) {
        KeepFlying(flight);
        meter.Measure([&] { flight.Step(InputOf(k++), false); });
    }
    Report(state, meter.ms);
    kwbench::ReportAllocations(state, meter);
    state.counters["sections"] = flight.SectionsScrolled();
    flight.Exit();
}
BENCHMARK(BM_FlightLogicFrame)->Unit(benchmark::kMillisecond)->Iterations(3000);

// A state with nothing to draw: the game manager's own frame.
class EmptyState : public KW::GameState {
public:
    EmptyState() : KW::GameState(1) {}
};

// (b): whole frames in a hidden 1024 x 768 window, each ended by glFinish.
void BM_EmptyFrame(benchmark::State& state) {
    if (!kwbench::OpenGLWindow("bench_flight")) {
        state.SkipWithError("no GL window");
        return;
    }
    KW::GameManager& manager = Manager();
    static EmptyState* empty = nullptr;
    if (!empty) {
        empty = new EmptyState();
        manager.RegisterState(empty);
        manager.SetDisplay(1024, 768, 4.0f / 3.0f, 1.0f, 1.0f);
        manager.Update();
    }
    std::vector<double> ms;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        manager.Render();
        glFinish();
        ms.push_back(Millis(std::chrono::steady_clock::now() - start));
    }
    Report(state, ms);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->Iterations(600);

// The rhythm as a replay: the manager's whole frame (input, audio, the
// layouts' animation, the flight's step) runs as in the game, with the
// flaps coming from the replay instead of the keyboard.
const std::vector<Pipwhirl::ReplayGame>& RhythmReplay() {
    static std::vector<Pipwhirl::ReplayGame> games(1);
    if (games[0].frames.empty())
        for (uint32_t k = 0; k < 100000; ++k) games[0].frames.push_back(InputOf(k));
    return games;
}

void BM_FlightFrame(benchmark::State& state) {
    if (!kwbench::OpenGLWindow("bench_flight")) {
        state.SkipWithError("no GL window");
        return;
    }
    KW::GameManager& manager = Manager();
    Pipwhirl::Test2* flight = new Pipwhirl::Test2(false);
    flight->SetPlayback(&RhythmReplay());
    manager.RegisterState(flight);
    manager.SetDisplay(1024, 768, 4.0f / 3.0f, 1.0f, 1.0f);
    manager.ChangeToState(Pipwhirl::State_Test2);
    for (int i = 0; i < 10 && manager.Current() != flight; ++i) manager.Update();
    if (manager.Current() != flight) {
        state.SkipWithError("the flight did not start");
        return;
    }
    // Past the curtain, the first sections and the pools' first round.
    auto frame = [&] {
        KeepFlying(*flight);
        manager.Update();
        manager.Render();
        glFinish();
    };
    for (int k = 0; k < 300; ++k) frame();
    // Allocations are counted in frames of their own: the counter looks at
    // the stack of each of the driver's (about a hundred a frame), which
    // would be charged to the timed frames.
    FrameMeter counted;
    for (int k = 0; k < 300; ++k) counted.Measure(frame);
    std::vector<double> ms;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        frame();
        ms.push_back(Millis(std::chrono::steady_clock::now() - start));
    }
    Report(state, ms);
    kwbench::ReportAllocations(state, counted);
}
BENCHMARK(BM_FlightFrame)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
