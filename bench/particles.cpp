// SPDX-License-Identifier: GPL-3.0-or-later
// Particle figures with 8,192 living particles in one emitter (its texture
// comes from the registry, so this runs under a display;
// scripts/with-display starts Xvfb with Mesa llvmpipe):
//  - the emitter's update (ageing, the full per-particle step of an effect
//    with random sizes, colours, directions, acceleration and rotation),
//    ns per particle;
//  - the baseline: the least a particle step can be (position += velocity
//    × t, life −= t) over the same particle records;
//  - filling the shared batch with the effect's quads and drawing them;
//  - heap allocations per update and per drawing: the engine's own
//    (allocs_per_frame, target 0) and the GL driver's, counted by a malloc
//    counter around each.
// The particles live 1000 to 2000 s: long enough to outlast a run, short
// enough that a frame's step still shows in a float life (at a million
// seconds it would not, and they would stay at age 0, unseen, fading in).
#include <benchmark/benchmark.h>

#include <SDL_opengl.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/Files.h"
#include "render/Particle.h"
#include "render/RAL.h"
#include "FrameMeter.h"
#include "GLBenchWindow.h"
#include "render/RenderResources.h"
#include "resources/Resources.h"

namespace {

constexpr unsigned kParticles = 8192;
constexpr float kStep = 1.0f / 60.0f;

const char* kEffect = R"(<fx><particle_emitter>
  <max_particles value="8192"/>
  <emitter_particles_per_second value="1000000"/>
  <emitter_type value="0"/> <emitter_size value="200,100,0"/>
  <life_time value="1000" value2="2000"/>
  <start_size value="2" value2="4"/> <end_size value="0.5" value2="1"/>
  <start_direction value="-10,20,0" value2="10,40,0"/> <end_direction value="0,5,0" value2="0,10,0"/>
  <start_acceleration value="0,-30,0" value2="0,-40,0"/>
  <start_rotation value="-90" value2="90"/>
  <start_color value="#ffcc00" value2="#ff8000"/> <end_color value="#ff000000" value2="#80000000"/>
  <fade_out_duration value="0.3"/>
  <texture_file value="benchdot.png"/>
</particle_emitter></fx>)";

bool OpenWindow() { return kwbench::OpenGLWindow("particle bench"); }

// A full emitter: the effect file and a small white texture in a scratch
// directory, the texture registered under "benchdot". Null without a
// display.
KW::ParticleEffect_Combi* FullEffect(benchmark::State& state) {
    if (!OpenWindow()) {
        state.SkipWithError("no GL context (no display?)");
        return nullptr;
    }
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/pipwhirl-bench-XXXXXX";
        if (!mkdtemp(pattern)) return nullptr;
        dir = pattern;
        std::vector<unsigned char> white(16 * 16 * 4, 255);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 16;
        image.height = 16;
        image.format = PNG_FORMAT_RGBA;
        png_image_write_to_file(&image, (dir + "/benchdot.png").c_str(), 0, white.data(), 0, nullptr);
        if (FILE* f = fopen((dir + "/effect.xml").c_str(), "wb")) {
            fputs(kEffect, f);
            fclose(f);
        }
        KW::RegisterRenderResourceTypes(KW::Resources::Access());
        KW::Resources::Access().InstallExternalResource("benchdot", (dir + "/benchdot.png").c_str(),
                                                        KW::ResourceType_Texture);
    }
    KW::FileData file((dir + "/effect.xml").c_str(), KW::PathID_AsIs);
    auto* effect = new KW::ParticleEffect_Combi(1);
    effect->CreateFromData(file);
    effect->PlayAt({512, 384, 0});
    for (int i = 0; i < 100 && effect->GetEmitter(0)->LiveCount() < kParticles; ++i) effect->Update(kStep);
    if (effect->GetEmitter(0)->LiveCount() != kParticles) {
        state.SkipWithError("the emitter did not fill (no texture?)");
        effect->Release();
        return nullptr;
    }
    return effect;
}

void BM_ParticleUpdate_8192(benchmark::State& state) {
    KW::ParticleEffect_Combi* effect = FullEffect(state);
    if (!effect) return;
    kwbench::FrameMeter meter;
    for (auto _ : state) meter.Measure([&] { effect->Update(kStep); });
    kwbench::ReportAllocations(state, meter);
    state.counters["ns_per_particle"] = benchmark::Counter(
        double(kParticles) * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    effect->Release();
}
BENCHMARK(BM_ParticleUpdate_8192)->Unit(benchmark::kMicrosecond);

void BM_ParticleMinimalStep_8192_Baseline(benchmark::State& state) {
    std::vector<KW::Particle> particles(kParticles);
    for (unsigned i = 0; i < kParticles; ++i) {
        particles[i] = KW::Particle{};
        particles[i].direction = {float(i % 7), 1.0f, 0.0f};
        particles[i].remaining_life = 1e6f;
    }
    for (auto _ : state) {
        for (unsigned i = kParticles; i-- > 0;) {
            KW::Particle& p = particles[i];
            p.remaining_life -= kStep;
            p.position += p.direction * kStep;
        }
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_particle"] = benchmark::Counter(
        double(kParticles) * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParticleMinimalStep_8192_Baseline)->Unit(benchmark::kMicrosecond);

void BM_ParticleRender_8192(benchmark::State& state) {
    KW::ParticleEffect_Combi* effect = FullEffect(state);
    if (!effect) return;
    // The first drawing also has the driver build its shaders.
    effect->Render();
    glFinish();
    kwbench::FrameMeter meter;
    for (auto _ : state) {
        meter.Measure([&] {
            effect->Render();
            glFinish();
        });
    }
    kwbench::ReportAllocations(state, meter);
    state.counters["ns_per_particle"] = benchmark::Counter(
        double(kParticles) * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    effect->Release();
}
BENCHMARK(BM_ParticleRender_8192)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
