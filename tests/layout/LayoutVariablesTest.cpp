#include <gtest/gtest.h>

#include "foundation/Hash.h"
#include "layout/Layout.h"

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

TEST_P(ExpressionTest, Evaluates) {
    const ExpressionCase& c = GetParam();
    layout.SetVariableText("other", "42");
    EXPECT_EQ(Apply(c.start, c.expression), c.result) << c.start << " " << c.expression;
}

INSTANTIATE_TEST_SUITE_P(
    Language, ExpressionTest,
    ::testing::Values(ExpressionCase{"", "+1", "1.000000"}, ExpressionCase{"20", ":7", "2"},
                      ExpressionCase{"-20", ":7", "-2"}, ExpressionCase{"-2.5", "?i", "-3"},
                      ExpressionCase{"1.2", "?i", "1"}, ExpressionCase{"2.5", "?i", "3"},
                      ExpressionCase{"3", "*2", "6.000000"}, ExpressionCase{"3", "-5", "-2.000000"},
                      ExpressionCase{"3", "/2", "1.500000"}, ExpressionCase{"ab", ".cd", "abcd"},
                      ExpressionCase{"17", "%5", "2"}, ExpressionCase{"0", "!0", "1"},
                      ExpressionCase{"0", "!7", "0"}, ExpressionCase{"5", "<3", "3.000000"},
                      ExpressionCase{"2", "<3", "2"}, ExpressionCase{"5", ">9", "9.000000"},
                      ExpressionCase{"x", "=hello", "hello"}, ExpressionCase{"x", "=", ""},
                      ExpressionCase{"x", "=$other", "42"}, ExpressionCase{"x", "$other", "42"},
                      ExpressionCase{"1", "+$other", "43.000000"}, ExpressionCase{"x", "~0.25", "0.750000"},
                      ExpressionCase{"-4", "?+", "4.000000"}, ExpressionCase{"1.5", "?c", "1.000000"},
                      ExpressionCase{"-1", "?c", "0.000000"}, ExpressionCase{"x", "?glhello", "5"},
                      ExpressionCase{"abcdef", "?l3", "abc"}, ExpressionCase{"abc", "?l-2", ""},
                      ExpressionCase{"x", "?=other", "42"}, ExpressionCase{"keep", "?zz", "keep"},
                      ExpressionCase{"text", "", ""}, ExpressionCase{"old", "plain text", "plain text"},
                      // A remainder or quotient by zero leaves the value alone.
                      ExpressionCase{"17", "%0", "17"}, ExpressionCase{"17", ":0", "17"},
                      ExpressionCase{"17", "/0", "17"}, ExpressionCase{"9", "?r0", "9"}));

TEST_F(LayoutVariablesTest, RandomTermStaysInRange) {
    for (int i = 0; i < 50; ++i) {
        int value = atoi(Apply("", "?r6").c_str());
        EXPECT_GE(value, 0);
        EXPECT_LT(value, 6);
    }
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
    uint32_t hash = GenerateHashFromString("n");
    layout.SetVariableText("n", "10");
    EXPECT_TRUE(layout.CompareVariable(hash, TString("10"), LAYOUT_IF));
    EXPECT_FALSE(layout.CompareVariable(hash, TString("10.0"), LAYOUT_IF));
    EXPECT_TRUE(layout.CompareVariable(hash, TString("10.0"), LAYOUT_IFNOT));
    EXPECT_FALSE(layout.CompareVariable(hash, TString("9"), LAYOUT_IFLE));  // 10 is not below 9
    EXPECT_TRUE(layout.CompareVariable(hash, TString("9"), LAYOUT_IFGT));
    EXPECT_TRUE(layout.CompareVariable(hash, TString("11"), LAYOUT_IFLE));
    EXPECT_TRUE(layout.CompareVariable(0, TString(), LAYOUT_IFNOT_ONLINE));  // no score tables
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
    EXPECT_STREQ(main->Name().c_str(), "main");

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
