// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/TextHelpers.h"

using namespace KW;

// CharInSet returns the matched character or 0. Charindex returns the first position, or the
// string's length when the character is absent.
TEST(TextHelpers, CharacterQueries) {
    EXPECT_EQ(CharInSet("abc", 'b'), 'b');
    EXPECT_EQ(CharInSet("abc", 'x'), 0);
    EXPECT_EQ(CharInSet("abc", 0), 0);  // the terminator is not a member

    EXPECT_EQ(Charindex("a=b", '='), 1u);
    EXPECT_EQ(Charindex("abc", '='), 3u);

    // StartsWithNumber skips leading whitespace and then needs a digit or '.'; a sign does not
    // count.
    struct {
        const char* s;
        bool number;
    } atox[] = {{"  12", true}, {"\t.5", true}, {"-1", false}, {"+1", false}, {"x1", false},
                {"   ", false}, {"", false}};
    for (const auto& c : atox) EXPECT_EQ(StartsWithNumber(c.s), c.number) << '"' << c.s << '"';

    // Skips spaces, tabs, CR and LF and returns the next byte, even one above ASCII, or 0 when
    // only whitespace is left.
    EXPECT_EQ(FirstUsefulChar(" \t\r\nx y"), 'x');
    EXPECT_EQ(FirstUsefulChar("  \xC3\xA9"), '\xC3');
    EXPECT_EQ(FirstUsefulChar(" \n"), 0);
}

TEST(TextHelpers, CaseMappingInPlace) {
    char s[] = "MiXed_1\xC9";
    EXPECT_EQ(ToLowerInPlace(s), s);
    EXPECT_STREQ(s, "mixed_1\xC9");  // bytes above ASCII are left alone
    EXPECT_EQ(ToUpperInPlace(s), s);
    EXPECT_STREQ(s, "MIXED_1\xC9");
}

TEST(TextHelpers, CaseInsensitiveSearch) {
    const char* s = "Layout_Title.XML";
    // The result points into the searched text, here at offset 7. An empty needle matches at the
    // start.
    EXPECT_EQ(FindCaseless(s, "title.xml"), s + 7);
    EXPECT_EQ(FindCaseless(s, "menu"), nullptr);
    EXPECT_EQ(FindCaseless(s, ""), s);
    EXPECT_EQ(FindCaseless("ab", "abc"), nullptr);

    // The whole match has to lie inside the first n bytes.
    EXPECT_EQ(FindCaselessWithin(s, "TITLE", 12), s + 7);
    // "TITLE" spans offsets 7 to 11, so it needs n of at least 12; with 11 its last byte falls
    // outside.
    EXPECT_EQ(FindCaselessWithin(s, "TITLE", 11), nullptr);
    EXPECT_EQ(FindCaselessWithin(s, "xml", 100), s + 13);  // n beyond the text
}

// A word matches only with a string edge or a non-word character on each side. '_' counts as a
// word character, and an empty word never matches.
TEST(TextHelpers, WholeWordSearch) {
    struct {
        const char* s;
        const char* w;
        int at;  // -1: no match
    } cases[] = {
        {"score", "score", 0},
        {"best score", "score", 5},
        {"my_score score", "score", 9},  // '_' joins words: the free one wins
        {"hiscore", "score", -1},
        {"scores", "score", -1},
        {"(score)", "score", 1},
        {"a\tscore\tb", "score", 2},
        {"score", "", -1},
    };
    for (const auto& c : cases) {
        const char* r = FindWord(c.s, c.w);
        EXPECT_EQ(r ? int(r - c.s) : -1, c.at) << c.s << " / " << c.w;
    }
}
