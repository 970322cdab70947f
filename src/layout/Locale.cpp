// SPDX-License-Identifier: GPL-3.0-or-later
#include "layout/Locale.h"

#include <cstring>

#include "data/Files.h"
#include "data/TextCrypt.h"
#include "foundation/Hash.h"
#include "foundation/QuickSort.h"

namespace KW {

namespace {

struct LocaleStringLess {
    bool operator()(const LocaleString* a, const LocaleString* b) const { return a->hash < b->hash; }
};

}  // namespace

// The duplicate scan keeps each hash unique, which GetByHash's bisection needs; it is linear per
// call, so n additions cost on the order of n² comparisons.
void Locale::Add(uint32_t hash, const TString& text) {
    for (LocaleString* s : strings) {
        if (s->hash == hash) {
            s->text = text;
            return;
        }
    }
    LocaleString* s = new LocaleString;
    s->hash = hash;
    s->text = text;
    // When the array cannot grow the string is dropped and the sort flag is left as it was.
    if (!strings.Add(s)) {
        delete s;
        return;
    }
    // The sort waits for the next lookup, so a file of many strings is sorted once.
    needs_sort = true;
}

void Locale::Clear() {
    strings.Clear();
    needs_sort = false;
}

void Locale::SortIfNeeded() const {
    if (!needs_sort) return;
    // Only the pointers move, ordered by hash; a const method may do this because the table and
    // flag are mutable.
    SortPointers(strings.Data(), strings.Count(), LocaleStringLess());
    needs_sort = false;
}

const TString& Locale::GetByHash(uint32_t hash) const {
    SortIfNeeded();
    uint32_t lo = 0, hi = strings.Count();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t h = strings[mid]->hash;
        if (h == hash) return strings[mid]->text;
        if (h < hash) lo = mid + 1;
        else hi = mid;
    }
    // A missing string and an empty one look the same to the caller.
    return EmptyStringDyn;
}

const TString& Locale::GetByNameDirect(const char* name) const {
    return name ? GetByHash(GenerateHashFromString(name)) : EmptyStringDyn;
}

const TString& Locale::GetByName(const TString& text) const {
    // Plain text comes back as the caller's own object.
    if (text.Length() == 0 || text[0] != escape_char) return text;
    if (text[1] == escape_char) {
        // The "%%" result lives in the shared result member, so the next such call overwrites what
        // an earlier one returned.
        result.Assign(text.c_str() + 1, uint32_t(text.Length() - 1));
        return result;
    }
    return GetByHash(GenerateHashFromString(text.c_str() + 1));
}

const char* Locale::GetByNameC(const char* text) const {
    if (!text) return "";
    if (text[0] != escape_char) return text;
    if (text[1] == escape_char) return "";
    return GetByHash(GenerateHashFromString(text + 1)).c_str();
}

// ---------------------------------------------------------------------------

void LocaleFromXML::BuildFileName(TString& out, const char* path, const char* language) {
    out = path;
    // Without a language the path is used as is; "ui/locale.xml" with "de" gives
    // "ui/locale_de.xml", and "strings" gives "strings_de.xml".
    if (!language || !*language) return;
    int n = out.Length();
    if (n >= 4 && strcmp(out.c_str() + n - 4, ".xml") == 0) out.SetLength(uint32_t(n - 4));
    out.ConcatPrintf("_%s.xml", language);
}

bool LocaleFromXML::Load(Locale& locale, const char* path, const char* language) {
    TString name;
    BuildFileName(name, path ? path : "", language);
    ClearError();
    TString text;
    if (name.Empty() || !LoadFile(name.c_str(), text, PathID_AsIs) || text.Empty()) {
        locale.Clear();
        return Fail("%s", name.Empty() ? "no file named" : LastFileError());
    }
    // Returning here, before LoadFromString clears, is what leaves the locale unchanged for a
    // damaged protected file.
    if (!TextCrypt::DeCrypt(text)) return Fail("its protected text does not decode");
    return LoadFromString(locale, text);
}

bool LocaleFromXML::LoadFromString(Locale& locale, TString& text) {
    locale.Clear();
    target = &locale;
    // Line breaks inside a text are part of it.
    keep_whitespace = true;
    bool ok = Parse(text.c_str());
    // Resetting target makes element callbacks outside a parse add nothing.
    target = nullptr;
    return ok;
}

bool LocaleFromXML::DoStartElement(const TString& name, const StringPairs& attributes) {
    uint32_t hash = GenerateHashFromString(name.c_str());
    const TString& value = attributes.ValueByNameI("value", 5);
    // Sections are counted even inside a disabled one, so that their end
    // tags stay balanced.
    if (CheckForOSTagStart(hash, value)) return true;
    // Elements in a disabled section or with an empty value add nothing; a repeated name keeps the
    // later text through Add.
    if (!ConditionEnabled() || !target || value.Empty()) return true;
    target->Add(hash, value);
    return true;
}

bool LocaleFromXML::DoEndElement(const TString& name) {
    CheckForOSTagEnd(GenerateHashFromString(name.c_str()));
    return true;
}

// ---------------------------------------------------------------------------

void FormatLocaleText(TString& out, const char* format, const long long* values, unsigned count) {
    out.Clear();
    if (!format) return;
    unsigned next = 0;
    // plain marks the start of text not yet copied; "Score %d of %u%%" with 5 and 10 gives "Score
    // 5 of 10%".
    const char* plain = format;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        char kind = p[1];
        // A "%" before any other character, or at the very end, stays in the pending plain text
        // and is copied as it is.
        if (kind != '%' && kind != 'd' && kind != 'u') continue;
        out.Append(plain, uint32_t(p - plain));
        if (kind == '%') {
            out.Append('%');
        } else {
            long long v = next < count && values ? values[next] : 0;
            ++next;
            if (kind == 'd') out.ConcatPrintf("%lld", v);
            else out.ConcatPrintf("%llu", static_cast<unsigned long long>(v));
        }
        // Steps over the kind character so the loop resumes after it.
        ++p;
        plain = p + 1;
    }
    out.Append(plain);
}

}  // namespace KW
