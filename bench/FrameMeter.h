// Frame times and heap allocations of the benchmarks that promise no
// allocation in steady state. The header replaces malloc, calloc, realloc
// and operator new for the whole program, so every allocation of every
// thread (the GL driver's included) passes the counter: include it from one
// source file of a benchmark program only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace kwbench {

inline std::atomic<bool> counting_allocations{false};
inline std::atomic<uint64_t> allocations_counted{0};

inline void CountAllocation() {
    if (counting_allocations.load(std::memory_order_relaxed))
        allocations_counted.fetch_add(1, std::memory_order_relaxed);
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

    // Runs one frame, timing it and counting what it allocates.
    template <class Frame>
    void Measure(Frame frame) {
        allocations_counted = 0;
        counting_allocations = true;
        auto start = std::chrono::steady_clock::now();
        frame();
        auto end = std::chrono::steady_clock::now();
        counting_allocations = false;
        allocations += allocations_counted;
        ms.push_back(Millis(end - start));
    }
    double AllocationsPerFrame() const { return ms.empty() ? 0.0 : double(allocations) / double(ms.size()); }
};

}  // namespace kwbench
