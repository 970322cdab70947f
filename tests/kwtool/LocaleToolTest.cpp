// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool locale export and import: the texts survive the way through a PO
// file and back exactly as the game reads them, gettext accepts what export
// writes, and import refuses what it cannot carry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "data/TempDir.h"
#include "kwtool/ToolRun.h"
#include "layout/Locale.h"

namespace {

// Tests kwtool locale export and import against each other, against gettext's msgfmt and against
// the game's own locale reader. Read loads a locale file with KW::LocaleFromXML and returns texts
// by name, so round trips are compared as the game sees them rather than byte for byte. ContextsOf
// lists the msgctxt names of a PO file in order; it drives the per-name comparisons and also
// checks the order that export writes. Each test writes its files into its own TempDir.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text names of a PO file, in order.
std::vector<std::string> ContextsOf(const std::string& po) {
    std::vector<std::string> names;
    // The pattern needs a newline before msgctxt, so an entry on the very first line of the text
    // would not be listed.
    static const std::regex context("\nmsgctxt \"([^\"]*)\"");
    for (std::sregex_iterator it(po.begin(), po.end(), context), end; it != end; ++it) names.push_back((*it)[1]);
    return names;
}

// A locale file as the game reads it.
struct Read {
    explicit Read(const std::string& path) {
        KW::LocaleFromXML reader;
        ok = reader.Load(locale, path.c_str(), nullptr);
    }
    std::string operator[](const std::string& name) const { return locale.GetByNameDirect(name.c_str()).c_str(); }
    KW::Locale locale;
    bool ok = false;
};

// later is defined twice and untranslated has no counterpart in kTranslation; the expected PO
// keeps later where it first appears but with the value of its second definition.
const char kEnglish[] =
    "<!-- a comment -->\n<locale>\n"
    "\t<plain value=\"Play\"/>\n"
    "\t<lines value=\"First line,\nsecond line\n\"/>\n"
    "\t<marks value=\"&quot;Quoted&quot; &amp; &lt;tagged&gt; it&apos;s\"/>\n"
    "\t<numbers value=\"%u of %u, 100%% sure\"/>\n"
    "\t<tab value=\"a&#9;b\\c\"/>\n"
    "\t<later value=\"first\"/>\n"
    "\t<untranslated value=\"Only in English\"/>\n"
    "\t<later value=\"second\"/>\n"
    "</locale>\n";

// Adds non-ASCII text and a carriage return reference that the English text lacks, alongside the
// same entities.
const char kTranslation[] =
    "<locale>\n"
    "\t<plain value=\"Jouer\"/>\n"
    "\t<lines value=\"Première ligne,\nseconde ligne\n\"/>\n"
    "\t<marks value=\"« Cité » &amp; &lt;balisé&gt; c&apos;est &quot;ça&quot;\"/>\n"
    "\t<numbers value=\"%u sur %u, sûr à 100%%\"/>\n"
    "\t<tab value=\"a&#9;b\\c&#13;\"/>\n"
    "\t<later value=\"premier\"/>\n"
    "\t<later value=\"second !\"/>\n"
    "</locale>\n";

TEST(LocaleTool, TextsSurviveExportAndImport) {
    TempDir dir;
    dir.Write("locale_en.xml", kEnglish);
    dir.Write("locale_fr.xml", kTranslation);
    // The language code for the PO header comes from the name locale_fr.xml.
    ToolRun exported = Kwtool({"locale", "export", "--translation", dir / "locale_fr.xml", "--translator",
                               "Ann <ann@example.org>", "-o", dir / "fr.po", dir / "locale_en.xml"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    std::string po = ReadFile(dir / "fr.po");
    // Each name once, where it first stands; the texts a translator sees
    // are the ones the game shows.
    EXPECT_EQ(ContextsOf(po), (std::vector<std::string>{"plain", "lines", "marks", "numbers", "tab", "later",
                                                         "untranslated"}));
    EXPECT_NE(po.find("msgid \"second\"\nmsgstr \"second !\""), std::string::npos) << po;
    // The numbers text contains %u directives, so its entry is flagged c-format for msgfmt's
    // format check.
    EXPECT_NE(po.find("#, c-format\nmsgctxt \"numbers\""), std::string::npos) << po;
    EXPECT_NE(po.find("\"Language: fr\\n\""), std::string::npos) << po;

    // gettext itself accepts the file, format check and header included.
    ToolRun check = RunProgram({"msgfmt", "--check", "-o", "/dev/null", dir / "fr.po"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.err, "");

    ToolRun imported = Kwtool({"locale", "import", "-o", dir / "back_fr.xml", dir / "fr.po"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    Read before(dir / "locale_fr.xml"), after(dir / "back_fr.xml");
    ASSERT_TRUE(before.ok && after.ok);
    // Comparing by name through the game's reader lets import choose its own escaping and file
    // layout, as long as the game would show the same texts.
    for (const std::string& name : ContextsOf(po)) {
        SCOPED_TRACE(name);
        EXPECT_EQ(after[name], before[name]);
    }
    // Left out rather than empty, so the game falls back to English.
    EXPECT_EQ(ReadFile(dir / "back_fr.xml").find("untranslated"), std::string::npos);

    // The template: every English text, nothing translated.
    ToolRun pot = Kwtool({"locale", "export", dir / "locale_en.xml"});
    ASSERT_EQ(pot.status, 0) << pot.err;
    EXPECT_EQ(ContextsOf(pot.out), ContextsOf(po));
    // A template holds only empty msgstr strings, so no msgstr may be followed by a quote and then
    // a character other than a quote.
    EXPECT_EQ(std::regex_search(pot.out, std::regex("\nmsgstr \"[^\"]")), false) << pot.out;
}

// The shipped translations: today's locale file of each language goes to a
// PO file and back with the same texts, and what the build made from the
// language's PO file says the same as the PO file does now.
TEST(LocaleTool, ShippedTranslationsGoBothWays) {
    // The source directory comes from the environment; de, fr and es are each checked against the
    // shipped English file and their shipped translation.
    const std::string source = getenv("PIPWHIRL_SOURCE_DIR");
    const std::string assets = source + "/assets/";
    for (const char* language : {"de", "fr", "es"}) {
        SCOPED_TRACE(language);
        TempDir dir;
        std::string shipped = assets + "locale_" + language + ".xml";
        ToolRun exported = Kwtool({"locale", "export", "--translation", shipped, "-o", dir / "out.po",
                                   assets + "locale_en.xml"});
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.err, "") << "texts that are not in English";
        ASSERT_EQ(Kwtool({"locale", "import", "-o", dir / "back.xml", dir / "out.po"}).status, 0);
        // The repository's PO file for the language is imported separately, so a generated locale
        // file that is out of date shows up as a difference.
        ASSERT_EQ(Kwtool({"locale", "import", "-o", dir / "po.xml", source + "/po/" + language + ".po"}).status, 0);
        Read today(shipped), back(dir / "back.xml"), from_po(dir / "po.xml");
        ASSERT_TRUE(today.ok && back.ok && from_po.ok);
        for (const std::string& name : ContextsOf(ReadFile(dir / "out.po"))) {
            SCOPED_TRACE(name);
            EXPECT_EQ(back[name], today[name]);
            EXPECT_EQ(from_po[name], today[name]) << "build again: the locale file is older than its PO file";
        }
    }
}

TEST(LocaleTool, ImportTakesTranslatedEntriesAndRefusesWhatTheGameCannotRead) {
    const std::string header =
        "msgid \"\"\nmsgstr \"\"\n\"Language: fr\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    struct {
        const char* what;
        std::string po;
        int status;
        std::string expect;  // in the locale file, or in the error
    } cases[] = {
        {"translated", "msgctxt \"a\"\nmsgid \"A\"\nmsgstr \"\"\n\"x\\n\"\n\"y\"\n", 0, "\t<a value=\"x\ny\"/>\n"},
        {"escapes", "msgctxt \"a\"\nmsgid \"A\"\nmsgstr \"\\\"q\\\" \\t \\\\ \\101 <&>\"\n", 0,
         "<a value=\"&quot;q&quot; &#9; \\ A &lt;&amp;&gt;\"/>"},
        {"fuzzy left out", "#, fuzzy\nmsgctxt \"a\"\nmsgid \"A\"\nmsgstr \"old\"\n\nmsgctxt \"b\"\nmsgid \"B\"\nmsgstr \"b\"\n",
         0, "<locale>\n\t<b value=\"b\"/>\n</locale>"},
        {"obsolete left out", "#~ msgctxt \"a\"\n#~ msgid \"A\"\n#~ msgstr \"a\"\n", 0, "<locale>\n</locale>"},
        {"no context", "msgid \"A\"\nmsgstr \"a\"\n", 1, ":6: an entry without msgctxt"},
        {"plural", "msgctxt \"a\"\nmsgid \"A\"\nmsgid_plural \"As\"\nmsgstr[0] \"a\"\n", 1, "no plural forms"},
        {"twice", "msgctxt \"a\"\nmsgid \"A\"\nmsgstr \"a\"\n\nmsgctxt \"a\"\nmsgid \"B\"\nmsgstr \"b\"\n", 1,
         ":10: a second entry for 'a'"},
        {"bad name", "msgctxt \"a b\"\nmsgid \"A\"\nmsgstr \"a\"\n", 1, "'a b' cannot name a text"},
        {"section tag", "msgctxt \"os\"\nmsgid \"A\"\nmsgstr \"a\"\n", 1, "'os' cannot name a text"},
        {"open string", "msgctxt \"a\"\nmsgid \"A\nmsgstr \"a\"\n", 1, ":7: a string must end in a double quote"},
        {"bad escape", "msgctxt \"a\"\nmsgid \"A\"\nmsgstr \"\\q\"\n", 1, ":8: an unknown escape"},
        {"keyword, blanks, no string", "msgctxt \"a\"\nmsgid \"A\"\nmsgstr \t\n", 1, ":8: a keyword without its string"},
        {"NUL", "msgctxt \"a\"\nmsgid \"A\"\nmsgstr \"x\\0y\"\n", 1, ":8: a NUL character"},
        {"raw NUL", std::string("msgctxt \"a\"\nmsgid \"A\"\nmsgstr \"x") + '\0' + "y\"\n", 1, ":8: a NUL character"},
        {"NUL past 255", "msgctxt \"a\"\nmsgid \"A\"\nmsgstr \"\\400\"\n", 1, ":8: a NUL character"},
        {"no msgstr", "msgctxt \"a\"\nmsgid \"A\"\n", 1, "needs a msgid and a msgstr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("x.po", header + c.po);
        ToolRun r = Kwtool({"locale", "import", dir / "x.po"});
        EXPECT_EQ(r.status, c.status) << r.err;
        // Successful imports are searched in stdout, where the locale file goes when no -o is
        // given, and failures are searched in stderr.
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.expect), std::string::npos) << r.out << r.err;
    }

    TempDir dir;
    // A header charset other than UTF-8 is refused, and the message names UTF-8.
    dir.Write("latin1.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n");
    ToolRun r = Kwtool({"locale", "import", dir / "latin1.po"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("UTF-8"), std::string::npos) << r.err;
}

TEST(LocaleTool, ExportRefusesWhatAPOFileCannotHold) {
    TempDir dir;
    // The os element is a conditional section, which export refuses.
    dir.Write("sections.xml", "<locale><os value=\"aros\"><a value=\"A\"/></os></locale>");
    dir.Write("locale.xml", "<locale><a value=\"A\"/></locale>");
    ToolRun sections = Kwtool({"locale", "export", dir / "sections.xml"});
    EXPECT_EQ(sections.status, 1);
    EXPECT_NE(sections.err.find("conditional sections"), std::string::npos) << sections.err;
    // The language comes from the name locale_CODE.xml or --language.
    ToolRun nameless = Kwtool({"locale", "export", "--translation", dir / "locale.xml", dir / "locale.xml"});
    EXPECT_EQ(nameless.status, 1);
    EXPECT_NE(nameless.err.find("--language"), std::string::npos) << nameless.err;
    ToolRun missing = Kwtool({"locale", "import", dir / "none.po"});
    EXPECT_EQ(missing.status, 1);
}

}  // namespace
