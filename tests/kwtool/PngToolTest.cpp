// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool png: the decoder's pixels, one line per row, red first; or how far
// two pictures differ.
#include <gtest/gtest.h>

#include "data/TempDir.h"
#include "kwtool/ToolRun.h"
#include "render/ImageFixtures.h"

namespace {

TEST(KwtoolPng, PrintsTheDecodedPixels) {
    TempDir dir;
    // Palette with transparency, 3 x 2: the tool shows the expanded RGBA.
    fixtures::PngPicture s;
    s.width = 3;
    s.height = 2;
    s.color_type = PNG_COLOR_TYPE_PALETTE;
    s.bit_depth = 8;
    // Palette indices row by row: row 0 is 0, 1, 2 and row 1 is the same reversed, so the second
    // expected line mirrors the first.
    s.rows = {0, 1, 2, 2, 1, 0};
    s.palette = {{0xFF, 0x00, 0x10}, {0x01, 0x02, 0x03}, {0xAB, 0xCD, 0xEF}};
    // Only palette entries 0 and 1 get an alpha from these two values; entry 2 has none and is
    // expected with alpha FF.
    s.trns_alpha = {0x00, 0x80};
    dir.Write("p.png", fixtures::MakePNG(s));
    ToolRun r = Kwtool({"png", dir / "p.png"});
    EXPECT_EQ(r.status, 0);
    // The first line is width then height; each later line holds one row's pixels as RRGGBBAA hex,
    // separated by spaces.
    EXPECT_EQ(r.out,
              "3 2\n"
              "FF001000 01020380 ABCDEFFF\n"
              "ABCDEFFF 01020380 FF001000\n");
    EXPECT_EQ(r.err, "");

    // Alpha stays as stored: nothing is premultiplied.
    dir.Write("a.png", fixtures::MakeRGBAPNG(1, 1, {200, 100, 50, 10}));
    r = Kwtool({"png", dir / "a.png"});
    // 200, 100, 50, 10 in hex are C8, 64, 32, 0A, so the low alpha of 0A is printed unchanged next
    // to the full colour.
    EXPECT_EQ(r.out, "1 1\nC864320A\n");
}

TEST(KwtoolPng, AgainstCountsDifferingPixelsAndTheLargestDifference) {
    TempDir dir;
    // Four pixels of (10, 20, 30, 255), 16 bytes, decoded as 2x2 here and as 4x1 for wide.png.
    const std::vector<unsigned char> base = {10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255};
    std::vector<unsigned char> changed = base;
    changed[1] = 27;    // pixel 0, green, by 7
    changed[14] = 27;   // pixel 3, blue, by 3
    // Byte 11 is pixel 2's fourth byte, its alpha: 255 becomes 250.
    changed[11] = 250;  // pixel 2, alpha, by 5
    dir.Write("a.png", fixtures::MakeRGBAPNG(2, 2, base));
    dir.Write("b.png", fixtures::MakeRGBAPNG(2, 2, changed));
    dir.Write("wide.png", fixtures::MakeRGBAPNG(4, 1, base));
    ToolRun r = Kwtool({"png", dir / "a.png", "--against", dir / "b.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Three pixels differ, and largest is the biggest single channel difference, 7, not the total
    // of 7 + 3 + 5.
    EXPECT_EQ(r.out, "pixels=4 differing=3 largest=7\n");
    r = Kwtool({"png", dir / "b.png", "--against", dir / "b.png"});
    EXPECT_EQ(r.out, "pixels=4 differing=0 largest=0\n");
    // Same bytes but 4x1, so the sizes disagree and the tool fails, naming the first picture's
    // size in the message.
    r = Kwtool({"png", dir / "a.png", "--against", dir / "wide.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is 2x2"), std::string::npos) << r.err;
    r = Kwtool({"png", dir / "a.png", "--against", dir / "missing.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.png"), std::string::npos) << r.err;
}

TEST(KwtoolPng, FailuresGiveOneLine) {
    TempDir dir;
    dir.Write("junk.png", "not a png");
    std::string good = fixtures::MakeRGBAPNG(4, 4, std::vector<unsigned char>(64, 7));
    // A valid 4x4 PNG with its last 30 bytes removed, so it cannot be fully decoded.
    dir.Write("cut.png", good.substr(0, good.size() - 30));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"png", dir / "junk.png"}, {"png", dir / "cut.png"},
          {"png", dir / "missing.png"}, {"png"}, {"png", "a", "b"}}) {
        ToolRun r = Kwtool(args);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(r.err.empty());
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the tool's prefix.
        EXPECT_EQ(r.err.rfind("kwtool png: ", 0), 0u) << r.err;
        // The first newline is the last character: exactly one line, ending in a newline.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

}  // namespace
