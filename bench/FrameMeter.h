// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <link.h>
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
// Time this thread spent looking (up to a few microseconds an allocation),
// taken out of the frame times.
inline thread_local std::chrono::steady_clock::duration stack_walk_time{};

// Code addresses looked up before: the address, with bit 63 set when it
// lies in the GL driver (one word, so threads never see half an entry).
inline std::atomic<uint64_t> known_code[1024];
constexpr uint64_t kDriverBit = uint64_t(1) << 63;

// True when the code address lies in the GL driver (Mesa's libraries, the
// GL dispatch, LLVM behind llvmpipe): the loaded object holding it is
// found by its segments, no symbol search.
inline bool InGLDriver(const void* address) {
    const uint64_t key = reinterpret_cast<uintptr_t>(address);
    std::atomic<uint64_t>& slot = known_code[(key ^ (key >> 10)) % 1024];
    const uint64_t known = slot.load(std::memory_order_relaxed);
    if (known != 0 && (known & ~kDriverBit) == key) return (known & kDriverBit) != 0;
    struct Search {
        uintptr_t address;
        bool driver;
    } search{reinterpret_cast<uintptr_t>(address), false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            Search& s = *static_cast<Search*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (segment.p_type != PT_LOAD || s.address < start || s.address - start >= segment.p_memsz)
                    continue;
                static const char* const kDriverLibraries[] = {"/dri/", "libGL", "libglapi", "libLLVM"};
                for (const char* library : kDriverLibraries)
                    if (info->dlpi_name && strstr(info->dlpi_name, library)) s.driver = true;
                return 1;
            }
            return 0;
        },
        &search);
    slot.store(key | (search.driver ? kDriverBit : 0), std::memory_order_relaxed);
    return search.driver;
}

// True when the allocating code or a caller on its stack lies in the GL
// driver. Most of the driver's allocations call malloc directly, which
// spares the walk up the stack.
inline bool CalledFromGLDriver(const void* allocating_code) {
    if (InGLDriver(allocating_code)) return true;
    void* frames[48];
    const int count = backtrace(frames, 48);
    for (int i = 1; i < count; ++i)
        if (InGLDriver(frames[i])) return true;
    return false;
}

inline void CountAllocation(const void* allocating_code) {
    if (!counting_allocations.load(std::memory_order_relaxed) || walking_stack) return;
    allocations_counted.fetch_add(1, std::memory_order_relaxed);
    walking_stack = true;
    const auto start = std::chrono::steady_clock::now();
    if (CalledFromGLDriver(allocating_code)) driver_allocations_counted.fetch_add(1, std::memory_order_relaxed);
    stack_walk_time += std::chrono::steady_clock::now() - start;
    walking_stack = false;
}

}  // namespace kwbench

extern "C" void* malloc(size_t n) {
    kwbench::CountAllocation(__builtin_return_address(0));
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
    kwbench::CountAllocation(__builtin_return_address(0));
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n) {
    kwbench::CountAllocation(__builtin_return_address(0));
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
        stack_walk_time = {};
        counting_allocations = true;
        auto start = std::chrono::steady_clock::now();
        frame();
        auto end = std::chrono::steady_clock::now();
        counting_allocations = false;
        allocations += allocations_counted;
        driver_allocations += driver_allocations_counted;
        ms.push_back(Millis(end - start - stack_walk_time));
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
