// Frame times and heap allocations of the benchmarks that promise no
// allocation in steady state. The header replaces malloc, calloc, realloc
// and operator new for the whole program, so every allocation of every
// thread (the GL driver's included) passes the counter: include it from one
// source file of a benchmark program only.
//
// Mesa's llvmpipe allocates inside draw calls whatever the caller does (a
// few blocks per draw, more for larger ones, also with buffer objects), so
// the counter also tells the allocations made with the GL driver on the
// call stack apart: the rest are the engine's and the game's own.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>
#include <vector>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace kwbench {

inline std::atomic<bool> counting_allocations{false};
inline std::atomic<uint64_t> allocations_counted{0};
inline std::atomic<uint64_t> driver_allocations_counted{0};
// The first backtrace loads the unwinder (and allocates): done before main.
inline const int backtrace_primed = [] {
    void* frame[1];
    return backtrace(frame, 1);
}();
// Set while this thread looks at its stack (which may allocate itself).
inline thread_local bool walking_stack = false;

// True when a caller on the stack lies in the GL driver (Mesa's libraries,
// the GL dispatch, LLVM behind llvmpipe).
inline bool CalledFromGLDriver() {
    static const char* const kDriverLibraries[] = {"/dri/", "libGL", "libglapi", "libLLVM"};
    void* frames[48];
    const int count = backtrace(frames, 48);
    for (int i = 1; i < count; ++i) {
        Dl_info info;
        if (!dladdr(frames[i], &info) || !info.dli_fname) continue;
        for (const char* library : kDriverLibraries)
            if (strstr(info.dli_fname, library)) return true;
    }
    return false;
}

inline void CountAllocation() {
    if (!counting_allocations.load(std::memory_order_relaxed) || walking_stack) return;
    allocations_counted.fetch_add(1, std::memory_order_relaxed);
    walking_stack = true;
    if (CalledFromGLDriver()) driver_allocations_counted.fetch_add(1, std::memory_order_relaxed);
    walking_stack = false;
}

}  // namespace kwbench

extern "C" void* malloc(size_t n) {
    kwbench::CountAllocation();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
    kwbench::CountAllocation();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n) {
    kwbench::CountAllocation();
    return __libc_realloc(p, n);
}
extern "C" void free(void* p) { __libc_free(p); }
void* operator new(size_t n) {
    void* p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace kwbench {

inline double Millis(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Frame times and heap allocations of the measured frames.
struct FrameMeter {
    std::vector<double> ms;
    uint64_t allocations = 0;
    uint64_t driver_allocations = 0;  // of allocations, those inside the GL driver

    // Runs one frame, timing it and counting what it allocates.
    template <class Frame>
    void Measure(Frame frame) {
        allocations_counted = 0;
        driver_allocations_counted = 0;
        counting_allocations = true;
        auto start = std::chrono::steady_clock::now();
        frame();
        auto end = std::chrono::steady_clock::now();
        counting_allocations = false;
        allocations += allocations_counted;
        driver_allocations += driver_allocations_counted;
        ms.push_back(Millis(end - start));
    }
    double AllocationsPerFrame() const { return PerFrame(allocations); }
    // Allocations made outside the GL driver (the engine's and the game's).
    double OwnAllocationsPerFrame() const { return PerFrame(allocations - driver_allocations); }
    double PerFrame(uint64_t count) const { return ms.empty() ? 0.0 : double(count) / double(ms.size()); }
};

// The allocation counters of a frame benchmark: allocs_per_frame counts
// the engine's and the game's own (target 0), gl_driver_allocs_per_frame
// those made inside the GL driver.
inline void ReportAllocations(benchmark::State& state, const FrameMeter& meter) {
    state.counters["allocs_per_frame"] = meter.OwnAllocationsPerFrame();
    state.counters["gl_driver_allocs_per_frame"] = meter.PerFrame(meter.driver_allocations);
}

}  // namespace kwbench
