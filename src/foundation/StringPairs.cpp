// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/StringPairs.h"

#include <cstring>
#include <strings.h>

namespace KW {

void StringPairs::Add(const char* name, const char* value) {
    StringPairs_Entry* entry = new StringPairs_Entry{TString(name), TString(value)};
    // If the array refuses the entry it is freed here, and the attribute is silently lost.
    if (!entries.Add(entry)) delete entry;
}

void StringPairs::Add(const TString& name, const TString& value) {
    StringPairs_Entry* entry = new StringPairs_Entry{name, value};
    if (!entries.Add(entry)) delete entry;
}

const TString& StringPairs::Name(uint32_t index) const {
    // Past the end the shared empty string comes back, so the result is a valid reference in both
    // cases.
    return index < entries.Count() ? entries[index]->name : TString::EmptyString();
}

const TString& StringPairs::Entry(uint32_t index) const {
    return index < entries.Count() ? entries[index]->value : TString::EmptyString();
}

int StringPairs::IndexOfNameI(const char* name, unsigned length) const {
    if (!name) return -1;
    // With duplicate names the first in document order wins; with equal lengths strncasecmp
    // amounts to full case-insensitive equality.
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        const TString& candidate = entries[i]->name;
        // Lengths first: most names differ in length, and a name that only
        // starts with the searched one ("values" for "value") is no match.
        if (unsigned(candidate.Length()) == length && strncasecmp(candidate.c_str(), name, length) == 0)
            return int(i);
    }
    return -1;
}

int StringPairs::IndexOfNameI(const char* name) const {
    // A null name finds nothing instead of reaching strlen.
    return name ? IndexOfNameI(name, unsigned(strlen(name))) : -1;
}

const TString& StringPairs::ValueByNameI(const char* name) const {
    return name ? ValueByNameI(name, unsigned(strlen(name))) : TString::EmptyString();
}

const TString& StringPairs::ValueByNameI(const char* name, unsigned length) const {
    int index = IndexOfNameI(name, length);
    // A negative index means no match and maps to the shared empty string.
    return index < 0 ? TString::EmptyString() : entries[uint32_t(index)]->value;
}

const TString& StringPairs::ValueByNameI(const TString& name) const {
    // Passes the stored length, so the search needs no strlen.
    return ValueByNameI(name.c_str(), unsigned(name.Length()));
}

}  // namespace KW
