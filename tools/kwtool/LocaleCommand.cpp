// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool locale: carries the game's texts between its locale files and
// gettext PO files, the form every translation tool reads and writes.
//
// The English locale file is the source: each of its elements is one text,
// the element's name becomes the entry's context (msgctxt) and its value the
// English text (msgid); a translation is the msgstr. The context keeps two
// texts that read alike in English apart, and brings the name back on the
// way in, so the two forms carry the same texts both ways.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Kwtool.h"
#include "core/Settings.h"
#include "data/Files.h"
#include "data/Paths.h"
#include "data/SimpleXML.h"
#include "data/TextCrypt.h"
#include "foundation/Encodings.h"
#include "foundation/Hash.h"

namespace kwtool {

namespace {

const char kUsage[] =
    "kwtool locale export [--translation FILE] [--language CODE] [--translator WHO] [-o FILE] ENGLISH\n"
    "       kwtool locale import [-o FILE] PO";

void PrintHelp() {
    printf("usage: kwtool locale export [--translation FILE] [--language CODE] [--translator WHO] [-o FILE] "
           "ENGLISH\n"
           "       kwtool locale import [-o FILE] PO\n\n"
           "export writes a gettext PO file from the English locale file ENGLISH: the\n"
           "template (untranslated) by itself, or with --translation a language's PO\n"
           "file holding the texts of that language's locale file. The language is\n"
           "--language CODE or the FILE's name (locale_CODE.xml); --translator fills\n"
           "the Last-Translator and Language-Team fields (\"NAME <MAIL>\").\n\n"
           "import writes the locale file the game reads from the PO file PO: one\n"
           "element per translated entry. Untranslated and fuzzy entries are left out,\n"
           "so the game shows those texts in English. The file is written only when its\n"
           "texts changed.\n\n"
           "Each text's name is the entry's msgctxt. Output goes to stdout unless -o\n"
           "names a file.\n");
}

struct Text {
    std::string name;
    std::string value;
};

// The texts of one locale file in file order; a name given twice keeps its
// first place and its last text, as the game reads it.
class LocaleTexts : public KW::SimpleXML {
public:
    std::vector<Text> texts;
    bool conditional = false;

    bool DoStartElement(const KW::TString& name, const KW::StringPairs& attributes) override {
        uint32_t hash = KW::GenerateHashFromString(name.c_str());
        if (hash == KW::kXMLTagSection || hash == KW::kXMLTagSectionNegated || hash == KW::kXMLTagNoSection)
            conditional = true;
        const KW::TString& value = attributes.ValueByNameI("value", 5);
        if (value.Empty()) return true;
        for (Text& text : texts) {
            if (text.name == name.c_str()) {
                text.value = value.c_str();
                return true;
            }
        }
        texts.push_back({name.c_str(), value.c_str()});
        return true;
    }
};

bool ReadLocaleFile(const char* cmd, const std::string& path, std::vector<Text>& texts) {
    KW::TString bytes;
    if (!KW::ReadWholeFile(path.c_str(), bytes)) return Fail(cmd, "cannot read '%s'", path.c_str()) == 0;
    if (!KW::TextCrypt::DeCrypt(bytes)) return Fail(cmd, "'%s' is damaged protected text", path.c_str()) == 0;
    LocaleTexts reader;
    // Line breaks inside a text are part of it.
    reader.keep_whitespace = true;
    reader.Parse(bytes.c_str());
    // A PO entry has no place for "only on this platform".
    if (reader.conditional)
        return Fail(cmd, "'%s' has conditional sections, which a PO file cannot hold", path.c_str()) == 0;
    texts = std::move(reader.texts);
    return true;
}

bool WriteOutput(const char* cmd, const std::string& path, const std::string& text) {
    if (path.empty()) return fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // Unchanged texts leave the file (and its time) alone, so a build that
    // makes it again rebuilds nothing that depends on it.
    KW::TString old;
    if (KW::ReadWholeFile(path.c_str(), old) && size_t(old.Length()) == text.size() &&
        memcmp(old.c_str(), text.data(), text.size()) == 0)
        return true;
    if (KW::SaveFile(path.c_str(), reinterpret_cast<const unsigned char*>(text.data()), unsigned(text.size()),
                     KW::PathID_AsIs))
        return true;
    FailWrite(cmd, path.c_str());
    return false;
}

// ---------------------------------------------------------------------------
// Writing PO files

// Appends text as the body of a PO string: quotes, backslashes and control
// bytes escaped as C does.
void AppendPOEscaped(std::string& out, const std::string& text) {
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 32 || c == 127) {
                    char octal[8];
                    snprintf(octal, sizeof octal, "\\%03o", c);
                    out += octal;
                } else {
                    out += char(c);
                }
        }
    }
}

// keyword "text", or for a text of several lines keyword "" followed by one
// string per line, as gettext's own tools lay them out.
void AppendPOString(std::string& out, const char* keyword, const std::string& text) {
    out += keyword;
    size_t newline = text.find('\n');
    if (newline == std::string::npos || newline + 1 == text.size()) {
        out += " \"";
        AppendPOEscaped(out, text);
        out += "\"\n";
        return;
    }
    out += " \"\"\n";
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        out += '"';
        AppendPOEscaped(out, text.substr(start, end - start));
        out += "\"\n";
        start = end;
    }
}

// Whether the game fills numbers into text (FormatLocaleText reads %d and
// %u); gettext's c-format check then holds translations to the same ones.
bool HasNumberSlots(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (text[i + 1] == 'u' || text[i + 1] == 'd') return true;
        if (text[i + 1] == '%') ++i;
    }
    return false;
}

std::string PORevisionDate() {
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%d %H:%M+0000", &utc);
    return date;
}

// The language a locale file is for, from its name "..._CODE.xml".
std::string LanguageOfFileName(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t underscore = name.rfind('_');
    if (underscore == std::string::npos || name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0)
        return "";
    return name.substr(underscore + 1, name.size() - 4 - underscore - 1);
}

int Export(const char* cmd, const std::string& english_path, const std::string& translation_path,
           std::string language, const std::string& translator, const std::string& out_path) {
    std::vector<Text> english, translated;
    if (!ReadLocaleFile(cmd, english_path, english)) return 1;
    bool is_template = translation_path.empty();
    if (!is_template) {
        if (!ReadLocaleFile(cmd, translation_path, translated)) return 1;
        if (language.empty()) language = LanguageOfFileName(translation_path);
        if (!KW::IsLanguageCode(language.c_str()))
            return Fail(cmd, "no language for '%s': name it with --language CODE", translation_path.c_str());
    }

    std::string po;
    if (is_template) {
        po += "# Texts of Pipwhirl to translate: the template of the PO files beside it.\n"
              "# Made from the English locale file by kwtool locale export.\n"
              "#\n#, fuzzy\n";
    } else {
        po += "# Texts of Pipwhirl in the language " + language + ".\n#\n";
    }
    // The header: unfilled fields keep gettext's own placeholders, which
    // msgfmt --check points out.
    std::string who = translator.empty() ? "FULL NAME <EMAIL@ADDRESS>" : translator;
    po += "msgid \"\"\nmsgstr \"\"\n"
          "\"Project-Id-Version: Pipwhirl\\n\"\n";
    po += "\"PO-Revision-Date: " + (is_template ? std::string("YEAR-MO-DA HO:MI+ZONE") : PORevisionDate()) + "\\n\"\n";
    po += "\"Last-Translator: " + who + "\\n\"\n";
    po += "\"Language-Team: " + (translator.empty() ? std::string("LANGUAGE <LL@li.org>") : translator) + "\\n\"\n";
    po += "\"Language: " + language + "\\n\"\n";
    po += "\"MIME-Version: 1.0\\n\"\n"
          "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
          "\"Content-Transfer-Encoding: 8bit\\n\"\n";

    std::vector<bool> used(translated.size(), false);
    for (const Text& text : english) {
        po += '\n';
        if (HasNumberSlots(text.value)) po += "#. Each %u becomes a number: keep as many, in the same order.\n#, c-format\n";
        std::string translation;
        for (size_t i = 0; i < translated.size(); ++i) {
            if (translated[i].name != text.name) continue;
            translation = translated[i].value;
            used[i] = true;
        }
        AppendPOString(po, "msgctxt", text.name);
        AppendPOString(po, "msgid", text.value);
        AppendPOString(po, "msgstr", translation);
    }
    for (size_t i = 0; i < translated.size(); ++i)
        if (!used[i])
            fprintf(stderr, "kwtool %s: '%s' is not in '%s'; left out\n", cmd, translated[i].name.c_str(),
                    english_path.c_str());
    return WriteOutput(cmd, out_path, po) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Reading PO files

struct Entry {
    std::string context, id, str;
    bool has_context = false;
    bool fuzzy = false;
    bool plural = false;
    int line = 0;
};

// A PO file's entries, read as gettext writes them: comments, then msgctxt,
// msgid and msgstr, each string possibly continued on the following lines.
class POReader {
public:
    POReader(const char* cmd, const std::string& path) : cmd(cmd), path(path) {}

    // Every entry of the file but the obsolete ones ("#~", kept by the tools
    // for reuse only), or false after the failure has been reported.
    bool Read(const std::string& bytes, std::vector<Entry>& out) {
        entries = &out;
        for (size_t start = 0; start < bytes.size();) {
            size_t end = bytes.find('\n', start);
            if (end == std::string::npos) end = bytes.size();
            std::string line = bytes.substr(start, end - start);
            start = end + 1;
            ++line_number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos) continue;
            line.erase(0, first);
            if (!ReadLine(line)) return false;
        }
        return Finish();
    }

private:
    bool ReadLine(const std::string& line) {
        if (line[0] == '#') {
            // Comments open the next entry.
            if (has_str && !Finish()) return false;
            if (line.compare(0, 2, "#,") == 0 && line.find("fuzzy") != std::string::npos) entry.fuzzy = true;
            target = nullptr;
            return true;
        }
        if (line[0] == '"') {
            if (!target) return Error("a string that continues nothing");
            return Unquote(line, *target);
        }
        size_t space = line.find_first_of(" \t");
        if (space == std::string::npos) return Error("a keyword without its string");
        std::string keyword = line.substr(0, space);
        std::string rest = line.substr(line.find_first_not_of(" \t", space));
        if (keyword == "msgctxt") {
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
        if (entry.line == 0) entry.line = line_number;
        return Unquote(rest, *target);
    }

    // Closes the entry read so far.
    bool Finish() {
        if (entry.line != 0 && (!has_id || !has_str)) return Error("an entry needs a msgid and a msgstr");
        if (entry.line != 0) entries->push_back(entry);
        entry = Entry();
        has_id = has_str = false;
        target = nullptr;
        return true;
    }

    bool Error(const char* what) {
        Fail(cmd, "%s:%d: %s", path.c_str(), line_number, what);
        return false;
    }

    // Appends the body of the quoted string that is the whole of text.
    bool Unquote(const std::string& text, std::string& out) {
        if (text.size() < 2 || text[0] != '"') return Error("a string in double quotes expected");
        size_t i = 1;
        for (; i < text.size() && text[i] != '"'; ++i) {
            char c = text[i];
            if (c != '\\') {
                out += c;
                continue;
            }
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
                    int value = 0;
                    for (int digits = 0; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7';
                         ++digits, ++i)
                        value = value * 8 + (text[i] - '0');
                    --i;
                    out += char(value);
                }
            }
        }
        if (i >= text.size() || text.find_first_not_of(" \t", i + 1) != std::string::npos)
            return Error("a string must end in a double quote, with nothing after it");
        return true;
    }

    const char* cmd;
    std::string path;
    std::vector<Entry>* entries = nullptr;
    Entry entry;
    bool has_id = false, has_str = false;
    std::string* target = nullptr;  // the string continuation lines extend
    std::string scratch;            // plural strings, refused once read
    int line_number = 0;
};

// The value of one header field ("" when absent).
std::string HeaderField(const std::string& header, const char* field) {
    std::string key = std::string(field) + ":";
    for (size_t start = 0; start < header.size();) {
        size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        if (header.compare(start, key.size(), key) == 0) {
            size_t value = header.find_first_not_of(" \t", start + key.size());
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
    uint32_t hash = KW::GenerateHashFromString(name.c_str());
    return hash != KW::kXMLTagSection && hash != KW::kXMLTagSectionNegated && hash != KW::kXMLTagNoSection;
}

// text for a locale file's attribute: escaped, but its line breaks kept as
// they are, which the game's reader keeps in locale files.
void AppendValue(KW::TString& out, const std::string& text) {
    for (size_t start = 0;;) {
        size_t end = text.find('\n', start);
        KW::AppendXMLEscaped(out, text.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
        if (end == std::string::npos) return;
        out.Append('\n');
        start = end + 1;
    }
}

int Import(const char* cmd, const std::string& po_path, const std::string& out_path) {
    KW::TString bytes;
    if (!KW::ReadWholeFile(po_path.c_str(), bytes)) return Fail(cmd, "cannot read '%s'", po_path.c_str());
    std::vector<Entry> entries;
    POReader reader(cmd, po_path);
    if (!reader.Read(std::string(bytes.c_str(), bytes.Length()), entries)) return 1;

    std::string language;
    std::vector<std::string> names;
    KW::TString xml;
    for (const Entry& entry : entries) {
        if (!entry.has_context && entry.id.empty()) {
            // The header: the game reads UTF-8 only.
            std::string type = HeaderField(entry.str, "Content-Type");
            if (type.find("charset=") != std::string::npos && type.find("charset=UTF-8") == std::string::npos)
                return Fail(cmd, "%s:%d: the texts must be in UTF-8 (charset=UTF-8), not '%s'", po_path.c_str(),
                            entry.line, type.c_str());
            language = HeaderField(entry.str, "Language");
            continue;
        }
        if (entry.plural)
            return Fail(cmd, "%s:%d: the game has no plural forms; give each number its own text", po_path.c_str(),
                        entry.line);
        if (!entry.has_context)
            return Fail(cmd, "%s:%d: an entry without msgctxt, the name of its text", po_path.c_str(), entry.line);
        if (!IsTextName(entry.context))
            return Fail(cmd, "%s:%d: '%s' cannot name a text", po_path.c_str(), entry.line, entry.context.c_str());
        for (const std::string& name : names)
            if (name == entry.context)
                return Fail(cmd, "%s:%d: a second entry for '%s'", po_path.c_str(), entry.line, entry.context.c_str());
        names.push_back(entry.context);
        if (entry.fuzzy || entry.str.empty()) continue;
        xml.ConcatPrintf("\t<%s value=\"", entry.context.c_str());
        AppendValue(xml, entry.str);
        xml.Append("\"/>\n");
    }
    std::string file = "<!-- Texts of Pipwhirl";
    if (KW::IsLanguageCode(language.c_str())) file += " in the language " + language;
    file += ", made from a PO file by\n     kwtool locale import: change the texts there, not here. -->\n<locale>\n";
    file.append(xml.c_str(), xml.Length());
    file += "</locale>\n";
    return WriteOutput(cmd, out_path, file) ? 0 : 1;
}

}  // namespace

int Run_locale(int argc, char** argv) {
    const char* cmd = argv[0];
    CommandLine line(cmd, kUsage, PrintHelp);
    std::string mode, input, translation, language, translator, out;
    line.Mode({"export", "import"}, mode);
    line.Text("--translation", "FILE", translation);
    line.Text("--language", "CODE", language);
    line.Text("--translator", "WHO", translator);
    line.Text("-o,--output", "FILE", out);
    line.Word("FILE", input);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;
    if (mode == "export") return Export(cmd, input, translation, language, translator, out);
    if (!translation.empty() || !language.empty() || !translator.empty())
        return line.Fail("import takes only -o and the PO file");
    return Import(cmd, input, out);
}

}  // namespace kwtool
