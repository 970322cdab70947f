// SPDX-License-Identifier: GPL-3.0-or-later
// KW::RefCounting: intrusive reference count for shared payloads.
//
// The count starts at 1: whoever creates the object holds the first
// reference. Release() deletes the object through its virtual destructor once
// the count drops below 1.
#pragma once

namespace KW {

class RefCounting {
public:
    RefCounting() = default;
    virtual ~RefCounting() = default;
    RefCounting(const RefCounting&) = delete;
    RefCounting& operator=(const RefCounting&) = delete;

    void AddRef() { ++ref_count; }
    void Release() {
        if (--ref_count < 1) delete this;
    }
    int RefCount() const { return ref_count; }

private:
    int ref_count = 1;
};

}  // namespace KW
