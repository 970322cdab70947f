// SPDX-License-Identifier: GPL-3.0-or-later
// settings.dat and language files: whatever the bytes, reading must not
// crash, and a settings store written back must read back the same values.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data/Settings.h"
#include "foundation/Hash.h"
#include "layout/Locale.h"

namespace {

// Every Store is built the same way, so first and second differ only in the text each one parses.
class Store : public KW::Settings {
public:
    Store() : Settings(EmptyStore{}) {}
};

// Only names that are non-empty and free of control bytes, DEL, spaces and the characters < > / &
// " ' = ? ! are compared after the round trip. For example, "a b" and "x=y" are skipped.
bool PlainName(const KW::TString& name) {
    if (name.Empty()) return false;
    for (int i = 0; i < name.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || strchr(" <>/&\"'=?!", c)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KW::TString text(reinterpret_cast<const char*>(data), uint32_t(size));

    Store first;
    // The parse result is ignored; only the values it produced are carried through ToXML.
    first.ParseDocument(text.c_str());
    KW::TString written;
    first.ToXML(written);
    Store second;
    second.ParseDocument(written.c_str());
    for (uint32_t i = 0; i < first.Count(); ++i) {
        const KW::Settings_Value* v = first.ValueAt(i);
        if (!PlainName(v->name)) continue;
        // Looked up by name in the second store, each plain-named value must read back byte for
        // byte the same.
        if (strcmp(second.Get(v->name.c_str()).c_str(), v->value.c_str()) != 0) abort();
    }

    KW::Locale locale;
    KW::LocaleFromXML reader;
    reader.LoadFromString(locale, text);
    // These lookups run whether or not the locale load succeeded.
    locale.GetByName(KW::TString("%play"));
    locale.GetByNameC("%%x");

    KW::TString formatted;
    // The raw input serves as the format text, so any placeholders in it meet one positive and one
    // negative argument.
    KW::FormatLocaleText(formatted, text.c_str(), {1, -2});
    return 0;
}
