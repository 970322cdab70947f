// SPDX-License-Identifier: GPL-3.0-or-later
// The title screen: how long the real program takes from its launch
// (process, display, window, GL context, game manager, title) to its first
// title frame on screen at 1024 x 768; the same from building the game
// manager in a hidden window; and what one title frame (sky, voxel logo,
// parallax bands, menu layout, the welcome dialog of a first visit) costs
// at 1024 x 768 and at 1920 x 1080 against an empty frame of the same size
// and game manager: median and 99th percentile of the wall time, CPU time
// over all threads, fragments per pixel by draw group. Each in-process frame
// ends with glFinish, so the renderer's work is measured, not just its
// queueing.
//
// With PIPWHIRL_BENCH_SHOTS=DIR the frame drawn after the counted ones is
// written to DIR/title-WxH.png: the same frame in every build (fixed frame
// time, the random generator seeded).
#include <benchmark/benchmark.h>

#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "DrawStats.h"
#include "GLBenchWindow.h"
#include "data/TempDir.h"
#include "core/GameManager.h"
#include "core/GameState.h"
#include "data/Paths.h"
#include "foundation/RandomMT.h"
#include "game/Title.h"

namespace {

// A state with nothing to draw: the game manager's own frame cost.
class EmptyState : public KW::GameState {
public:
    EmptyState() : KW::GameState(1) {}
};

// States take their services from the game manager when they are built, so
// the state is made after the manager.
template <class Screen>
KW::GameManager& FreshManager(int w = 1024, int h = 768) {
    KW::GameManager::Destroy();
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, PIPWHIRL_ASSETS_DIR);
    KW::GameManager& manager = KW::GameManager::Access();
    manager.SetFixedFrameTime(1.0 / 60.0);
    manager.RegisterState(new Screen());
    manager.SetDisplay(w, h, float(w) / float(h), 1.0f, 1.0f);
    return manager;
}

void Frame(KW::GameManager& manager) {
    manager.Update();
    manager.Render();
    glFinish();
}

// Building the manager, reading res.xml and the settings, entering the title
// (models, logo world, layouts, textures, fonts) and drawing its first frame.
void BM_StartToFirstTitleFrame(benchmark::State& state) {
    if (!kwbench::SizeGLWindow("bench_title", 1024, 768)) {
        state.SkipWithError("no GL window");
        return;
    }
    for (auto _ : state) {
        KW::GameManager& manager = FreshManager<Pipwhirl::Title>();
        Frame(manager);
        benchmark::DoNotOptimize(manager.RenderedFrames());
    }
    KW::GameManager::Destroy();
}
BENCHMARK(BM_StartToFirstTitleFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

double Monotonic() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

extern "C" char** environ;

// The game binary launched with PIPWHIRL_TIME_TO_TITLE in a 1024 x 768 window
// with a fresh storage directory (a first run, welcome dialog and all): it
// starts on the title and prints the monotonic time at which its first
// title frame was shown, then ends. The time counts from just before the
// launch.
void BM_LaunchToFirstTitleFrame(benchmark::State& state) {
    for (auto _ : state) {
        TempDir storage;
        std::vector<std::string> args = {PIPWHIRL_GAME, "--windowed", "--data", PIPWHIRL_ASSETS_DIR, "--storage",
                                         storage.path};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        std::vector<std::string> env = {"PIPWHIRL_TIME_TO_TITLE=1"};
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "PIPWHIRL_TIME_TO_TITLE=", 23) != 0) env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(&e[0]);
        envp.push_back(nullptr);

        int out[2];
        if (pipe(out) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        pid_t game = 0;
        double start = Monotonic();
        int spawned = posix_spawn(&game, PIPWHIRL_GAME, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string report;
        char buffer[256];
        for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
        close(out[0]);
        int status = 0;
        if (spawned == 0) waitpid(game, &status, 0);
        double shown = 0;
        size_t at = report.find("first title frame at ");
        if (spawned != 0 || at == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            (shown = atof(report.c_str() + at + 21)) <= start) {
            state.SkipWithError("the game reported no title frame");
            return;
        }
        state.SetIterationTime(shown - start);
    }
}
BENCHMARK(BM_LaunchToFirstTitleFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The empty frame of each size, the baseline of the title's.
kwbench::FrameSummary empty_frame[2];

template <class Screen>
void RunFrames(benchmark::State& state, const char* shot) {
    const int w = int(state.range(0)), h = int(state.range(1));
    if (!kwbench::SizeGLWindow("bench_title", w, h)) {
        state.SkipWithError("no GL window of that size");
        return;
    }
    KW::GameManager& manager = FreshManager<Screen>(w, h);
    KW::BuiltInRandomGenerator.Seed(1);
    // Past the enter transition and the first logo rebuilds.
    for (int i = 0; i < 120; ++i) Frame(manager);
    kwbench::FragmentCounter fragments;
    for (int i = 0; i < 30; ++i) fragments.Count([&] { Frame(manager); });
    kwbench::SaveShot((std::string(shot) + "-" + std::to_string(w) + "x" + std::to_string(h)).c_str(), w, h);
    kwbench::FrameTimes times;
    for (auto _ : state) times.Measure([&] { Frame(manager); });
    kwbench::FrameSummary& empty = empty_frame[w > 1024 ? 1 : 0];
    if (shot == std::string("empty")) empty = kwbench::ReportFrames(state, times);
    else kwbench::ReportFrames(state, times, &empty);
    fragments.Report(state, shot, w, h);
    KW::GameManager::Destroy();
}

void Sizes(benchmark::internal::Benchmark* b) { b->Args({1024, 768})->Args({1920, 1080}); }

void BM_EmptyFrame(benchmark::State& state) { RunFrames<EmptyState>(state, "empty"); }
BENCHMARK(BM_EmptyFrame)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_TitleFrame(benchmark::State& state) { RunFrames<Pipwhirl::Title>(state, "title"); }
BENCHMARK(BM_TitleFrame)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
