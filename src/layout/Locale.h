// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Locale: the table of translated texts, and KW::LocaleFromXML, which
// reads a language file into it.
//
// A text that starts with "%" refers to a localised string by name; "%%"
// escapes a literal "%". Strings are kept sorted by the hash of their name
// and found by bisection; the sort happens lazily at the first lookup after
// an insertion, so a whole file loads without sorting per string.
//
// Language files are engine XML (plain or protected): every element other
// than the conditional sections is one string, its name the element name and
// its text the "value" attribute. "locale.xml" names the set; the file of
// language L is "locale_L.xml".
#pragma once

#include <cstdint>
#include <initializer_list>

#include "data/SimpleXML.h"
#include "foundation/Array.h"
#include "foundation/TString.h"

namespace KW {

struct LocaleString {
    uint32_t hash = 0;
    TString text;
};

class Locale {
public:
    Locale() = default;
    virtual ~Locale() = default;
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

    // Replaces the text of the string with this hash, or adds a new one.
    void Add(uint32_t hash, const TString& text);
    void Clear();
    uint32_t Count() const { return strings.Count(); }

    // The string's text, or the shared empty string.
    const TString& GetByHash(uint32_t hash) const;
    // The localisation rule for a whole text: text without a leading "%" is
    // itself; "%%rest" is "%rest"; "%name" is the string named name (empty
    // when there is none).
    const TString& GetByName(const TString& text) const;
    // The same for a C string, except that "%%..." gives the empty text and
    // null gives "". Text without a leading "%" comes back as the same
    // pointer.
    const char* GetByNameC(const char* text) const;
    // The string with exactly this name (no "%"), or the shared empty string.
    const TString& GetByNameDirect(const char* name) const;

protected:
    void SortIfNeeded() const;

    // Sorting is a cache of the lookups, hence mutable.
    mutable OwnedArray<LocaleString> strings;
    mutable bool needs_sort = false;
    mutable TString result;
    int escape_char = '%';
};

class LocaleFromXML : public SimpleXML {
public:
    // Loads path, or with a language the file for that language: a trailing
    // ".xml" of path gives way to "_<language>.xml". A file that cannot be
    // read empties the locale; a damaged protected file leaves it as it was.
    // Both return false, error() telling why.
    bool Load(Locale& locale, const char* path, const char* language);
    // Parses an already decoded document into locale (which is emptied
    // first).
    bool LoadFromString(Locale& locale, TString& text);

    // The file name Load reads for path and language.
    static void BuildFileName(TString& out, const char* path, const char* language);

    bool DoStartElement(const TString& name, const StringPairs& attributes) override;
    bool DoEndElement(const TString& name) override;

private:
    Locale* target = nullptr;
};

// Fills in a locale text that carries numbers, such as a score line: "%d"
// and "%u" take the next value (signed and unsigned decimal), "%%" gives
// "%". Every other "%" is copied as it is and missing values print as 0, so
// a translator's text can never read memory the caller did not pass.
void FormatLocaleText(TString& out, const char* format, const long long* values, unsigned count);
inline void FormatLocaleText(TString& out, const char* format, std::initializer_list<long long> values) {
    FormatLocaleText(out, format, values.begin(), unsigned(values.size()));
}

}  // namespace KW
