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
#include "PoFile.h"
#include "data/Files.h"
#include "data/Paths.h"
#include "data/Settings.h"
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

int Import(const char* cmd, const std::string& po_path, const std::string& out_path) {
    KW::TString bytes;
    if (!KW::ReadWholeFile(po_path.c_str(), bytes)) return Fail(cmd, "cannot read '%s'", po_path.c_str());
    std::vector<PoEntry> entries;
    std::string file, error;
    if (!ReadPoEntries(std::string(bytes.c_str(), bytes.Length()), entries, error) ||
        !PoEntriesToLocale(entries, file, error))
        return Fail(cmd, "%s:%s", po_path.c_str(), error.c_str());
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
