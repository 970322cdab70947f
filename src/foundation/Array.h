// SPDX-License-Identifier: GPL-3.0-or-later
// Growable storage and arrays of the engine.
//
// Storage grows in steps of 32 elements through malloc/realloc/free; an object
// whose capacity is 0 owns no heap memory. Elements are moved with memmove, so
// only trivially copyable element types (values, pointers, plain records) are
// allowed. What happens to an element when it leaves the array is decided by a
// delete policy: owned pointers are deleted, reference-counted objects are
// released, plain values are left alone.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace KW {

template <typename T, unsigned Granularity = 32>
class AllocPolicy_Malloc {
public:
    AllocPolicy_Malloc() = default;
    virtual ~AllocPolicy_Malloc() {
        if (capacity != 0) free(data);
    }
    AllocPolicy_Malloc(const AllocPolicy_Malloc&) = delete;
    AllocPolicy_Malloc& operator=(const AllocPolicy_Malloc&) = delete;

    uint32_t Capacity() const { return capacity; }

protected:
    // Grows the buffer to hold at least `wanted` elements, in whole steps of
    // the granularity and by at least half the present capacity, so that
    // appending n elements one at a time copies O(n) elements in all (a
    // fixed step made a long run of appends quadratic). On failure the buffer
    // and capacity stay as they were.
    bool GrowTo(uint64_t wanted) {
        if (wanted <= capacity) return true;
        uint64_t newCapacity = RoundToGranularity(wanted);
        const uint64_t generous = RoundToGranularity(uint64_t(capacity) + capacity / 2);
        if (generous > newCapacity && Fits(generous)) newCapacity = generous;
        if (!Fits(newCapacity)) return false;
        void* grown = realloc(capacity != 0 ? static_cast<void*>(data) : nullptr,
                              static_cast<size_t>(newCapacity) * sizeof(T));
        if (!grown) return false;
        data = static_cast<T*>(grown);
        capacity = static_cast<uint32_t>(newCapacity);
        return true;
    }
    static uint64_t RoundToGranularity(uint64_t n) { return (n + Granularity - 1) / Granularity * Granularity; }
    static bool Fits(uint64_t n) { return n <= UINT32_MAX && n * sizeof(T) <= SIZE_MAX / 2; }

    void FreeStorage() {
        if (capacity != 0) free(data);
        data = nullptr;
        capacity = 0;
    }

    T* data = nullptr;
    uint32_t capacity = 0;
};

// Delete policies: what leaving the array means for an element.
struct DeletePolicy_NoDelete {
    template <typename T> static void Release(T&) {}
};
struct DeletePolicy_Delete {
    template <typename T> static void Release(T*& p) {
        delete p;
        p = nullptr;
    }
};
struct DeletePolicy_Release {
    template <typename T> static void Release(T*& p) {
        if (p) p->Release();
        p = nullptr;
    }
};

// The only uniqueness policy in use: insertions are not checked.
struct UniquePolicy_UniqueDontCare {};

template <typename T,
          typename DeletePolicy = DeletePolicy_NoDelete,
          typename UniquePolicy = UniquePolicy_UniqueDontCare,
          typename Storage = AllocPolicy_Malloc<T, 32>>
class Array : public Storage {
    static_assert(std::is_trivially_copyable<T>::value,
                  "Array moves its elements with memmove");

public:
    Array() = default;
    ~Array() override { Clear(); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    // Appends an element. When the buffer cannot grow the array stays as it
    // was and false comes back (an owned element then still belongs to the
    // caller).
    bool Add(const T& element) {
        if (count >= this->capacity && !this->GrowTo(uint64_t(this->capacity) + 32)) return false;
        this->data[count++] = element;
        return true;
    }

    // Removes the element at index (released per the delete policy) and moves
    // the rest down, keeping their order. An index past the end does nothing.
    void Remove(uint32_t index) {
        if (index >= count) return;
        DeletePolicy::Release(this->data[index]);
        count -= 1;
        if (index < count)
            memmove(static_cast<void*>(this->data + index), this->data + index + 1,
                    sizeof(T) * (count - index));
    }

    // Takes the element out without releasing it (the caller becomes owner).
    T Detach(uint32_t index) {
        T element = this->data[index];
        count -= 1;
        if (index < count)
            memmove(static_cast<void*>(this->data + index), this->data + index + 1,
                    sizeof(T) * (count - index));
        return element;
    }

    // Inserts at index (0 .. count), shifting the rest up.
    bool Insert(uint32_t index, const T& element) {
        if (index > count) index = count;
        if (count >= this->capacity && !this->GrowTo(uint64_t(this->capacity) + 32)) return false;
        if (index < count)
            memmove(static_cast<void*>(this->data + index + 1), this->data + index,
                    sizeof(T) * (count - index));
        this->data[index] = element;
        count += 1;
        return true;
    }

    // Releases every element, last first, and frees the buffer.
    void Clear() {
        while (count > 0) {
            count -= 1;
            DeletePolicy::Release(this->data[count]);
        }
        this->FreeStorage();
    }

    // Forgets the elements without releasing them and keeps the buffer, for
    // value arrays that are refilled every frame.
    void ResetCount() { count = 0; }

    uint32_t Count() const { return count; }
    bool Empty() const { return count == 0; }
    T& operator[](uint32_t i) { return this->data[i]; }
    const T& operator[](uint32_t i) const { return this->data[i]; }
    T* Data() { return this->data; }
    const T* Data() const { return this->data; }
    T* begin() { return this->data; }
    T* end() { return this->data + count; }
    const T* begin() const { return this->data; }
    const T* end() const { return this->data + count; }

private:
    uint32_t count = 0;
};

// Shorthands for the three kinds of arrays the engine uses.
template <typename T> using OwnedArray = Array<T*, DeletePolicy_Delete>;
template <typename T> using PtrArray = Array<T*, DeletePolicy_NoDelete>;
template <typename T> using ValueArray = Array<T, DeletePolicy_NoDelete>;
template <typename T> using RefArray = Array<T*, DeletePolicy_Release>;

}  // namespace KW
