// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TempDir.h"
#include "data/Paths.h"
#include "data/Preprocess.h"
#include "data/TextCrypt.h"

namespace {

std::string Str(const KW::TString& t) { return std::string(t.c_str(), size_t(t.Length())); }

// Includes are read from the data directory; point it at a scratch folder.
class Preprocess : public ::testing::Test {
protected:
    void SetUp() override { KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, data.path.c_str()); }
    std::string Run(const std::string& text) {
        KW::TString t(text.c_str());
        KW::PreprocessString(t);
        return Str(t);
    }
    TempDir data;
};

TEST_F(Preprocess, MacroExpansion) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        // Without parentheses the body goes in verbatim, markers included.
        {"#define M <$0|$1>#enddef\nM.", "\n<$0|$1>."},
        {"#define M [$0][$1]#enddef\nM('a b', c) M(x)", "\n[a b][ c] [x][]"},
        {"#define M $0$1#enddef\nM(ab,cd)", "\nabcd"},
        {"#define M n$#defnr #enddef\nM()M()M()", "\nn0 n1 n2 "},
        {"#define A B(1)#enddef\n#define B <$0>#enddef\nA A", "\n\n<1> <1>"},
        {"#define M [$0]#enddef\nM(\"a,b\")", "\n[\"a,b\"]"},
        {"#define M [$0]#enddef\nM(\"a\\\"),b\")", "\n[\"a\\\"),b\"]"},
        {"#define M [$0|$x|$]#enddef\nM(1)", "\n[1|$x|$]"},
        // Macro names match inside longer words.
        {"#define AB x#enddef\nCABD", "\nCxD"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.expected) << c.text;
}

TEST_F(Preprocess, DefinitionBlocks) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a#define X 1\r\n#enddef\nb X", "a\nb 1"},
        {"a # b #inc #def", "a # b #inc #def"},
        {"#define X\n#enddef|X|", "||"},
        {"#define X 1", "1"},
        {"#define X   ", ""},
        {"#define X body never closed X", "body never closed "},
        // No name: the block goes, and nothing matches everywhere.
        {"#define  body#enddef.", "."},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.expected) << c.text;
}

TEST_F(Preprocess, TwoDigitArgumentNumbersNeedElevenArguments) {
    EXPECT_EQ(Run("#define M $10.$1#enddef M(a,b,c,d,e,f,g,h,i,j,k)"), " k.b");
    EXPECT_EQ(Run("#define M $10.$1#enddef M(a,b)"), " b0.b");
}

TEST_F(Preprocess, ArgumentsBeyondTwentyAreIgnored) {
    std::string use = "M(";
    for (int i = 0; i < 25; ++i) use += (i ? "," : "") + std::to_string(i);
    EXPECT_EQ(Run("#define M [$19][$20][$24]#enddef " + use + ")"), " [19][][]");
}

TEST_F(Preprocess, UnterminatedArgumentListStaysAsWritten) {
    EXPECT_EQ(Run("#define M x#enddef M(a, b"), " M(a, b");
}

TEST_F(Preprocess, SelfReferencingMacrosStop) {
    std::string out = Run("#define LOOP LOOP!#enddef LOOP");
    EXPECT_EQ(out, " LOOP" + std::string(size_t(KW::kPreprocessMaxPasses), '!'));
    // Doubling every pass would reach 2^100 bytes; the size cap ends it.
    std::string big = Run("#define D DD#enddef D");
    EXPECT_LE(big.size(), size_t(KW::kPreprocessMaxLength) * 2 + 2);
    EXPECT_GT(big.size(), size_t(1) << 20);
}

// A caller's own cap bounds doubling macros and include fan-outs alike; a cap
// of 0 or above the product's is the product's.
TEST_F(Preprocess, ALowerCapStopsRunawayTextsEarlier) {
    data.Write("twice.inc", "#include twice.inc\n#include twice.inc\nxxxxxxxx");
    struct Case {
        const char* text;
        unsigned cap;
        size_t at_least, at_most;
    };
    const Case cases[] = {
        {"#define D DD#enddef D", 4096, 2048, 2 * 4096 + 2},
        {"#include twice.inc\n", 4096, 512, 4096},
        {"#define D DD#enddef D", 0, size_t(1) << 20, size_t(KW::kPreprocessMaxLength) * 2 + 2},
        {"#define D DD#enddef D", KW::kPreprocessMaxLength + 1, size_t(1) << 20,
         size_t(KW::kPreprocessMaxLength) * 2 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " cap " + std::to_string(c.cap));
        KW::TString t(c.text);
        KW::PreprocessString(t, c.cap);
        EXPECT_GE(size_t(t.Length()), c.at_least);
        EXPECT_LE(size_t(t.Length()), c.at_most);
    }
}

// Macros may grow a text to a multiple of the text they grew from (after
// includes), a small one to the floor, never past the caller's cap; the
// doubling macro fills its limit exactly, since a use that would pass it
// stays as written.
TEST_F(Preprocess, ExpansionIsBoundedByItsSource) {
    const size_t pad = 200 << 10;
    data.Write("pad.inc", std::string(pad, '.'));
    const std::string small = "#define D DD#enddef D";
    const std::string padded = small + "#include pad.inc\n";
    const size_t padded_source = small.size() + pad + 1;
    struct Case {
        std::string text;
        unsigned cap;
        size_t source, length;
    };
    const Case cases[] = {
        {small, 0, small.size(), KW::kPreprocessMinLength},
        {padded, 0, padded_source, padded_source * KW::kPreprocessGrowth},
        {padded, 1u << 20, padded_source, 1u << 20},
        // A source already past the cap keeps its length.
        {small + std::string(8192, '.'), 4096, small.size() + 8192, small.size() + 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " cap " + std::to_string(c.cap));
        KW::TString t(c.text.c_str());
        EXPECT_EQ(KW::PreprocessString(t, c.cap), c.source);
        EXPECT_EQ(size_t(t.Length()), c.length);
    }
}

// A macro that never settles keeps the passes going, and every pass reads
// the whole text once per macro: over a long text with many macros that is
// stopped by the reading budget long before the pass limit, with every
// finished expansion in place.
TEST_F(Preprocess, EndlessPassesOverALongTextStopEarly) {
    const char* tree = getenv("PIPWHIRL_SOURCE_DIR");
    ASSERT_NE(tree, nullptr);
    const std::string source = std::string(tree) + "/fuzz/corpus/preprocess/endless-passes.txt";
    FILE* f = fopen(source.c_str(), "rb");
    ASSERT_NE(f, nullptr) << source;
    std::string text(4096, '\0');
    text.resize(fread(&text[0], 1, text.size(), f));
    fclose(f);
    const std::string out = Run(text);
    // A fans out over five levels of eight to 8^6 Gs.
    const size_t open = out.find('['), close = out.find(']');
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(out.substr(open + 1, close - open - 1), std::string(size_t(1) << 18, 'G'));
    // LOOP gained one '!' a pass.
    const size_t passes = size_t(std::count(out.begin() + long(close), out.end(), '!'));
    EXPECT_GE(passes, 1u);
    EXPECT_LT(passes, size_t(KW::kPreprocessMaxPasses) / 2);
}

TEST_F(Preprocess, Includes) {
    data.Write("colors.inc", "#define RED ff0000#enddef\n");
    data.Write("nested.inc", "<n>#include colors.inc\n</n>");
    EXPECT_EQ(Run("#include nested.inc\nRED"), "<n>\n\n</n>\nff0000");
    EXPECT_EQ(Run("a#include missing.inc\nb"), "a\nb");
    EXPECT_EQ(Run("a#include\nb"), "a");
    EXPECT_EQ(Run("a#include"), "a");
}

TEST_F(Preprocess, ProtectedIncludesAreDecodedAndDamagedOnesInsertNothing) {
    KW::TString secret("<secret/>");
    ASSERT_TRUE(KW::TextCrypt::EnCrypt(secret, true));
    data.Write("secret.inc", Str(secret));
    EXPECT_EQ(Run("#include secret.inc\n"), "<secret/>\n");
    std::string damaged = Str(secret);
    damaged[0] = char(damaged[0] ^ 1);
    data.Write("damaged.inc", damaged);
    EXPECT_EQ(Run("[#include damaged.inc\n]"), "[\n]");
}

TEST_F(Preprocess, IncludeCyclesStopAtTheDepthLimit) {
    data.Write("self.inc", "x#include self.inc\n");
    std::string out = Run("#include self.inc\n");
    EXPECT_EQ(out, std::string(size_t(KW::kPreprocessMaxIncludeDepth), 'x') +
                       std::string(size_t(KW::kPreprocessMaxIncludeDepth) + 1, '\n'));
    // Two includes per level would be 2^32 reads without a budget.
    data.Write("twice.inc", "#include twice.inc\n#include twice.inc\n");
    EXPECT_LE(Run("#include twice.inc\n").size(), size_t(KW::kPreprocessMaxLength));
}

TEST(PreprocessReplace, ReplaceWithParamsCountsUsesAndSerials) {
    KW::TString text("a M b M(1) c");
    unsigned serial = 5;
    EXPECT_EQ(KW::ReplaceWithParams(text, KW::TString("M"), KW::TString("<$0:$#defnr>"), serial), 2u);
    EXPECT_EQ(Str(text), "a <$0:$#defnr> b <1:6> c");
    EXPECT_EQ(serial, 7u);
    EXPECT_EQ(KW::ReplaceWithParams(text, KW::TString(""), KW::TString("x"), serial), 0u);
}

}  // namespace
