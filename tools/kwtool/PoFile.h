// SPDX-License-Identifier: GPL-3.0-or-later
// gettext PO files read into the game's locale file form, apart from the
// command so that the fuzzer can feed the reader any bytes.
//
// A PO file is outside input (translators write it with any tool), so the
// reader refuses what it does not understand with the line and the reason,
// and never guesses: plural forms, entries without a text name (msgctxt),
// a second entry for one name and charsets other than UTF-8 are refused.
// Fuzzy and untranslated entries are left out, so the game falls back to
// English for them.
#pragma once

#include <string>
#include <vector>

namespace kwtool {

struct PoEntry {
    std::string context, id, str;
    bool has_context = false;
    bool fuzzy = false;
    bool plural = false;
    int line = 0;
};

// Every entry of a PO file's bytes but the obsolete ones ("#~", kept by the
// tools for reuse only). On failure false, with error as "LINE: reason".
bool ReadPoEntries(const std::string& bytes, std::vector<PoEntry>& entries, std::string& error);

// The locale file (XML the game reads) holding the translated texts of
// entries. On failure false, with error as "LINE: reason".
bool PoEntriesToLocale(const std::vector<PoEntry>& entries, std::string& file, std::string& error);

}  // namespace kwtool
