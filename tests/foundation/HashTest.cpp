// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "foundation/Hash.h"

using namespace KW;

TEST(NameHash, QuotedValues) {
    // Each expected value is pinned, so any change to the hash formula shows up here, and the
    // empty string still yields a nonzero result.
    EXPECT_EQ(GenerateHashFromString(""), 0xDEADC0DEu);
    EXPECT_EQ(GenerateHashFromString("os"), 0x3ADCA8E5u);
    EXPECT_EQ(GenerateHashFromString("settings"), 0xE6EB4C38u);
    EXPECT_EQ(GenerateHashFromString("normal"), 661192650u);
    EXPECT_EQ(GenerateHashFromString("normal_premultiply"), 3125271783u);
    EXPECT_EQ(GenerateHashFromString("additive"), 1346843659u);
    EXPECT_EQ(GenerateHashFromString("multiply"), 3625080901u);
    // HashConst is evaluated by the compiler and must give the same value as the runtime function.
    static_assert(HashConst("os") == 0x3ADCA8E5u, "compile-time hash matches");
}

TEST(NameHash, Variants) {
    EXPECT_EQ(GenerateHashFromStringI("OS"), GenerateHashFromStringI("os"));
    EXPECT_EQ(GenerateHashFromString("settings", 0, 0), GenerateHashFromString("settings"));
    // The length argument limits hashing to the first 8 bytes, and 0 means read up to the
    // terminator.
    EXPECT_EQ(GenerateHashFromString("settings.dat", 8, 0), GenerateHashFromString("settings"));
    EXPECT_EQ(GenerateHashFromString_StopAtWhitespace("os rest"), GenerateHashFromString("os"));
    // Hashing also stops at the first byte above 0x7F, not only at whitespace.
    EXPECT_EQ(GenerateHashFromString_StopAtWhitespace("os\xC3\xA9"), GenerateHashFromString("os"));
    EXPECT_EQ(GenerateHashFromString_StopAtChar("os=1", 0, '='), GenerateHashFromString("os"));
    // A newline ends the name even when it is not the requested stop character.
    EXPECT_EQ(GenerateHashFromString_StopAtChar("os\n", 0, '='), GenerateHashFromString("os"));
    // Non-letters change under the case fold as well.
    EXPECT_NE(GenerateHashFromStringI("1"), GenerateHashFromString("1"));
}
