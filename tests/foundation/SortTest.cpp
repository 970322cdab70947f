// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/QuickSort.h"
#include "foundation/RandomMT.h"

using namespace KW;

namespace {

// Ordering looks only at key, so entries with equal keys compare equal, and serial, their
// insertion index, shows whether their order was kept.
struct Entry {
    int key;
    int serial;  // to tell equal keys apart
    bool operator<(const Entry& o) const { return key < o.key; }
};

// Sorting reorders only ptrs while entries stay where they are, and Keys reads the keys in the
// pointers' current order.
struct Fixture {
    std::vector<Entry> entries;
    std::vector<Entry*> ptrs;

    explicit Fixture(const std::vector<int>& keys) {
        entries.reserve(keys.size());
        for (int k : keys) entries.push_back({k, int(entries.size())});
        for (Entry& e : entries) ptrs.push_back(&e);
    }
    std::vector<int> Keys() const {
        std::vector<int> k;
        for (const Entry* e : ptrs) k.push_back(e->key);
        return k;
    }
};

// The same seed gives the same keys, each in 0 .. range - 1.
std::vector<int> RandomKeys(unsigned n, unsigned range, unsigned seed) {
    RandomMT g(seed);
    std::vector<int> k;
    for (unsigned i = 0; i < n; ++i) k.push_back(int(g.Rand() % range));
    return k;
}

}  // namespace

TEST(QuickSort, PairSortsEverySizeAndShape) {
    std::vector<std::vector<int>> inputs = {
        {3, 1, 2, 9, 8, 7},
        {6, 5, 4, 3, 2, 1, 0},
        {1, 2, 3, 4, 5, 6, 7, 8},
        {4, 4, 4, 4, 4, 4, 4, 4, 4},
        RandomKeys(100, 1000, 1),
        RandomKeys(1000, 3, 2),  // many duplicates
        RandomKeys(5000, 1u << 30, 3),
    };
    for (const auto& keys : inputs) {
        Fixture f(keys);
        // Each result is checked against std::sort on a copy of the keys, and the inputs cover
        // reversed, sorted, all-equal and duplicate-heavy orders.
        SortPointers(f.ptrs.data(), unsigned(f.ptrs.size()));
        std::vector<int> want = keys;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(f.Keys(), want) << keys.size() << " keys";
    }
}

TEST(QuickSort, LeavesShortPartitionsForTheInsertionPass) {
    Fixture five({5, 4, 3, 2, 1});
    // Indices are inclusive, so 0..4 is five elements, a range that QuickSort leaves entirely to
    // the insertion pass.
    QuickSort(five.ptrs.data(), 0, 4);
    EXPECT_EQ(five.Keys(), (std::vector<int>{5, 4, 3, 2, 1}));

    // With more than five elements the quicksort partitions, but the short
    // runs it leaves may still be out of order until the insertion pass.
    Fixture six({6, 5, 4, 3, 2, 1});
    QuickSort(six.ptrs.data(), 0, 5);
    EXPECT_NE(six.Keys(), (std::vector<int>{6, 5, 4, 3, 2, 1}));
    InsertionSort(six.ptrs.data(), 0, 5);
    EXPECT_EQ(six.Keys(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(QuickSort, SubrangeAndDegenerateRanges) {
    Fixture f({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
    // Only positions 2 through 8 are sorted, so the 9 and 8 before them and the 0 after them stay
    // in place.
    QuickSort(f.ptrs.data(), 2, 8);
    InsertionSort(f.ptrs.data(), 2, 8);
    EXPECT_EQ(f.Keys(), (std::vector<int>{9, 8, 1, 2, 3, 4, 5, 6, 7, 0}));

    // Fewer than two elements: nothing is touched (no unsigned wrap of
    // count - 1, no reads outside the range).
    Fixture one({1});
    SortPointers(one.ptrs.data(), 1);
    SortPointers<Entry>(nullptr, 0);
    QuickSort<Entry>(nullptr, 0, 0);
    // A first index above the last is treated as an empty range.
    QuickSort(one.ptrs.data(), 3, 2);
    EXPECT_EQ(one.Keys(), (std::vector<int>{1}));
}

TEST(QuickSort, InsertionPassIsStableAndCustomOrderWorks) {
    Fixture f({2, 1, 2, 1, 2, 1, 2, 1});
    // Equal keys must keep their original order, which the rising serial numbers below check.
    InsertionSort(f.ptrs.data(), 0, 7);
    for (size_t i = 1; i < f.ptrs.size(); ++i) {
        if (f.ptrs[i - 1]->key == f.ptrs[i]->key) {
            EXPECT_LT(f.ptrs[i - 1]->serial, f.ptrs[i]->serial);
        }
    }

    Fixture g(RandomKeys(300, 50, 4));
    auto descending = [](const Entry* a, const Entry* b) { return b->key < a->key; };
    // The comparator replaces operator<, and running is_sorted over the reversed keys checks for
    // descending order.
    SortPointers(g.ptrs.data(), unsigned(g.ptrs.size()), descending);
    std::vector<int> keys = g.Keys();
    EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend()));
}
