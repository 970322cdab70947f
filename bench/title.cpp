// The title screen at 1024 x 768 in a hidden window: how long the program
// takes from building the game manager to the first drawn title frame, and
// what one title frame (sky, voxel logo, parallax bands, menu layout) costs
// against an empty frame of the same game manager. Each frame ends with
// glFinish, so the renderer's work is measured, not just its queueing.
#include <benchmark/benchmark.h>

#include <SDL_opengl.h>

#include "GLBenchWindow.h"
#include "core/GameManager.h"
#include "core/GameState.h"
#include "data/Paths.h"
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
KW::GameManager& FreshManager() {
    KW::GameManager::Destroy();
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, PIPWHIRL_ASSETS_DIR);
    KW::GameManager& manager = KW::GameManager::Access();
    manager.SetFixedFrameTime(1.0 / 60.0);
    manager.RegisterState(new Screen());
    manager.SetDisplay(1024, 768, 4.0f / 3.0f, 1.0f, 1.0f);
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
    if (!kwbench::OpenGLWindow("bench_title")) {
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

template <class Screen>
void RunFrames(benchmark::State& state) {
    if (!kwbench::OpenGLWindow("bench_title")) {
        state.SkipWithError("no GL window");
        return;
    }
    KW::GameManager& manager = FreshManager<Screen>();
    // Past the enter transition and the first logo rebuilds.
    for (int i = 0; i < 120; ++i) Frame(manager);
    for (auto _ : state) Frame(manager);
    KW::GameManager::Destroy();
}

void BM_EmptyFrame(benchmark::State& state) { RunFrames<EmptyState>(state); }
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);

void BM_TitleFrame(benchmark::State& state) { RunFrames<Pipwhirl::Title>(state); }
BENCHMARK(BM_TitleFrame)->Unit(benchmark::kMillisecond);

}  // namespace
