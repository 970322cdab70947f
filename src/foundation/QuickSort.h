// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's sort over arrays of pointers: a median-of-three quicksort
// that stops at partitions of five or fewer elements, followed by a single
// insertion pass over the whole range that finishes those short runs. The
// split keeps the quicksort's recursion shallow and lets the insertion pass
// do what it is best at: nearly sorted data.
//
// Elements are compared through the pointers, by T's operator< or by a given
// less-than. Neither function allocates.
#pragma once

namespace KW {

namespace detail {

template <typename T>
struct PointeeLess {
    bool operator()(const T* a, const T* b) const { return *a < *b; }
};

template <typename T>
inline void SwapPointers(T** items, unsigned a, unsigned b) {
    T* t = items[a];
    items[a] = items[b];
    items[b] = t;
}

}  // namespace detail

// Sorts items[first .. last] (both inclusive) except for partitions of at
// most five elements, which it leaves as they are. Ranges of fewer than two
// elements are left alone.
template <typename T, typename Less>
void QuickSort(T** items, unsigned first, unsigned last, Less less) {
    if (!items) return;
    unsigned lo = first, hi = last;
    while (lo < hi && hi - lo > 4) {
        unsigned mid = lo + (hi - lo) / 2;
        if (less(items[mid], items[lo])) detail::SwapPointers(items, lo, mid);
        if (less(items[hi], items[lo])) detail::SwapPointers(items, lo, hi);
        if (less(items[hi], items[mid])) detail::SwapPointers(items, mid, hi);
        T* pivot = items[mid];
        detail::SwapPointers(items, mid, hi - 1);

        // items[lo] <= pivot and items[hi - 1] is the pivot, so both scans
        // stop inside the range without bounds checks.
        unsigned i = lo + 1, j = hi - 1;
        for (;;) {
            while (less(items[i], pivot)) ++i;
            do --j; while (less(pivot, items[j]));
            if (i > j) break;
            detail::SwapPointers(items, i, j);
            ++i;
        }
        detail::SwapPointers(items, i, hi - 1);
        QuickSort(items, lo, j, less);
        lo = i + 1;
    }
}

template <typename T>
void QuickSort(T** items, unsigned first, unsigned last) {
    QuickSort(items, first, last, detail::PointeeLess<T>());
}

// The companion pass: a stable insertion sort of items[first .. last].
template <typename T, typename Less>
void InsertionSort(T** items, unsigned first, unsigned last, Less less) {
    if (!items || first >= last) return;
    for (unsigned i = first + 1; i <= last; ++i) {
        T* item = items[i];
        unsigned j = i;
        while (j > first && less(item, items[j - 1])) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = item;
    }
}

template <typename T>
void InsertionSort(T** items, unsigned first, unsigned last) {
    InsertionSort(items, first, last, detail::PointeeLess<T>());
}

// The pair as every caller uses it: count pointers, ascending.
template <typename T, typename Less>
void SortPointers(T** items, unsigned count, Less less) {
    if (count < 2) return;
    QuickSort(items, 0, count - 1, less);
    InsertionSort(items, 0, count - 1, less);
}

template <typename T>
void SortPointers(T** items, unsigned count) {
    SortPointers(items, count, detail::PointeeLess<T>());
}

}  // namespace KW
