// SPDX-License-Identifier: GPL-3.0-or-later
// Localised strings: lookups, language files and the number formats.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "data/Paths.h"
#include "data/Settings.h"
#include "data/TempDir.h"
#include "data/TextCrypt.h"
#include "foundation/Hash.h"
#include "layout/Locale.h"
#include "layout/LocaleManager.h"

namespace {

// Wraps a C string in a TString so the cases can pass it to the TString overloads.
KW::TString Text(const char* s) { return KW::TString(s); }

// A plain text comes back unchanged, and "%name" looks up the hash of name. For "%%", GetByName
// drops one percent and returns the rest literally, while GetByNameC returns empty. An unknown
// name or a lone "%" yields "".
TEST(Locale, ReferencesResolveByTheLocalisationRule) {
    KW::Locale locale;
    locale.Add(KW::GenerateHashFromString("play"), Text("Spielen"));
    struct {
        const char* text;
        const char* byName;
        const char* byNameC;
    } cases[] = {
        {"Play", "Play", "Play"},
        {"%play", "Spielen", "Spielen"},
        {"%%50", "%50", ""},
        {"%missing", "", ""},
        {"%", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(locale.GetByName(Text(c.text)), c.byName) << c.text;
        EXPECT_STREQ(locale.GetByNameC(c.text), c.byNameC) << c.text;
    }
    EXPECT_STREQ(locale.GetByNameC(nullptr), "");
    // GetByNameDirect takes the bare name, so a leading percent becomes part of the name and finds
    // nothing.
    EXPECT_EQ(locale.GetByNameDirect("play"), "Spielen");
    EXPECT_EQ(locale.GetByNameDirect("%play"), "");
}

TEST(Locale, ManyStringsAreFoundAfterLaterInsertions) {
    KW::Locale locale;
    char name[32];
    for (int i = 0; i < 1000; ++i) {
        snprintf(name, sizeof name, "s%d", i);
        locale.Add(KW::GenerateHashFromString(name), Text(name));
        // Every 97 insertions the test checks that "s0" is still found. New hashes sort in between
        // the existing ones, so this shows lookups survive later insertions.
        if (i % 97 == 0) {
            EXPECT_EQ(locale.GetByNameDirect("s0"), "s0");  // sorts in between
        }
    }
    // Adding an existing hash replaces its text rather than adding an entry, so the count stays
    // 1000.
    locale.Add(KW::GenerateHashFromString("s5"), Text("five"));
    EXPECT_EQ(locale.Count(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        snprintf(name, sizeof name, "s%d", i);
        EXPECT_EQ(locale.GetByNameDirect(name), i == 5 ? "five" : name);
    }
}

// BuildFileName strips a trailing ".xml", appends "_" plus the language, and always ends in
// ".xml". A null or empty language leaves the path unchanged.
TEST(LocaleFromXML, FileNamesForALanguage) {
    struct {
        const char* path;
        const char* language;
        const char* name;
    } cases[] = {
        {"/d/locale.xml", "en", "/d/locale_en.xml"},
        {"/d/locale", "de", "/d/locale_de.xml"},
        {".xml", "fr", "_fr.xml"},
        {"/d/locale.xml", nullptr, "/d/locale.xml"},
        {"/d/locale.xml", "", "/d/locale.xml"},
    };
    for (const auto& c : cases) {
        KW::TString out;
        KW::LocaleFromXML::BuildFileName(out, c.path, c.language);
        EXPECT_EQ(out, c.name);
    }
}

// Each element adds its value attribute under the element's name, and a later element with the
// same name overwrites an earlier one. "quit" stays empty, so the linux section nested inside ldpi
// is not read, while the top-level linux section is. The os elements themselves define no string.
TEST(LocaleFromXML, ElementsDefineStringsWithSectionsLineBreaksAndLaterWins) {
    KW::TString doc(
        "<locale><play value=\"Play\"/><quit value=\"\"/>"
        "<multi value=\"one\ntwo\"/>"
        "<os value=\"ldpi\"><play value=\"tiny\"/><os value=\"linux\"><quit value=\"never\"/></os></os>"
        "<os value=\"linux\"><linuxonly value=\"yes\"/></os>"
        "<after value=\"still read\"/><play value=\"Play!\"/></locale>");
    KW::Locale locale;
    KW::LocaleFromXML reader;
    ASSERT_TRUE(reader.LoadFromString(locale, doc));
    EXPECT_EQ(locale.GetByNameDirect("play"), "Play!");
    EXPECT_EQ(locale.GetByNameDirect("quit"), "");
    EXPECT_EQ(locale.GetByNameDirect("multi"), "one\ntwo");
    EXPECT_EQ(locale.GetByNameDirect("linuxonly"), "yes");
    EXPECT_EQ(locale.GetByNameDirect("after"), "still read");
    EXPECT_EQ(locale.GetByNameDirect("os"), "");
}

// SetUp points the resource prefix at a temporary directory and writes the English file. TearDown
// resets the language and clears the shared manager, because both are process-wide and outlive
// each test.
class LocaleFiles : public ::testing::Test {
protected:
    void SetUp() override {
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, data.path.c_str());
        data.Write("locale_en.xml", "<locale><play value=\"Play\"/></locale>");
        // The program's locale listens to the language from when it exists.
        KW::LocaleManager::Access();
    }
    void TearDown() override {
        KW::Settings::Access().Set("language", "en");
        KW::LocaleManager::Access().Clear();
    }
    TempDir data;
};

TEST_F(LocaleFiles, MissingLanguageFallsBackToEnglish) {
    data.Write("locale_de.xml", "<locale><play value=\"Spielen\"/></locale>");
    // Each language change reloads the strings. "it" has no file, so English is read.
    KW::Settings::Access().Set("language", "de");
    EXPECT_EQ(KW::LocaleManager::Access().GetByNameDirect("play"), "Spielen");
    KW::Settings::Access().Set("language", "it");
    EXPECT_EQ(KW::LocaleManager::Access().GetByNameDirect("play"), "Play");
}

// A translation is laid over the English strings. Switching back to English drops entries that
// only the translation had.
TEST_F(LocaleFiles, TextMissingFromATranslationReadsInEnglish) {
    data.Write("locale_en.xml", "<locale><play value=\"Play\"/><quit value=\"Quit\"/></locale>");
    data.Write("locale_de.xml", "<locale><play value=\"Spielen\"/><extra value=\"Nur hier\"/></locale>");
    KW::Settings::Access().Set("language", "de");
    KW::LocaleManager& locale = KW::LocaleManager::Access();
    EXPECT_EQ(locale.GetByNameDirect("play"), "Spielen");
    EXPECT_EQ(locale.GetByNameDirect("quit"), "Quit");
    EXPECT_EQ(locale.GetByNameDirect("extra"), "Nur hier");
    KW::Settings::Access().Set("language", "en");
    EXPECT_EQ(locale.GetByNameDirect("extra"), "") << "nothing of the old language stays";
}

// Language names with a path part, a space, too many letters or none at all must not reach these
// files. Setting "fr" first makes each following set a real change. "fr" has no file, so every
// case reads the English "Play".
TEST_F(LocaleFiles, LanguageThatIsNoPlainCodeReadsNoOtherFile) {
    // Files that the unchecked names would reach.
    const char* evil = "<locale><play value=\"evil\"/></locale>";
    ASSERT_EQ(mkdir((data / "locale_..").c_str(), 0700), 0);
    data.Write("locale_../evil.xml", evil);
    data.Write("locale_de de.xml", evil);
    data.Write("locale_abcdefghijklmnop.xml", evil);
    for (const char* language : {"../evil", "de de", "abcdefghijklmnop", ""}) {
        KW::Settings::Access().Set("language", "fr");
        KW::Settings::Access().Set("language", language);
        EXPECT_EQ(KW::LocaleManager::Access().GetByNameDirect("play"), "Play") << language;
    }
}

TEST_F(LocaleFiles, ProtectedFilesLoadAndDamagedOnesKeepTheStrings) {
    KW::TString text("<locale><play value=\"Jouer\"/></locale>");
    ASSERT_TRUE(KW::TextCrypt::EnCrypt(text, true));
    // The encrypted text is written with its explicit length rather than as a C string.
    data.Write("locale_fr.xml", std::string(text.c_str(), size_t(text.Length())));
    KW::Locale locale;
    KW::LocaleFromXML reader;
    std::string base = data / "locale.xml";
    ASSERT_TRUE(reader.Load(locale, base.c_str(), "fr"));
    EXPECT_EQ(locale.GetByNameDirect("play"), "Jouer");

    std::string damaged(text.c_str(), size_t(text.Length()));
    // Flipping bits in one byte makes the protected file unreadable. The failed Load leaves the
    // strings loaded before unchanged.
    damaged[2] ^= 0x11;
    data.Write("locale_xx.xml", damaged);
    EXPECT_FALSE(reader.Load(locale, base.c_str(), "xx"));
    EXPECT_EQ(locale.GetByNameDirect("play"), "Jouer");

    // A file that cannot be read empties the locale.
    EXPECT_FALSE(reader.Load(locale, base.c_str(), "none"));
    EXPECT_EQ(locale.Count(), 0u);
}

// Only %u and %d take the values, in order, and "%%" becomes "%". Other specifiers are copied
// verbatim and take no value. Missing values print as 0, a trailing lone "%" stays, and a value
// above 32 bits prints whole. The output replaces the old text.
TEST(LocaleFormat, OnlyNumbersAndPercentAreSubstituted) {
    struct {
        const char* format;
        std::initializer_list<long long> values;
        const char* out;
    } cases[] = {
        {"%u m", {500}, "500 m"},
        {"%d%% of %u", {-3, 7}, "-3% of 7"},
        {"%s %n %x %p %*d %5d", {1, 2}, "%s %n %x %p %*d %5d"},
        {"%u and %u", {4}, "4 and 0"},
        {"100%", {}, "100%"},
        {"%", {}, "%"},
        {"%%%u", {4000000000LL}, "%4000000000"},
        {"", {1}, ""},
    };
    for (const auto& c : cases) {
        KW::TString out("old");
        KW::FormatLocaleText(out, c.format, c.values);
        EXPECT_EQ(out, c.out) << c.format;
    }
    KW::TString out("old");
    // A null format empties the output instead of leaving "old".
    KW::FormatLocaleText(out, nullptr, {1});
    EXPECT_EQ(out, "");
}

}  // namespace
