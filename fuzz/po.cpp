// SPDX-License-Identifier: GPL-3.0-or-later
// Translators' PO files: whatever the bytes, reading must not crash, and a
// file the reader accepts must come out as a locale file in which the game
// finds every translated text exactly as the PO file gave it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "PoFile.h"
#include "layout/Locale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<kwtool::PoEntry> entries;
    std::string file, error;
    if (!kwtool::ReadPoEntries(std::string(reinterpret_cast<const char*>(data), size), entries, error) ||
        !kwtool::PoEntriesToLocale(entries, file, error)) {
        if (error.empty()) abort();  // a refusal always says why
        return 0;
    }
    KW::Locale locale;
    KW::LocaleFromXML reader;
    KW::TString text(file.c_str(), uint32_t(file.size()));
    if (!reader.LoadFromString(locale, text)) abort();
    for (const kwtool::PoEntry& entry : entries) {
        if (!entry.has_context || entry.fuzzy || entry.str.empty()) continue;
        const KW::TString& found = locale.GetByNameDirect(entry.context.c_str());
        if (std::string(found.c_str(), found.Length()) != entry.str) abort();
    }
    return 0;
}
