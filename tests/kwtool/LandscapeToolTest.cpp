// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool landscape runs the flight's generator on the game's own data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "kwtool/ToolRun.h"

namespace {

// Tests the kwtool landscape command through Kwtool runs, which return the exit status, stdout and
// stderr. Lines splits stdout at newlines so each section's record can be matched on its own. The
// tests check that one run prints one record per section, that the same options give the same text
// and another difficulty gives different text, that --png writes a picture whose header size is
// checked, and that bad options or an empty data directory end with status 1 and a single error
// line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(KwtoolLandscape, PrintsOneRecordPerSectionDeterministically) {
    ToolRun a = Kwtool({"landscape", "--difficulty", "0", "--quality", "4", "--sections", "40"});
    ASSERT_EQ(a.status, 0) << a.err;
    std::vector<std::string> lines = Lines(a.out);
    ASSERT_EQ(lines.size(), 40u);
    // Group 1 captures the record number, which must count up from 1, and group 2 the third field,
    // which must be 4 at difficulty 0; the other fields are only checked for their shape.
    const std::regex format(R"((\d+) \d+\.\d{4} \d+\.\d{4} ([234]) (-|flower|mushroom|bomb) [01] [0-5] [01])");
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, format)) << lines[i];
        EXPECT_EQ(std::stoul(m[1]), i + 1);
        EXPECT_EQ(m[2], "4") << "difficulty 0 never narrows the corridor below 4";
    }
    ToolRun b = Kwtool({"landscape", "--difficulty", "0", "--quality", "4", "--sections", "40"});
    EXPECT_EQ(a.out, b.out);
    // Another difficulty is another landscape.
    ToolRun c = Kwtool({"landscape", "--difficulty", "2", "--quality", "4", "--sections", "40"});
    EXPECT_NE(a.out, c.out);
}

TEST(KwtoolLandscape, WritesAFrontViewPicture) {
    char dir[] = "/tmp/kwtool-landscape-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string png = std::string(dir) + "/front.png";
    ToolRun r = Kwtool({"landscape", "--difficulty", "1", "--quality", "4", "--sections", "24", "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string bytes = ReadAndRemove(png);
    rmdir(dir);
    // A PNG file starts with an 8-byte signature followed by the IHDR chunk's length, type, 13
    // data bytes and CRC, 33 bytes in all; its width and height are the big-endian words at
    // offsets 16 and 20.
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    auto be32 = [&bytes](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    EXPECT_EQ(be32(16), 320u);  // the detail world's size
    EXPECT_EQ(be32(20), 112u);
}

TEST(KwtoolLandscape, BadOptionsAndMissingDataFail) {
    // Difficulty 3, quality -1, zero sections, a missing --sections and an unknown option must
    // each be refused; args.back() only labels the failure.
    const std::vector<std::vector<std::string>> bad = {
        {"landscape", "--difficulty", "3", "--quality", "4", "--sections", "9"},
        {"landscape", "--difficulty", "1", "--quality", "-1", "--sections", "9"},
        {"landscape", "--difficulty", "1", "--quality", "4", "--sections", "0"},
        {"landscape", "--difficulty", "1", "--quality", "4"},
        {"landscape", "--difficulty", "1", "--quality", "4", "--sections", "9", "--colour", "red"},
    };
    for (const auto& args : bad) {
        ToolRun r = Kwtool(args);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    char empty[] = "/tmp/kwtool-nodata-XXXXXX";
    ASSERT_NE(mkdtemp(empty), nullptr);
    // Pointing the data location at an empty directory leaves the generator nothing to load, and
    // unsetting it afterwards keeps later tests on the real data.
    setenv("PIPWHIRL_DATA_DIR", empty, 1);
    ToolRun r = Kwtool({"landscape", "--difficulty", "1", "--quality", "4", "--sections", "9"});
    unsetenv("PIPWHIRL_DATA_DIR");
    rmdir(empty);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot load"), std::string::npos) << r.err;
}

}  // namespace
