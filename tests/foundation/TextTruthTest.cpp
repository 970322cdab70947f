// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "foundation/TextTruth.h"

using namespace KW;

// TextIsTrue accepts "1" and the whole words yes, y, ja, j and true, in any case. Near misses like
// "truex" or "tru", empty text and null are false.
TEST(TextTruth, OneRuleForSettingsVariablesAndOptions) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"1", true},    {"yes", true},  {"Y", true},     {"ja", true},   {"J", true},
        {"true", true}, {"TRUE", true}, {"tRuE", true},  {"", false},    {"0", false},
        {"no", false},  {"on", false},  {"truex", false}, {"tru", false}, {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextIsTrue(c.text), c.expected) << (c.text ? c.text : "null");
}
