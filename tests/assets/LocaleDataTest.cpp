// SPDX-License-Identifier: GPL-3.0-or-later
// The game's texts as committed in assets/: both languages carry the same
// texts, every text a layout or the code names exists, and the texts the
// game fills with numbers ask for exactly the numbers it supplies.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "foundation/Hash.h"
#include "layout/Locale.h"
#include "game/AchievementHandler.h"

namespace {

// Every asset path in these tests is built by appending "/" and a file name to this build-time
// directory.
const std::string kAssets = PIPWHIRL_ASSETS_DIR;
// Each of these languages is loaded through locale.xml, but only the English and German files are
// compared name by name.
const char* const kLanguages[] = {"en", "de", "fr", "es"};

// Reads the whole file as raw bytes. A file that does not open gives an empty string, so the name
// sets built from it come out empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text names a locale file defines, read by pattern so the test does not
// depend on the reader it checks.
std::set<std::string> NamesIn(const std::string& file) {
    std::set<std::string> names;
    std::string text = ReadFile(file);
    // Matches an element name followed directly by ` value="`. For example, `<best_score value="`
    // yields best_score, while an element whose first attribute is not value is not counted.
    static const std::regex element("<([A-Za-z_][A-Za-z0-9_]*) value=\"");
    for (std::sregex_iterator it(text.begin(), text.end(), element), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

// Every "%name" in a value of a layout file of assets/.
std::set<std::string> NamesUsedByLayouts() {
    std::set<std::string> names;
    // If the directory cannot be opened, the set stays empty, and the size check in
    // EveryTextTheGameNamesExists reports it.
    DIR* dir = opendir(kAssets.c_str());
    if (!dir) return names;
    // In a value, or as an argument of a macro of menu_macros.inc.
    static const std::regex reference("(?:value=\"|[(,])%([A-Za-z_][A-Za-z0-9_]*)");
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Only files named layout_*.xml are scanned. The size check keeps the four-character
        // suffix comparison inside the name.
        if (name.rfind("layout_", 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".xml") continue;
        std::string text = ReadFile(kAssets + "/" + name);
        for (std::sregex_iterator it(text.begin(), text.end(), reference), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    closedir(dir);
    return names;
}

struct LoadedLocale {
    explicit LoadedLocale(const char* language) {
        KW::LocaleFromXML reader;
        // Loads the chosen language through locale.xml. The tests check ok before they read any
        // text.
        ok = reader.Load(locale, (kAssets + "/locale.xml").c_str(), language);
    }
    std::string Text(const std::string& name) const { return locale.GetByNameDirect(name.c_str()).c_str(); }
    KW::Locale locale;
    bool ok = false;
};

TEST(LocaleData, BothLanguagesHaveTheSameTexts) {
    std::set<std::string> english = NamesIn(kAssets + "/locale_en.xml");
    std::set<std::string> german = NamesIn(kAssets + "/locale_de.xml");
    // The two sets must match exactly. After that, every shipped language must give a non-empty
    // text for each English name.
    EXPECT_EQ(english, german);
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        LoadedLocale loaded(language);
        ASSERT_TRUE(loaded.ok);
        for (const std::string& name : english) EXPECT_FALSE(loaded.Text(name).empty()) << name;
    }
}

TEST(LocaleData, EveryTextTheGameNamesExists) {
    std::set<std::string> needed = NamesUsedByLayouts();
    // Each achievement needs both a title and a description. If Name(id) gives x, the needed names
    // are aid_x and aid_desc_x.
    for (uint32_t id = 0; id < Pipwhirl::AchievementHandler::kCount; ++id) {
        needed.insert(std::string("aid_") + Pipwhirl::AchievementHandler::Name(id));
        needed.insert(std::string("aid_desc_") + Pipwhirl::AchievementHandler::Name(id));
    }
    for (const char* name : {"checkpoint", "unlocked", "fb_hiscore_text", "fb_app_desc", "fb_link_url",
                             "fb_icon_medal", "fb_hiscore_title", "fb_icon_hiscore", "best_score", "title_best_0",
                             "title_best_1", "title_best_2", "login_no_name", "login_bad_mail", "login_no_server",
                             "login_no_answer"})
        needed.insert(name);
    // The total must reach 48 distinct names, so a layout scan or achievement list that quietly
    // returns nothing fails the test.
    EXPECT_GE(needed.size(), 40u + 8u);
    std::set<std::string> english = NamesIn(kAssets + "/locale_en.xml");
    // Only the English file is checked here; BothLanguagesHaveTheSameTexts carries each name over
    // to the other languages.
    for (const std::string& name : needed) EXPECT_TRUE(english.count(name)) << name;
}

TEST(LocaleData, NumberTextsTakeExactlyTheNumbersTheGameSupplies) {
    struct {
        const char* name;
        unsigned numbers;
    } texts[] = {{"unlocked", 2},     {"fb_hiscore_text", 1}, {"best_score", 1},
                 {"title_best_0", 1}, {"title_best_1", 1},    {"title_best_2", 1}};
    for (const char* language : kLanguages) {
        LoadedLocale loaded(language);
        for (const auto& text : texts) {
            SCOPED_TRACE(std::string(language) + " " + text.name);
            std::string value = loaded.Text(text.name);
            unsigned conversions = 0;
            // The loop looks at each character and the one after it, so a lone '%' at the very end
            // is not counted. A "%%" pair is a literal percent sign and is skipped: "%u of %u
            // (100%%)" counts 2.
            for (size_t i = 0; i + 1 < value.size(); ++i) {
                if (value[i] != '%') continue;
                if (value[i + 1] == '%') {
                    ++i;
                    continue;
                }
                // Only a bare %u or %d is accepted. A width or flag, such as "%5u", fails this
                // check.
                EXPECT_TRUE(value[i + 1] == 'u' || value[i + 1] == 'd') << value;
                ++conversions;
            }
            EXPECT_EQ(conversions, text.numbers) << value;
        }
    }
}

TEST(LocaleData, LanguageListNamesTheShippedLanguages) {
    KW::Locale list;
    KW::LocaleFromXML reader;
    // A null language loads the list of languages, and each shipped code must have a non-empty
    // language_ entry in it.
    ASSERT_TRUE(reader.Load(list, (kAssets + "/locale.xml").c_str(), nullptr));
    for (const char* language : kLanguages)
        EXPECT_FALSE(list.GetByNameDirect((std::string("language_") + language).c_str()).Empty()) << language;
}

}  // namespace
