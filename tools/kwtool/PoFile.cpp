// SPDX-License-Identifier: GPL-3.0-or-later
#include "PoFile.h"

#include "data/Settings.h"
#include "data/SimpleXML.h"
#include "foundation/Encodings.h"
#include "foundation/Hash.h"
#include "foundation/TString.h"

namespace kwtool {

namespace {

// A PO file's entries, read as gettext writes them: comments, then msgctxt,
// msgid and msgstr, each string possibly continued on the following lines.
class PoReader {
public:
    // error refers to the caller's string; Error writes "LINE: reason" into it.
    explicit PoReader(std::string& error) : error(error) {}

    // Every entry of the file but the obsolete ones, or false with error set.
    bool Read(const std::string& bytes, std::vector<PoEntry>& out) {
        // Finish pushes each completed entry through this pointer.
        entries = &out;
        for (size_t start = 0; start < bytes.size();) {
            size_t end = bytes.find('\n', start);
            // A last line without '\n' still counts; start then passes the end of bytes and the
            // loop stops.
            if (end == std::string::npos) end = bytes.size();
            std::string line = bytes.substr(start, end - start);
            start = end + 1;
            ++line_number;
            // CRLF files are read like LF files.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t first = line.find_first_not_of(" \t");
            // Blank lines are skipped entirely and do not close an entry. Entries close on a
            // comment that follows a msgstr, on a new msgctxt or msgid, or at the end of the file.
            if (first == std::string::npos) continue;
            line.erase(0, first);
            if (!ReadLine(line)) return false;
        }
        // The last entry has nothing after it to close it, so it is closed here.
        return Finish();
    }

private:
    bool ReadLine(const std::string& line) {
        // line is never empty here, because blank lines were skipped before ReadLine. Obsolete
        // "#~" lines also start with '#', so they are handled as comments and their strings go
        // nowhere.
        if (line[0] == '#') {
            // Comments open the next entry.
            if (has_str && !Finish()) return false;
            // The flag is set after Finish has reset the entry, so it marks the entry that comes
            // next. Any "#," line containing "fuzzy" counts.
            if (line.compare(0, 2, "#,") == 0 && line.find("fuzzy") != std::string::npos) entry.fuzzy = true;
            // With target cleared, a quoted line right after a comment is an error.
            target = nullptr;
            return true;
        }
        if (line[0] == '"') {
            if (!target) return Error("a string that continues nothing");
            return Unquote(line, *target);
        }
        // Lines come without leading blanks, and trailing ones may follow
        // a keyword that has lost its string.
        size_t space = line.find_first_of(" \t");
        size_t string = space == std::string::npos ? space : line.find_first_not_of(" \t", space);
        if (string == std::string::npos) return Error("a keyword without its string");
        std::string keyword = line.substr(0, space);
        std::string rest = line.substr(string);
        if (keyword == "msgctxt") {
            // A msgctxt starts a new entry whenever the current one already has a msgid or a
            // context.
            if ((has_id || entry.has_context) && !Finish()) return false;
            entry.has_context = true;
            target = &entry.context;
        } else if (keyword == "msgid") {
            if (has_id && !Finish()) return false;
            has_id = true;
            target = &entry.id;
        } else if (keyword == "msgstr") {
            if (!has_id) return Error("msgstr without msgid");
            has_str = true;
            target = &entry.str;
        } else if (keyword == "msgid_plural" || keyword.compare(0, 7, "msgstr[") == 0) {
            if (!has_id) return Error((keyword + " without msgid").c_str());
            has_str = has_str || keyword[3] == 's';
            entry.plural = true;
            scratch.clear();
            target = &scratch;
        } else {
            return Error(("unknown keyword '" + keyword + "'").c_str());
        }
        // The line of the entry's first keyword is kept. Comments never set it, and Finish treats
        // 0 as "no entry open".
        if (entry.line == 0) entry.line = line_number;
        return Unquote(rest, *target);
    }

    // Closes the entry read so far.
    bool Finish() {
        if (entry.line != 0 && (!has_id || !has_str)) return Error("an entry needs a msgid and a msgstr");
        if (entry.line != 0) entries->push_back(entry);
        entry = PoEntry();
        has_id = has_str = false;
        target = nullptr;
        return true;
    }

    bool Error(const char* what) {
        error = std::to_string(line_number) + ": " + what;
        return false;
    }

    // Appends the body of the quoted string that is the whole of text. The
    // game's texts end at a NUL, so one, raw or escaped, would cut a text
    // short: refused.
    bool Unquote(const std::string& text, std::string& out) {
        // text is the string with its leading blanks already removed; it must at least be an
        // opening and a closing quote.
        if (text.size() < 2 || text[0] != '"') return Error("a string in double quotes expected");
        size_t i = 1;
        for (; i < text.size() && text[i] != '"'; ++i) {
            char c = text[i];
            if (c == 0) return Error("a NUL character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash at the very end stops the loop with i at the end of text, which the
            // check after the loop reports.
            if (++i == text.size()) break;
            c = text[i];
            switch (c) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                case '\\': case '"': case '\'': case '?': out += c; break;
                default: {
                    if (c < '0' || c > '7') return Error("an unknown escape in a string");
                    // Up to three octal digits are read, so "\101" gives 65. An escape that comes
                    // to zero, such as "\0", is refused.
                    int value = 0;
                    for (int digits = 0; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7';
                         ++digits, ++i)
                        value = value * 8 + (text[i] - '0');
                    // The digit loop stops one past its last digit, and the outer loop's ++i would
                    // skip one more character, so i steps back once.
                    --i;
                    if (char(value) == 0) return Error("a NUL character in a string");
                    out += char(value);
                }
            }
        }
        // The closing quote may be followed only by blanks; the "with nothing after it" check
        // ignores those.
        if (i >= text.size() || text.find_first_not_of(" \t", i + 1) != std::string::npos)
            return Error("a string must end in a double quote, with nothing after it");
        return true;
    }

    std::string& error;
    std::vector<PoEntry>* entries = nullptr;
    // This is the entry being read. Its line stays 0 until its first keyword arrives.
    PoEntry entry;
    bool has_id = false, has_str = false;
    std::string* target = nullptr;  // the string continuation lines extend
    std::string scratch;            // plural strings, refused once read
    int line_number = 0;
};

// The value of one header field ("" when absent).
std::string HeaderField(const std::string& header, const char* field) {
    // Only a line that begins with the exact "field:" counts, and the first such line wins. For
    // "Language: de\n" and field "Language" the result is "de".
    std::string key = std::string(field) + ":";
    for (size_t start = 0; start < header.size();) {
        size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        if (header.compare(start, key.size(), key) == 0) {
            size_t value = header.find_first_not_of(" \t", start + key.size());
            // If no character other than a blank or tab follows on the same line, the search lands
            // at or past end, and the result is "".
            return value == std::string::npos || value > end ? "" : header.substr(value, end - value);
        }
        start = end + 1;
    }
    return "";
}

// Whether name can be an element name of a locale file (and is none of the
// reader's conditional-section tags).
bool IsTextName(const std::string& name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (name.empty() || !letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
    // Names are compared with the reader's section tags by hash, so a name with the same hash as
    // one of those tags is refused as well.
    uint32_t hash = KW::GenerateHashFromString(name.c_str());
    return hash != KW::kXMLTagSection && hash != KW::kXMLTagSectionNegated && hash != KW::kXMLTagNoSection;
}

// text for a locale file's attribute: escaped, but its line breaks kept as
// they are, which the game's reader keeps in locale files.
void AppendValue(KW::TString& out, const std::string& text) {
    // The text is split at each '\n', each piece is escaped, and the raw '\n' is put back between
    // the pieces. Text without any '\n' makes a single piece.
    for (size_t start = 0;;) {
        size_t end = text.find('\n', start);
        KW::AppendXMLEscaped(out, text.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
        if (end == std::string::npos) return;
        out.Append('\n');
        start = end + 1;
    }
}

}  // namespace

bool ReadPoEntries(const std::string& bytes, std::vector<PoEntry>& entries, std::string& error) {
    // A fresh reader is used for every call, so no line count or open entry carries over.
    return PoReader(error).Read(bytes, entries);
}

bool PoEntriesToLocale(const std::vector<PoEntry>& entries, std::string& file, std::string& error) {
    auto fail = [&error](int line, const std::string& what) {
        error = std::to_string(line) + ": " + what;
        return false;
    };
    std::string language;
    std::vector<std::string> names;
    KW::TString xml;
    for (const PoEntry& entry : entries) {
        // The header is the entry with no msgctxt and an empty msgid. Its msgstr holds "Field:
        // value" lines.
        if (!entry.has_context && entry.id.empty()) {
            // The header: the game reads UTF-8 only.
            std::string type = HeaderField(entry.str, "Content-Type");
            // A Content-Type without "charset=" passes. Otherwise the exact, case-sensitive
            // "charset=UTF-8" is required, so "charset=utf-8" is refused.
            if (type.find("charset=") != std::string::npos && type.find("charset=UTF-8") == std::string::npos)
                return fail(entry.line, "the texts must be in UTF-8 (charset=UTF-8), not '" + type + "'");
            language = HeaderField(entry.str, "Language");
            continue;
        }
        // The checks run in order: plural, then a missing name, then a bad name, then a repeat.
        // Each entry is reported with the first rule it breaks.
        if (entry.plural) return fail(entry.line, "the game has no plural forms; give each number its own text");
        if (!entry.has_context) return fail(entry.line, "an entry without msgctxt, the name of its text");
        if (!IsTextName(entry.context)) return fail(entry.line, "'" + entry.context + "' cannot name a text");
        for (const std::string& name : names)
            if (name == entry.context) return fail(entry.line, "a second entry for '" + entry.context + "'");
        names.push_back(entry.context);
        // A fuzzy or untranslated entry still claims its name for the repeat check above, but
        // writes no element.
        if (entry.fuzzy || entry.str.empty()) continue;
        xml.ConcatPrintf("\t<%s value=\"", entry.context.c_str());
        AppendValue(xml, entry.str);
        xml.Append("\"/>\n");
    }
    file = "<!-- Texts of Pipwhirl";
    // The language is named in the comment only when IsLanguageCode accepts the header value.
    if (KW::IsLanguageCode(language.c_str())) file += " in the language " + language;
    file += ", made from a PO file by\n     kwtool locale import: change the texts there, not here. -->\n<locale>\n";
    // The text is appended by its length, so embedded zero bytes would not cut it short.
    file.append(xml.c_str(), xml.Length());
    file += "</locale>\n";
    return true;
}

}  // namespace kwtool
