// SPDX-License-Identifier: GPL-3.0-or-later
// Foundation hot paths against the standard baselines, measured in the same
// run: the name hash against FNV-1a, the engine's generator against
// std::mt19937, and the engine's pointer sort against std::sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/Hash.h"
#include "foundation/QuickSort.h"
#include "foundation/RandomMT.h"

namespace {

// 256 distinct names of exactly 16 bytes, the length of a typical layout
// variable or resource name.
std::vector<std::string> MakeNames() {
    std::vector<std::string> names;
    KW::RandomMT g(42);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz_0123456789";
    for (int i = 0; i < 256; ++i) {
        std::string n(16, ' ');
        for (char& c : n) c = alphabet[g.Rand() % (sizeof alphabet - 1)];
        names.push_back(n);
    }
    return names;
}

uint32_t Fnv1a(const char* s) {
    uint32_t h = 2166136261u;
    for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
    return h;
}

template <uint32_t (*Hash)(const char*)>
void HashNames(benchmark::State& state) {
    std::vector<std::string> names = MakeNames();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Hash(names[i].c_str()));
        i = (i + 1) & 255;
    }
    state.SetItemsProcessed(state.iterations());
}

uint32_t NameHash(const char* s) { return KW::GenerateHashFromString(s); }

void BM_NameHash16(benchmark::State& state) { HashNames<NameHash>(state); }
void BM_Fnv1a16(benchmark::State& state) { HashNames<Fnv1a>(state); }
BENCHMARK(BM_NameHash16);
BENCHMARK(BM_Fnv1a16);

void BM_RandomMT(benchmark::State& state) {
    KW::RandomMT g(5489);
    for (auto _ : state) benchmark::DoNotOptimize(g.Rand());
    state.SetItemsProcessed(state.iterations());
}

void BM_StdMt19937(benchmark::State& state) {
    std::mt19937 g(5489);
    for (auto _ : state) benchmark::DoNotOptimize(g());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomMT);
BENCHMARK(BM_StdMt19937);

struct Item {
    uint32_t key;  // like a locale string's name hash
    bool operator<(const Item& o) const { return key < o.key; }
};

constexpr unsigned kSortCount = 10000;

struct SortInput {
    std::vector<Item> items;
    std::vector<Item*> shuffled;
    SortInput() : items(kSortCount) {
        KW::RandomMT g(7);
        for (Item& it : items) it.key = g.Rand();
        for (Item& it : items) shuffled.push_back(&it);
    }
};

// Both sorts restore the same shuffled order each round; the copy of 10,000
// pointers costs the same in both and is small against the sort.
void BM_EngineSort10k(benchmark::State& state) {
    SortInput input;
    std::vector<Item*> work(kSortCount);
    for (auto _ : state) {
        memcpy(work.data(), input.shuffled.data(), kSortCount * sizeof(Item*));
        KW::SortPointers(work.data(), kSortCount);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSortCount);
}

void BM_StdSort10k(benchmark::State& state) {
    SortInput input;
    std::vector<Item*> work(kSortCount);
    for (auto _ : state) {
        memcpy(work.data(), input.shuffled.data(), kSortCount * sizeof(Item*));
        std::sort(work.begin(), work.end(), [](const Item* a, const Item* b) { return *a < *b; });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSortCount);
}
BENCHMARK(BM_EngineSort10k);
BENCHMARK(BM_StdSort10k);

}  // namespace
