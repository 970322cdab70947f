// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool xml: prints what the engine's XML reader makes of a data file, one
// event per line, so data authors can see why an element is not picked up
// (a tag name that swallowed a line break, a disabled conditional section).
#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "Kwtool.h"
#include "data/Files.h"
#include "data/Paths.h"
#include "data/Preprocess.h"
#include "data/SimpleXML.h"
#include "data/TextCrypt.h"
#include "foundation/Hash.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool xml [--preprocess] [--data DIR] [--keep-whitespace] FILE";

void PrintHelp() {
    printf("usage: %s\n\n"
           "Prints the XML reader's events for FILE, one per line:\n"
           "  LINE: start NAME [ATTRIBUTE=\"VALUE\"...]\n"
           "  LINE: end NAME\n"
           "  LINE: text \"TEXT\"\n"
           "  LINE: end of document\n"
           "Bytes outside printable ASCII are written as \\n, \\t, \\\", \\\\ or \\xHH\n"
           "(and spaces in names as \\x20).\n"
           "Events inside a conditional section that is off end in \" (off)\".\n"
           "A protected FILE is decoded first.\n"
           "  --preprocess       run the preprocessor first, as layout files are\n"
           "  --data DIR         where included files are looked up (default: FILE's\n"
           "                     directory); implies --preprocess\n"
           "  --keep-whitespace  keep tabs and line breaks in attribute values, as the\n"
           "                     locale reader does\n",
           kUsage);
}

// Names are printed unquoted with spaces as \x20, so a tag name that swallowed a space or a line
// break stays visible. Quotes and backslashes are escaped in both forms, and tab and newline are
// tested before the general control-byte case. The name "a b\n" prints as a\x20b\n.
void PrintEscaped(const KW::TString& text, bool quoted = true) {
    if (quoted) putchar('"');
    for (int i = 0; i < text.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') fputs("\\n", stdout);
        else if (c == '\t') fputs("\\t", stdout);
        else if (c == '"' || c == '\\') printf("\\%c", c);
        else if (c < 0x20 || c >= 0x7F) printf("\\x%02X", c);
        else if (c == ' ' && !quoted) fputs("\\x20", stdout);
        else putchar(c);
    }
    if (quoted) putchar('"');
}

// Each override prints one event with the reader's current Line() and returns true so parsing goes
// on.
class EventPrinter : public KW::SimpleXML {
public:
    bool DoStartElement(const KW::TString& name, const KW::StringPairs& attributes) override {
        // The base class's conditional-section tracking is fed before printing, given the name's
        // hash and the element's "value" attribute (looked up without regard to case), so EndLine
        // can mark events inside an off section.
        CheckForOSTagStart(KW::GenerateHashFromString(name.c_str()), attributes.ValueByNameI("value", 5));
        printf("%d: start ", Line());
        PrintEscaped(name, false);
        for (uint32_t i = 0; i < attributes.Count(); ++i) {
            putchar(' ');
            PrintEscaped(attributes.Name(i), false);
            putchar('=');
            PrintEscaped(attributes.Entry(i));
        }
        EndLine();
        return true;
    }
    bool DoEndElement(const KW::TString& name) override {
        // The end tag goes through the same tracking, by the hash of its name, before it is
        // printed.
        CheckForOSTagEnd(KW::GenerateHashFromString(name.c_str()));
        printf("%d: end ", Line());
        PrintEscaped(name, false);
        EndLine();
        return true;
    }
    bool DoText(const KW::TString& text) override {
        printf("%d: text ", Line());
        PrintEscaped(text);
        EndLine();
        return true;
    }
    bool DoEndDocument() override {
        printf("%d: end of document\n", Line());
        return true;
    }

private:
    void EndLine() { fputs(ConditionEnabled() ? "\n" : " (off)\n", stdout); }
};

}  // namespace

int Run_xml(int argc, char** argv) {
    const char* cmd = argv[0];
    CommandLine line(cmd, kUsage, PrintHelp);
    std::string data_dir, file_name;
    bool preprocess = false, keep_whitespace = false;
    line.Flag("--preprocess", preprocess);
    line.Text("--data", "DIR", data_dir);
    line.Flag("--keep-whitespace", keep_whitespace);
    line.Word("FILE", file_name);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;
    const char* file = file_name.c_str();
    // A --data directory alone switches preprocessing on, as the help promises.
    if (!data_dir.empty()) preprocess = true;

    KW::TString text;
    if (!KW::ReadWholeFile(file, text)) return Fail(cmd, "cannot read '%s'", file);
    // Every file goes through Decode; any result other than TextCrypt_Ok stops with that result's
    // text.
    KW::TextCrypt_Result result = KW::TextCrypt::Decode(text, KW::TextCrypt::CurrentKey());
    if (result != KW::TextCrypt_Ok) return Fail(cmd, "%s: %s", file, KW::TextCrypt::ResultText(result));
    if (preprocess) {
        KW::TString includes(data_dir.empty() ? file : data_dir.c_str());
        // Includes are looked up in FILE's directory; when RemoveFileName leaves nothing (returns
        // 0), as for a bare "a.xml", the current directory is used.
        if (data_dir.empty() && KW::RemoveFileName(includes) == 0) includes = ".";
        // The Resources prefix must be set before PreprocessString so that includes resolve below
        // it.
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, includes.c_str());
        KW::PreprocessString(text);
    }

    EventPrinter printer;
    // keep_whitespace has to be set before Parse, since the attribute values are built during
    // parsing.
    printer.keep_whitespace = keep_whitespace;
    printer.Parse(text.c_str());
    return 0;
}

}  // namespace kwtool
