// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Options.h"

using namespace KW;

// The rule itself is tested with TextIsTrue; here only that options
// are read with it.
TEST(DesktopOptions, ReadWithTheTruthRule) {
    SetDesktopOption("NO_MIPMAPPING", "Yes");
    EXPECT_TRUE(DesktopOptionIsTrue("NO_MIPMAPPING"));
    SetDesktopOption("NO_MIPMAPPING", "0");
    EXPECT_FALSE(DesktopOptionIsTrue("NO_MIPMAPPING"));
    // Options are global, so they are cleared for the tests that follow.
    ClearDesktopOptions();
}

TEST(DesktopOptions, StoreArgumentsAndEnvironment) {
    ClearDesktopOptions();
    unsetenv("PIPWHIRL_FORCE_POT");
    EXPECT_STREQ(GetDesktopOption("FORCE_POT").c_str(), "");
    EXPECT_FALSE(DesktopOptionIsTrue("FORCE_POT"));

    setenv("PIPWHIRL_FORCE_POT", "yes", 1);
    // Names match without regard to case, and an unset option falls back to the variable with the
    // PIPWHIRL_ prefix.
    EXPECT_TRUE(DesktopOptionIsTrue("force_pot"));
    // A given option wins over the environment.
    EXPECT_TRUE(ParseDesktopOptionArgument("FORCE_POT=0"));
    EXPECT_FALSE(DesktopOptionIsTrue("FORCE_POT"));
    SetDesktopOption("force_pot", "True");
    EXPECT_STREQ(GetDesktopOption("FORCE_POT").c_str(), "True");
    unsetenv("PIPWHIRL_FORCE_POT");

    // Only the first '=' separates name from value; later ones stay in the value.
    EXPECT_TRUE(ParseDesktopOptionArgument("FULLSCREENNAME=My Screen=2"));
    EXPECT_STREQ(GetDesktopOption("FULLSCREENNAME").c_str(), "My Screen=2");
    // An empty value is accepted and stored as empty.
    EXPECT_TRUE(ParseDesktopOptionArgument("SHOWFPS="));
    EXPECT_STREQ(GetDesktopOption("SHOWFPS").c_str(), "");

    // Rejected: a leading dash, an empty name, a name starting with a digit, a space in the name,
    // no '=', and an empty argument.
    for (const char* notAnOption : {"--windowed", "=1", "1X=2", "NO MIP=1", "NOEQUALS", ""})
        EXPECT_FALSE(ParseDesktopOptionArgument(notAnOption)) << notAnOption;
    ClearDesktopOptions();
    EXPECT_STREQ(GetDesktopOption("FULLSCREENNAME").c_str(), "");
}
