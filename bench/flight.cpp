// SPDX-License-Identifier: GPL-3.0-or-later
// The flight: (a) the game logic of one frame (Update of the flight with its
// holes, debris, floating texts and a section switch every 120 frames)
// against the 16.7 ms frame, mean and worst; (b) a whole flight frame drawn
// at 1024 x 768 and at 1920 x 1080 (worlds in fog, bird, backdrop, texts,
// the HUD layout) against an empty frame of the same size: median and 99th
// percentile of the wall time, the CPU time a frame over all threads, and
// the fragments shaded and kept per pixel by draw group; (c) heap
// allocations per frame in steady flight, counted by a malloc counter
// around the frame: the engine's and the game's own (target 0) apart from
// those inside the GL driver; (d) the drawn flight with the ghost of a best
// run beside the bird against the same flight without it, frame by frame in
// turn (setting "ghost" on and off), so both see the same scenes and load.
//
// With PIPWHIRL_BENCH_SHOTS=DIR the frame drawn after the counted ones is
// written to DIR/flight-WxH.png (and the empty one to empty-WxH.png); the
// flight is the same frame of the same game in every build.
//
// The logic flaps in a fixed rhythm that keeps it in the hills, so every
// frame cuts holes and makes debris; the drawn flight flies as a player
// does, over the hills with the sky behind. Both are kept alive (energy
// topped up).
#include <benchmark/benchmark.h>

#include <SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/rules/FixtureReplay.h"
#include "DrawStats.h"
#include "FrameMeter.h"
#include "GLBenchWindow.h"
#include "core/GameManager.h"
#include "core/GameState.h"
#include "data/Paths.h"
#include "data/Settings.h"
#include "data/TempDir.h"
#include "game/Flight.h"
#include "game/PlayerData.h"
#include "game/Replay.h"
#include "layout/Layout.h"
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

void KeepFlying(Pipwhirl::Flight& flight) {
    flight.Player().energy = 1.0f;
    if (flight.Rules().BirdY() < 30.0f) flight.Rules().SetBirdY(60.0f);
}

using kwbench::FrameMeter;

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
        // The player's own files (settings, best runs) stay out of it.
        static TempDir storage;
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Storage, storage.path.c_str());
        manager = &KW::GameManager::Access();
        manager->SetFixedFrameTime(1.0 / 60.0);
    }
    return *manager;
}

// (a) and (c): the logic alone, headless.
void BM_FlightLogicFrame(benchmark::State& state) {
    Manager();
    Pipwhirl::Flight flight(true);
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
    state.counters["sections"] = flight.Rules().SectionsScrolled();
    flight.Exit();
}
BENCHMARK(BM_FlightLogicFrame)->Unit(benchmark::kMillisecond)->Iterations(3000);

// A state with nothing to draw: the game manager's own frame.
class EmptyState : public KW::GameState {
public:
    EmptyState() : KW::GameState(1) {}
};

// The empty frame of each size, the baseline of the flight's.
kwbench::FrameSummary empty_frame[2];
int SizeIndex(int w) { return w > 1024 ? 1 : 0; }

// The sizes measured: a 1024 x 768 window and a 1920 x 1080 full screen.
void Sizes(benchmark::internal::Benchmark* b) { b->Args({1024, 768})->Args({1920, 1080}); }

bool UseSize(benchmark::State& state, KW::GameManager& manager, int& w, int& h) {
    w = int(state.range(0));
    h = int(state.range(1));
    if (!kwbench::SizeGLWindow("bench_flight", w, h)) {
        state.SkipWithError("the GL window did not take the size");
        return false;
    }
    manager.SetDisplay(w, h, float(w) / float(h), 1.0f, 1.0f);
    return true;
}

std::string ShotName(const char* what, int w, int h) {
    return std::string(what) + "-" + std::to_string(w) + "x" + std::to_string(h);
}

// (b): whole frames in a hidden window, each ended by glFinish.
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
        manager.Update();
    }
    int w, h;
    if (!UseSize(state, manager, w, h)) return;
    auto frame = [&] {
        manager.Render();
        glFinish();
    };
    for (int k = 0; k < 30; ++k) frame();
    kwbench::FragmentCounter fragments;
    for (int k = 0; k < 10; ++k) fragments.Count(frame);
    kwbench::FrameTimes times;
    for (auto _ : state) times.Measure(frame);
    kwbench::SaveShot(ShotName("empty", w, h).c_str(), w, h);
    empty_frame[SizeIndex(w)] = kwbench::ReportFrames(state, times);
    fragments.Report(state, "empty frame", w, h);
}
BENCHMARK(BM_EmptyFrame)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(600);

// The replay the drawn flight plays: a player's game, written a frame ahead
// by Autopilot from what the flight shows. The manager's whole frame (input,
// audio, the layouts' animation, the flight's step) runs as in the game,
// with the flaps coming from the replay instead of the keyboard.
std::vector<Pipwhirl::ReplayGame>& PlayersReplay() {
    static std::vector<Pipwhirl::ReplayGame> games(1);
    if (games[0].frames.empty()) {
        Pipwhirl::FlightInput still;
        still.dt = 1.0f / 60.0f;
        games[0].frames.assign(100000, still);
    }
    return games;
}

// A player's flap: the tap that starts the flight, then whenever the bird
// sinks to within a few voxels of the highest ground ahead, so it skims the
// hills (cutting through some and taking pickups) with the sky behind it,
// as players fly. A flap is a press after a release.
uint8_t Autopilot(const Pipwhirl::Flight& flight) {
    KW::Layout* hud = flight.MainLayout();
    if (hud && hud->IsVariableTrue("tapinfo")) return flight.Rules().FlapHeld() ? 0 : Pipwhirl::Input_Flap;
    const float bird_row = 0.25f * flight.Rules().BirdY() + flight.Rules().CameraHeight() + 1.375f;
    const unsigned column = unsigned(25.75f + flight.Rules().Scroll());
    unsigned ground = 0;
    for (unsigned ahead = 0; ahead < 8; ++ahead)
        ground = std::max(ground, flight.Rules().GetTerrainMaxHeightAt({column + ahead, 0, 7}));
    const bool low = bird_row < float(ground) + 4.0f && flight.Rules().VerticalSpeed() < 4.0f;
    return low && !flight.Rules().FlapHeld() ? Pipwhirl::Input_Flap : 0;
}

// One flight for both sizes, started once; the second size goes on with the
// same game.
Pipwhirl::Flight* StartedFlight(benchmark::State& state, KW::GameManager& manager) {
    static Pipwhirl::Flight* flight = nullptr;
    if (flight) return flight;
    flight = new Pipwhirl::Flight(false);
    flight->SetPlayback(&PlayersReplay());
    manager.RegisterState(flight);
    manager.ChangeToState(Pipwhirl::State_Flight);
    for (int i = 0; i < 10 && manager.Current() != flight; ++i) manager.Update();
    if (manager.Current() != flight) state.SkipWithError("the flight did not start");
    return flight;
}

// The drawn flight at the benchmark's size; null (the benchmark skipped)
// without a GL window or a flight.
Pipwhirl::Flight* FlightAtSize(benchmark::State& state, int& w, int& h) {
    if (!kwbench::OpenGLWindow("bench_flight")) {
        state.SkipWithError("no GL window");
        return nullptr;
    }
    KW::GameManager& manager = Manager();
    if (!UseSize(state, manager, w, h)) return nullptr;
    Pipwhirl::Flight* flight = StartedFlight(state, manager);
    return manager.Current() == flight ? flight : nullptr;
}

// One whole frame of the flight, the player's flap written a frame ahead,
// ended by glFinish.
void FlownFrame(Pipwhirl::Flight& flight) {
    std::vector<Pipwhirl::FlightInput>& replay = PlayersReplay()[0].frames;
    KeepFlying(flight);
    replay[flight.Rules().Frame() % replay.size()].flags = Autopilot(flight);
    Manager().Update();
    Manager().Render();
    glFinish();
}

void BM_FlightFrame(benchmark::State& state) {
    int w, h;
    Pipwhirl::Flight* flight = FlightAtSize(state, w, h);
    if (!flight) return;
    auto frame = [flight] { FlownFrame(*flight); };
    // Past the curtain, the first sections and the pools' first round.
    for (int k = 0; k < 300; ++k) frame();
    // Allocations and fragments are counted in frames of their own: the
    // counter looks at the stack of each of the driver's allocations (about
    // a hundred a frame), and the fragment queries wait for the renderer;
    // both would be charged to the timed frames.
    FrameMeter counted;
    for (int k = 0; k < 300; ++k) counted.Measure(frame);
    kwbench::FragmentCounter fragments;
    // The flight writes the triangles its worlds drew ("fps": frames a
    // second, chunk triangles, debris triangles): on a software renderer
    // each costs about a microsecond, whatever its size.
    double chunk_triangles = 0, debris_triangles = 0;
    for (int k = 0; k < 60; ++k) {
        fragments.Count(frame);
        unsigned fps = 0, chunks = 0, debris = 0;
        if (sscanf(flight->MainLayout()->GetVariable("fps").c_str(), "%u %u %u", &fps, &chunks, &debris) == 3) {
            chunk_triangles += chunks / 60.0;
            debris_triangles += debris / 60.0;
        }
    }
    state.counters["chunk_triangles"] = chunk_triangles;
    state.counters["debris_triangles"] = debris_triangles;
    kwbench::SaveShot(ShotName("flight", w, h).c_str(), w, h);
    kwbench::FrameTimes times;
    for (auto _ : state) times.Measure(frame);
    kwbench::ReportFrames(state, times, &empty_frame[SizeIndex(w)]);
    kwbench::ReportAllocations(state, counted);
    fragments.Report(state, "flight frame", w, h);
}
BENCHMARK(BM_FlightFrame)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(600);

// (d): the committed best run on Normal (about 95 s of flight) flies beside
// the drawn flight; "ghost_shown" is the share of the frames with the ghost
// that drew it (1 unless the flight outlived the run).
void BM_FlightFrameGhost(benchmark::State& state) {
    int w, h;
    Pipwhirl::Flight* flight = FlightAtSize(state, w, h);
    if (!flight || !flight->Ghosts()) return;
    static bool offered = false;
    if (!offered) {
        std::vector<Pipwhirl::ReplayGame> games;
        std::string error;
        if (!LoadFixtureReplay(PIPWHIRL_FIXTURES_DIR "/flight.replay", games, error) || games.size() < 2 ||
            games[1].difficulty != flight->Rules().Difficulty()) {
            state.SkipWithError(("no best run to fly beside: " + error).c_str());
            return;
        }
        flight->Ghosts()->Offer(games[1]);
        flight->Ghosts()->Settle(games[1].difficulty);
        offered = true;
    }
    KW::Settings& settings = KW::Settings::Access();
    auto frame = [flight] { FlownFrame(*flight); };
    settings.Set("ghost", true);
    for (int k = 0; k < 60; ++k) frame();
    kwbench::FrameTimes with, without;
    unsigned shown = 0;
    for (auto _ : state) {
        settings.Set("ghost", true);
        with.Measure(frame);
        shown += flight->GhostShown();
        settings.Set("ghost", false);
        without.Measure(frame);
    }
    settings.Set("ghost", true);
    kwbench::SaveShot(ShotName("flight-ghost", w, h).c_str(), w, h);
    const kwbench::FrameSummary off = kwbench::ReportFrames(state, without);
    const kwbench::FrameSummary on = kwbench::ReportFrames(state, with);
    state.counters["without_median_ms"] = off.median_ms;
    state.counters["ghost_ms"] = on.median_ms - off.median_ms;
    state.counters["with_vs_without"] = off.median_ms > 0 ? on.median_ms / off.median_ms : 0.0;
    state.counters["ghost_shown"] = with.wall_ms.empty() ? 0.0 : double(shown) / double(with.wall_ms.size());
}
BENCHMARK(BM_FlightFrameGhost)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
