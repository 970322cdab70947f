// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// Writes one line at each level and returns what reached stderr.
std::string LinesAtEachLevel() {
    testing::internal::CaptureStderr();
    KW::LogError("e %d", 1);
    KW::LogWarning("w");
    KW::LogNotice("n");
    KW::LogInfo("i");
    return testing::internal::GetCapturedStderr();
}

class LogTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Restoring the default Notice level and clearing remembered load failures lets each later
        // test start from the same state.
        KW::SetLogLevel(KW::LogLevel_Notice);
        KW::ForgetLoadFailures();
    }
    // Every line starts with the short program name and a colon, taken from glibc's
    // program_invocation_short_name.
    std::string prefix = std::string(program_invocation_short_name) + ": ";
};

TEST_F(LogTest, InfoLinesOnlyWhenVerbose) {
    // At the default Notice level, info lines are dropped and the other three pass.
    const std::string quiet = prefix + "e 1\n" + prefix + "w\n" + prefix + "n\n";
    EXPECT_EQ(LinesAtEachLevel(), quiet);
    KW::SetLogLevel(KW::LogLevel_Info);
    EXPECT_EQ(LinesAtEachLevel(), quiet + prefix + "i\n");
    KW::SetLogLevel(KW::LogLevel_Error);
    // Error level drops warnings and notices too, leaving only the error line.
    EXPECT_EQ(LinesAtEachLevel(), prefix + "e 1\n");
}

TEST_F(LogTest, LongLinesAreCutButStayOneLine) {
    testing::internal::CaptureStderr();
    KW::LogError("%s", std::string(5000, 'x').c_str());
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_LT(out.size(), 5000u);
    // The cut text still ends in exactly one newline, which is its last byte.
    EXPECT_EQ(out.find('\n'), out.size() - 1);
}

TEST_F(LogTest, ALoadFailureIsToldOncePerFileAndReason) {
    testing::internal::CaptureStderr();
    // Repeating the same file and reason prints only once, and each call here returns false, the
    // first one included.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(KW::LogLoadFailure("layout", "a.xml", "the file is empty"));
    KW::LogLoadFailure("layout", "b.xml", "the file is empty");
    KW::LogLoadFailure("layout", "a.xml", "No such file or directory");
    // A different kind with the same file counts as a new failure, and a null reason prints as
    // "unknown reason".
    KW::LogLoadFailure("texture", "a.xml", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              prefix + "cannot load the layout 'a.xml': the file is empty\n" + prefix +
                  "cannot load the layout 'b.xml': the file is empty\n" + prefix +
                  "cannot load the layout 'a.xml': No such file or directory\n" + prefix +
                  "cannot load the texture 'a.xml': unknown reason\n");
}

}  // namespace
