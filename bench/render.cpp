// SPDX-License-Identifier: GPL-3.0-or-later
// Render layer figures, measured against a real GL context (run under a
// display; scripts/with-display starts Xvfb with Mesa llvmpipe):
//  - ApplyCurrentStates when nothing changed: ns per call and GL calls sent
//    per call (the cache's whole point is that this is 0);
//  - the empty frame (clear + swap) at 1024 x 768: the baseline every later
//    frame figure is divided by.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>

#include "render/RAL.h"
#include "render/VertexList.h"

namespace {

SDL_Window* OpenWindow() {
    static SDL_Window* window = nullptr;
    if (window) return window;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
    KW::RAL::SetContextAttributes();
    window = SDL_CreateWindow("render bench", 0, 0, 1024, 768, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) return nullptr;
    KW::RAL::VSync(false);  // measure the renderer, not the display rate
    if (!KW::RAL::InitRAL(window)) return nullptr;
    fprintf(stderr, "renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    KW::application_width = 1024.0f;
    KW::application_height = 768.0f;
    KW::window_width = 1024;
    KW::window_height = 768;
    return window;
}

void BM_ApplyCurrentStates_NothingChanged(benchmark::State& state) {
    if (!OpenWindow()) {
        state.SkipWithError("no GL context (no display?)");
        return;
    }
    // A typical layout state: texturing and blending on, a bound 2D list.
    KW::VertexList_2D list;
    list.Allocate(6);
    list.Bind();
    KW::RAL::EnableRenderFlag(KW::RAL::RenderFlag_Blend);
    KW::SetBlendMode(0, false);
    KW::RAL::Color4f(1, 1, 1, 1);
    KW::RAL::ApplyCurrentStates();
    uint64_t before = KW::RAL::gl_call_count;
    for (auto _ : state) KW::RAL::ApplyCurrentStates();
    state.counters["gl_calls_per_apply"] = benchmark::Counter(
        double(KW::RAL::gl_call_count - before) / double(state.iterations()));
}
BENCHMARK(BM_ApplyCurrentStates_NothingChanged);

void BM_EmptyFrame_1024x768(benchmark::State& state) {
    if (!OpenWindow()) {
        state.SkipWithError("no GL context (no display?)");
        return;
    }
    KW::RAL::ClearColor4f(0.2f, 0.3f, 0.4f, 1.0f);
    for (auto _ : state) {
        KW::BeginFrame(-1.0, false);
        KW::RAL::Clear(1 | 2);
        KW::EndFrame();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptyFrame_1024x768)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
