// SPDX-License-Identifier: GPL-3.0-or-later
// What a drawn frame costs on a software renderer, for the frame benchmarks:
// the CPU time of the whole process (llvmpipe shades on threads of its own,
// so the wall time of one thread says little), and the fragments shaded and
// kept per pixel, split by the draw groups the game names (RAL::DrawGroup).
//
// Fragments are counted with GL queries (pipeline statistics for the
// fragments shaded, occlusion for those that pass the depth test), whose
// results make the frame wait for the renderer: count in frames of their
// own, never in timed ones. Also frame-time statistics and the screenshots
// the benchmarks leave for before-and-after comparisons.
#pragma once

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <utility>
#include <vector>

#include "render/Image.h"
#include "render/RAL.h"

namespace kwbench {

// CPU time of the process, all threads, in milliseconds.
inline double ProcessCpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

inline double WallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Wall and CPU time of each timed frame.
struct FrameTimes {
    std::vector<double> wall_ms;
    std::vector<double> cpu_ms;

    template <class Frame>
    void Measure(Frame frame) {
        const double wall = WallMs(), cpu = ProcessCpuMs();
        frame();
        cpu_ms.push_back(ProcessCpuMs() - cpu);
        wall_ms.push_back(WallMs() - wall);
    }
};

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

inline double Mean(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x;
    return v.empty() ? 0.0 : sum / double(v.size());
}

// median_ms, p99_ms, worst_ms, fps and cpu_ms (mean CPU a frame over all
// threads); with a baseline (the empty frame of the same size) also
// median_vs_empty and cpu_vs_empty.
struct FrameSummary {
    double median_ms = 0, cpu_ms = 0;
};

inline FrameSummary ReportFrames(benchmark::State& state, const FrameTimes& t, const FrameSummary* empty = nullptr) {
    FrameSummary s{Percentile(t.wall_ms, 0.5), Mean(t.cpu_ms)};
    state.counters["median_ms"] = s.median_ms;
    state.counters["p99_ms"] = Percentile(t.wall_ms, 0.99);
    state.counters["worst_ms"] = Percentile(t.wall_ms, 1.0);
    state.counters["fps"] = s.median_ms > 0 ? 1000.0 / s.median_ms : 0.0;
    state.counters["cpu_ms"] = s.cpu_ms;
    if (empty && empty->median_ms > 0 && empty->cpu_ms > 0) {
        state.counters["median_vs_empty"] = s.median_ms / empty->median_ms;
        state.counters["cpu_vs_empty"] = s.cpu_ms / empty->cpu_ms;
    }
    return s;
}

// Counts fragments per draw group while it is installed (one at a time).
class FragmentCounter {
public:
    struct Group {
        std::string name;
        uint64_t shaded = 0;  // fragments the fragment stage ran for
        uint64_t passed = 0;  // of those, samples that passed the depth test
    };

    // False (and nothing is counted) when the driver lacks the queries.
    bool Available() {
        if (!Load()) return false;
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        return extensions && strstr(extensions, "GL_ARB_pipeline_statistics_query");
    }

    // Counts the draws of the function `frame` runs, by group; what is
    // drawn before the first group is named is counted as "frame".
    template <class Frame>
    void Count(Frame frame) {
        if (!Available()) {
            frame();
            return;
        }
        active = this;
        KW::RAL::draw_group_listener = &Listen;
        Open("frame");
        frame();
        Close();
        KW::RAL::draw_group_listener = nullptr;
        active = nullptr;
        Collect();
        frames += 1;
    }

    // px_shaded and px_kept for the whole frame and shaded_<group> and
    // kept_<group> for each group: fragments per pixel of a w x h frame,
    // averaged over the counted frames. Also printed as a table on stderr.
    void Report(benchmark::State& state, const char* what, int w, int h) const {
        if (frames == 0) return;
        const double per = 1.0 / (double(frames) * double(w) * double(h));
        double shaded = 0, passed = 0;
        fprintf(stderr, "%s: fragments per pixel at %dx%d (%u frames)\n", what, w, h, frames);
        for (const Group& g : groups) {
            shaded += double(g.shaded);
            passed += double(g.passed);
            state.counters["shaded_" + g.name] = double(g.shaded) * per;
            state.counters["kept_" + g.name] = double(g.passed) * per;
            fprintf(stderr, "  %-12s shaded %6.3f  kept %6.3f\n", g.name.c_str(), double(g.shaded) * per,
                    double(g.passed) * per);
        }
        state.counters["px_shaded"] = shaded * per;
        state.counters["px_kept"] = passed * per;
        fprintf(stderr, "  %-12s shaded %6.3f  kept %6.3f\n", "all", shaded * per, passed * per);
    }

    unsigned frames = 0;
    std::vector<Group> groups;  // sums over the counted frames, in first-drawn order

private:
    static constexpr GLenum kFragmentInvocations = 0x82F4;  // GL_FRAGMENT_SHADER_INVOCATIONS_ARB
    static constexpr GLenum kSamplesPassed = 0x8914;        // GL_SAMPLES_PASSED
    static constexpr GLenum kQueryResult = 0x8866;          // GL_QUERY_RESULT
    using GenQueries = void(APIENTRY*)(GLsizei, GLuint*);
    using BeginQuery = void(APIENTRY*)(GLenum, GLuint);
    using EndQuery = void(APIENTRY*)(GLenum);
    using GetQueryObject = void(APIENTRY*)(GLuint, GLenum, GLuint64*);

    struct Span {
        const char* name;
        GLuint shaded_query, passed_query;
    };

    static inline FragmentCounter* active = nullptr;
    static void Listen(const char* group) {
        if (!active) return;
        active->Close();
        active->Open(group);
    }

    bool Load() {
        if (gen) return true;
        gen = reinterpret_cast<GenQueries>(SDL_GL_GetProcAddress("glGenQueries"));
        begin = reinterpret_cast<BeginQuery>(SDL_GL_GetProcAddress("glBeginQuery"));
        end = reinterpret_cast<EndQuery>(SDL_GL_GetProcAddress("glEndQuery"));
        get = reinterpret_cast<GetQueryObject>(SDL_GL_GetProcAddress("glGetQueryObjectui64v"));
        if (!gen || !begin || !end || !get) gen = nullptr;
        return gen != nullptr;
    }

    void Open(const char* name) {
        if (used == pool.size()) {
            GLuint ids[2];
            gen(2, ids);
            pool.push_back({ids[0], ids[1]});
        }
        const std::pair<GLuint, GLuint> ids = pool[used++];
        spans.push_back({name, ids.first, ids.second});
        begin(kFragmentInvocations, ids.first);
        begin(kSamplesPassed, ids.second);
    }

    void Close() {
        end(kFragmentInvocations);
        end(kSamplesPassed);
    }

    void Collect() {
        for (const Span& s : spans) {
            GLuint64 shaded = 0, passed = 0;
            get(s.shaded_query, kQueryResult, &shaded);
            get(s.passed_query, kQueryResult, &passed);
            auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.name == s.name; });
            if (g == groups.end()) g = groups.insert(groups.end(), Group{s.name});
            g->shaded += shaded;
            g->passed += passed;
        }
        spans.clear();
        used = 0;
    }

    GenQueries gen = nullptr;
    BeginQuery begin = nullptr;
    EndQuery end = nullptr;
    GetQueryObject get = nullptr;
    std::vector<std::pair<GLuint, GLuint>> pool;
    size_t used = 0;
    std::vector<Span> spans;
};

// With PIPWHIRL_BENCH_SHOTS=DIR set, writes the frame just drawn (the back
// buffer, w x h) to DIR/NAME.png, so that the pictures of two builds can be
// compared pixel by pixel (kwtool png A --against B).
inline void SaveShot(const char* name, int w, int h) {
    const char* dir = getenv("PIPWHIRL_BENCH_SHOTS");
    if (!dir || !*dir) return;
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
    const std::string path = std::string(dir) + "/" + name + ".png";
    if (!KW::RAL::ReadPixels(0, 0, w, h, rgb.data()) ||
        !KW::WritePNG(path.c_str(), KW::PathID_AsIs, rgb.data(), w, h, -w * 3))
        fprintf(stderr, "cannot write %s\n", path.c_str());
}

}  // namespace kwbench
