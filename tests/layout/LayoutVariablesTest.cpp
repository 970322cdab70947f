// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "foundation/Hash.h"
#include "layout/Layout.h"
#include "layout/LocaleManager.h"

using namespace KW;

namespace {

class LayoutVariablesTest : public ::testing::Test {
protected:
    // Applies an expression to a variable holding `start` and returns the text.
    std::string Apply(const char* start, const char* expression) {
        layout.SetVariableText("v", start);
        layout.SetVariable(GenerateHashFromString("v"), TString(expression));
        return layout.GetVariable("v").c_str();
    }
    Layout layout{nullptr, nullptr, nullptr};
};

TEST_F(LayoutVariablesTest, TableStaysSortedAndFindsWhatItInserted) {
    for (const char* name : {"c", "a", "b", "finished", "score"}) layout.SetVariableText(name, name);
    ASSERT_EQ(layout.VariableCount(), 5u);
    for (uint32_t i = 1; i < layout.VariableCount(); ++i)
        EXPECT_LT(layout.VariableAt(i - 1)->hash, layout.VariableAt(i)->hash);
    for (const char* name : {"a", "b", "c", "finished", "score"}) {
        ASSERT_NE(layout.ExistsVariable(GenerateHashFromString(name)), nullptr) << name;
        EXPECT_STREQ(layout.GetVariable(name).c_str(), name);
    }
    EXPECT_EQ(layout.ExistsVariable(GenerateHashFromString("missing")), nullptr);
    EXPECT_STREQ(layout.GetVariable("missing").c_str(), "");  // reading creates it
    EXPECT_EQ(layout.VariableCount(), 6u);
}

TEST_F(LayoutVariablesTest, TableGrowsPastTheClassicLimit) {
    char name[16];
    for (int i = 0; i < 600; ++i) {
        snprintf(name, sizeof(name), "var%d", i);
        layout.SetVariableText(name, name);
    }
    EXPECT_EQ(layout.VariableCount(), 600u);
    EXPECT_STREQ(layout.GetVariable("var299").c_str(), "var299");
}

struct ExpressionCase {
    const char* start;
    const char* expression;
    const char* result;
};

class ExpressionTest : public LayoutVariablesTest, public ::testing::WithParamInterface<ExpressionCase> {};

// The whole assignment language, one case per line: the variable "v" holds
// `start`, "other" holds 42, "name" holds "Zoë", the frame delta is 0.1, the
// interpolation factor 0.25 and the view rectangle 0,0,480,320.
TEST_P(ExpressionTest, Evaluates) {
    const ExpressionCase& c = GetParam();
    layout.SetVariableText("other", "42");
    layout.SetVariableText("name", "Zo\xC3\xAB");
    layout.SetVariableText("pointer", "other");
    layout.AddAnimation("main");
    layout.Update(0.1f, nullptr);
    layout.SetInterpolationFactor(0.25f);
    EXPECT_EQ(Apply(c.start, c.expression), c.result) << c.start << " " << c.expression;
}

INSTANTIATE_TEST_SUITE_P(
    Language, ExpressionTest,
    ::testing::Values(
        ExpressionCase{"0", "!0", "1"}, ExpressionCase{"0", "!7", "0"}, ExpressionCase{"5", "!$other", "0"},
        ExpressionCase{"17", "%5", "2"}, ExpressionCase{"-17", "%5", "-2"}, ExpressionCase{"17", "%$other", "17"},
        ExpressionCase{"3", "*2", "6.000000"}, ExpressionCase{"", "+1", "1.000000"},
        ExpressionCase{"1", "+$other", "43.000000"}, ExpressionCase{"3", "-5", "-2.000000"},
        ExpressionCase{"ab", ".cd", "abcd"}, ExpressionCase{"x", ".$name", "xZo\xC3\xAB"},
        ExpressionCase{"3", "/2", "1.500000"}, ExpressionCase{"20", ":7", "2"}, ExpressionCase{"-20", ":7", "-2"},
        ExpressionCase{"5", "<3", "3.000000"}, ExpressionCase{"2", "<3", "2"},
        ExpressionCase{"5", ">9", "9.000000"}, ExpressionCase{"10", ">9", "10"},
        ExpressionCase{"x", "=hello", "hello"}, ExpressionCase{"x", "=", ""}, ExpressionCase{"x", "=$other", "42"},
        ExpressionCase{"x", "~0.25", "0.750000"}, ExpressionCase{"-4", "?+", "4.000000"},
        ExpressionCase{"x", "?=pointer", "other"}, ExpressionCase{"x", "?=$pointer", "42"},
        ExpressionCase{"0", "?_10", "7.000000"},
        ExpressionCase{"12345678901", "?__12345678901", "12345678901.000000"},
        ExpressionCase{"x", "?a", "0.100000"}, ExpressionCase{"1.5", "?c", "1.000000"},
        ExpressionCase{"-1", "?c", "0.000000"}, ExpressionCase{"x", "?glhello", "5"},
        ExpressionCase{"x", "?gl$name", "3"},  // characters, not bytes
        ExpressionCase{"-2.5", "?i", "-3"}, ExpressionCase{"1.2", "?i", "1"}, ExpressionCase{"2.5", "?i", "3"},
        ExpressionCase{"abcdef", "?l3", "abc"}, ExpressionCase{"abc", "?l-2", ""},
        ExpressionCase{"Zo\xC3\xAB!", "?l3", "Zo\xC3\xAB"},  // never half a character
        ExpressionCase{"500", "?sx", "480.000000"}, ExpressionCase{"-5", "?sy", "0.000000"},
        ExpressionCase{"x", "?t", "0.250000"}, ExpressionCase{"keep", "?zz", "keep"},
        ExpressionCase{"keep", "?x", "keep"},  // a touch term without an updating item
        ExpressionCase{"x", "$other", "42"}, ExpressionCase{"text", "", ""},
        ExpressionCase{"old", "plain text", "plain text"},
        // Nothing undefined ever runs: a remainder or quotient by zero, the
        // one remainder an int cannot hold, quotients that are no int, and
        // rounding what is no number leave the value as it was.
        ExpressionCase{"17", "%0", "17"}, ExpressionCase{"-2147483648", "%-1", "-2147483648"},
        ExpressionCase{"17", ":0", "17"}, ExpressionCase{"1e300", ":1", "1e300"},
        ExpressionCase{"nan", ":1", "nan"}, ExpressionCase{"17", "/0", "17"}, ExpressionCase{"0", "/0", "0"},
        ExpressionCase{"1e300", "*1e300", "1e300"}, ExpressionCase{"inf", "?i", "inf"},
        ExpressionCase{"nan", "?i", "nan"}, ExpressionCase{"1e30", "?i", "1e30"}, ExpressionCase{"9", "?r0", "9"}));

TEST_F(LayoutVariablesTest, RandomTermStaysInRange) {
    for (const char* expression : {"?r6", "?r-6"}) {
        for (int i = 0; i < 50; ++i) {
            int value = atoi(Apply("", expression).c_str());
            EXPECT_GE(value, 0) << expression;
            EXPECT_LT(value, 6) << expression;
        }
    }
}

TEST_F(LayoutVariablesTest, LocaleLookupsUseTheCurrentLanguage) {
    LocaleManager::Access().Add(GenerateHashFromString("greeting"), TString("Hallo"));
    EXPECT_EQ(Apply("x", "%%greeting"), "Hallo");
    EXPECT_EQ(Apply("x", "%%no_such_text"), "");  // an empty result empties the variable
}

// Game code stores what the player typed, whatever it starts with: a name
// read back from the settings must come back unchanged.
TEST_F(LayoutVariablesTest, GameCodeWritesTextsLiterally) {
    for (const char* name : {"-Bob", "$ally", "=x", ".pip", "?i", "%%greeting", "!", "+1"}) {
        layout.SetVariableText("username", name);
        EXPECT_STREQ(layout.GetVariable("username").c_str(), name);
    }
    // The evaluating setter is the layouts' language, not a text store.
    layout.SetVariableText("username", "Ann");
    layout.SetVariable(GenerateHashFromString("username"), TString("-Bob"));
    EXPECT_STREQ(layout.GetVariable("username").c_str(), "0.000000");
}

// An operand naming a variable that does not exist yet creates it while the
// assignment runs; the record being written must not move under it.
TEST_F(LayoutVariablesTest, OperandsThatCreateVariablesKeepTheTargetInPlace) {
    char name[16];
    for (int i = 0; i < 31; ++i) {  // the next insertion grows the table
        snprintf(name, sizeof(name), "filler%d", i);
        layout.SetVariableText(name, "1");
    }
    layout.SetVariableText("score", "10");
    Layout_Variable* score = layout.FindVariable(GenerateHashFromString("score"));
    layout.SetVariable(GenerateHashFromString("score"), TString("+$bonus"));
    EXPECT_EQ(layout.FindVariable(GenerateHashFromString("score")), score);
    EXPECT_STREQ(score->value.c_str(), "10.000000");
    EXPECT_NE(layout.ExistsVariable(GenerateHashFromString("bonus")), nullptr);

    // A key assignment caches its target; operands creating ever new
    // variables leave it valid, and an emptied table is noticed.
    Layout_Variable assignment;
    assignment.Set("score", "");
    for (int i = 0; i < 40; ++i) {
        snprintf(name, sizeof(name), "+$new%d", i);
        layout.SetVariable(0, TString(name), false, &assignment);
    }
    EXPECT_EQ(assignment.cached_target, score);
    EXPECT_STREQ(layout.GetVariable("score").c_str(), "10.000000");
    layout.ClearVariables();
    layout.SetVariable(0, TString("=7"), false, &assignment);
    EXPECT_STREQ(layout.GetVariable("score").c_str(), "7");
    Layout copy(nullptr, nullptr, nullptr);
    copy.SetVariable(0, TString("=8"), false, &assignment);  // another table, same generation count
    layout.CopyVariablesFrom(&copy);
    layout.SetVariable(0, TString("=9"), false, &assignment);
    EXPECT_STREQ(layout.GetVariable("score").c_str(), "9");
}

TEST_F(LayoutVariablesTest, DefaultsAndReset) {
    uint32_t hash = GenerateHashFromString("score");
    layout.SetVariable(hash, TString("10"), true);
    layout.SetVariable(hash, TString("+5"));
    EXPECT_STREQ(layout.GetVariable(hash).c_str(), "15.000000");
    layout.ResetVariables();
    EXPECT_STREQ(layout.GetVariable(hash).c_str(), "10");
    layout.SetVariableText("score", "99");
    layout.MakeCurrentVarValueDefault("score");
    layout.SetVariableText("score", "1");
    layout.ResetVariables();
    EXPECT_STREQ(layout.GetVariable(hash).c_str(), "99");

    Layout copy(nullptr, nullptr, nullptr);
    copy.CopyVariablesFrom(&layout);
    EXPECT_STREQ(copy.GetVariable(hash).c_str(), "99");
    layout.ClearVariables();
    EXPECT_EQ(layout.VariableCount(), 0u);
    EXPECT_STREQ(copy.GetVariable(hash).c_str(), "99");
}

TEST_F(LayoutVariablesTest, ConditionsCompareTextsOrNumbers) {
    layout.SetVariableText("n", "10");
    layout.SetVariableText("empty", "");
    struct {
        const char* variable;
        const char* text;
        LayoutComparison comparison;
        bool result;
    } cases[] = {
        {"n", "10", LayoutComparison_If, true},      {"n", "10.0", LayoutComparison_If, false},   {"n", "1", LayoutComparison_If, false},
        {"n", "10.0", LayoutComparison_IfNot, true}, {"n", "10", LayoutComparison_IfNot, false},
        {"n", "9", LayoutComparison_IfLess, false},  // 10 is not below 9: numbers, not texts
        {"n", "11", LayoutComparison_IfLess, true},    {"n", "10", LayoutComparison_IfLess, false},
        {"n", "9", LayoutComparison_IfGreater, true},     {"n", "10", LayoutComparison_IfGreater, false},
        {"empty", "", LayoutComparison_If, true},    {"never_set", "", LayoutComparison_If, true},
        {"never_set", "0", LayoutComparison_IfGreater, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " " + c.text + " " + std::to_string(c.comparison));
        EXPECT_EQ(layout.CompareVariable(GenerateHashFromString(c.variable), TString(c.text), c.comparison), c.result);
    }
    // Without score tables the layout is never online; without a service
    // URL (the tests' settings) there is no internet either.
    EXPECT_FALSE(layout.CompareVariable(kConditionNoVariable, TString(), LayoutComparison_IfOnline));
    EXPECT_TRUE(layout.CompareVariable(kConditionNoVariable, TString(), LayoutComparison_IfNotOnline));
    EXPECT_NE(layout.CompareVariable(kConditionNoVariable, TString(), LayoutComparison_IfInternet),
              layout.CompareVariable(kConditionNoVariable, TString(), LayoutComparison_IfNotInternet));
}

// An empty id makes a branch unconditional; the hash of "" is not 0, so the
// stored hash must be 0 rather than the hash of the empty name.
TEST(LayoutConditions, EmptyIdIsUnconditional) {
    EXPECT_NE(GenerateHashFromString(""), 0u);
    EXPECT_EQ(ConditionVariableHash("", LayoutComparison_If), 0u);
    EXPECT_EQ(ConditionVariableHash(nullptr, LayoutComparison_IfGreater), 0u);
    EXPECT_EQ(ConditionVariableHash("score", LayoutComparison_IfNot), GenerateHashFromString("score"));
    EXPECT_EQ(ConditionVariableHash("score", LayoutComparison_IfOnline), kConditionNoVariable);
    EXPECT_EQ(ConditionVariableHash("", LayoutComparison_IfNotInternet), kConditionNoVariable);
}

TEST_F(LayoutVariablesTest, ClickVariablesReadAsTrue) {
    layout.SetVariableText("back_click", "1");
    EXPECT_TRUE(layout.IsVariableTrue("back_click"));
    layout.SetVariableText("back_click", "0");
    EXPECT_FALSE(layout.IsVariableTrue("back_click"));
}

TEST_F(LayoutVariablesTest, StringOrVariableContent) {
    layout.SetVariableText("title", "Pipwhirl");
    EXPECT_STREQ(layout.ReturnStringOrVarContent("$title"), "Pipwhirl");
    EXPECT_STREQ(layout.ReturnStringOrVarContent("plain"), "plain");
    TString reference("$title");
    layout.ReturnStringToModify(reference) = "changed";
    EXPECT_STREQ(layout.GetVariable("title").c_str(), "changed");
}

TEST(Layout, AnimationsSelectionAndTime) {
    Layout layout(nullptr, nullptr, nullptr);
    EXPECT_TRUE(layout.IsAnimationFinished());
    EXPECT_FALSE(layout.Render());  // nothing to draw without animations
    Layout_Animation* intro = layout.AddAnimation("intro");
    Layout_Animation* main = layout.AddAnimation("");
    EXPECT_EQ(main->NameHash(), KW::HashConst("main"));

    layout.SelectAnimation("nope");  // unknown: the first animation
    layout.Update(0.1f, nullptr);
    EXPECT_EQ(layout.CurrentAnimation(), intro);
    layout.SelectAnimation("main");
    layout.Update(0.1f, nullptr);
    EXPECT_EQ(layout.CurrentAnimation(), main);

    layout.SetAnimSpeed(0.5f);
    float before = layout.GetTime();
    layout.Update(0.2f, nullptr);
    EXPECT_NEAR(layout.GetTime() - before, 0.1f, 1e-6);
    EXPECT_EQ(layout.Reload(), &layout);  // no file: unchanged
}

}  // namespace
