// SPDX-License-Identifier: GPL-3.0-or-later
// KW::StringPairs: the attributes of one XML element, in document order.
//
// Lookups are case-insensitive on the name and linear (elements carry a
// handful of attributes). A missing attribute yields the shared empty string,
// so readers treat an attribute as present when its value is not empty.
#pragma once

#include "foundation/Array.h"
#include "foundation/TString.h"

namespace KW {

struct StringPairs_Entry {
    TString name;
    TString value;
};

class StringPairs {
public:
    void Add(const char* name, const char* value);
    void Add(const TString& name, const TString& value);
    void Clear() { entries.Clear(); }

    uint32_t Count() const { return entries.Count(); }
    const TString& Name(uint32_t index) const;
    // Value of the entry at index, or the empty string past the end.
    const TString& Entry(uint32_t index) const;

    int IndexOfNameI(const char* name) const;
    const TString& ValueByNameI(const char* name) const;
    const TString& ValueByNameI(const char* name, unsigned length) const;
    const TString& ValueByNameI(const TString& name) const;

private:
    int IndexOfNameI(const char* name, unsigned length) const;

    OwnedArray<StringPairs_Entry> entries;
};

}  // namespace KW
