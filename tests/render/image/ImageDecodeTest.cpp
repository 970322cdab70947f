// SPDX-License-Identifier: GPL-3.0-or-later
// PNG and JPEG decoding to RGBA words: every PNG colour type and bit depth,
// transparency, interlacing, no colour conversion; colour-only JPEG; size
// limits checked before anything is allocated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/Files.h"
#include "data/TempDir.h"
#include "render/Image.h"
#include "render/ImageFixtures.h"

using namespace KW;
using namespace fixtures;

namespace {

// Copies width * height packed words out of the decoded image, so a whole image can be compared
// with an expected vector in one EXPECT_EQ.
std::vector<unsigned> Words(const DecodedImage& image) {
    return std::vector<unsigned>(image.Words(), image.Words() + image.width * image.height);
}

// Builds a libpng palette entry. Each argument is cast to png_byte, so values above 255 wrap.
png_color Color(int r, int g, int b) {
    png_color c;
    c.red = png_byte(r);
    c.green = png_byte(g);
    c.blue = png_byte(b);
    return c;
}

// One row of the table-driven PNG test: a label for SCOPED_TRACE, the picture handed to MakePNG,
// and the words DecodePNG must produce, written with Rgba.
struct PngCase {
    const char* name;
    PngPicture picture;
    std::vector<unsigned> expected;
};

// Every table picture is one row high, so rows holds a single scanline whose byte count depends on
// width, colour type and bit depth.
PngPicture Picture(unsigned w, int type, int depth, std::vector<unsigned char> rows) {
    PngPicture s;
    s.width = w;
    s.height = 1;
    s.color_type = type;
    s.bit_depth = depth;
    s.rows = std::move(rows);
    return s;
}

std::vector<PngCase> PngCases() {
    std::vector<PngCase> cases;
    // 0xA0 is the bit pattern 1010. At 1 bit per pixel it is read from the high bit first, giving
    // white, black, white, black.
    cases.push_back({"grey 1 bit", Picture(4, PNG_COLOR_TYPE_GRAY, 1, {0xA0}),
                     {Rgba(255, 255, 255, 255), Rgba(0, 0, 0, 255), Rgba(255, 255, 255, 255),
                      Rgba(0, 0, 0, 255)}});
    // 0x1B splits into the 2-bit values 0, 1, 2, 3. Each scales by 85, giving 0, 85, 170 and 255.
    cases.push_back({"grey 2 bit", Picture(4, PNG_COLOR_TYPE_GRAY, 2, {0x1B}),
                     {Rgba(0, 0, 0, 255), Rgba(85, 85, 85, 255), Rgba(170, 170, 170, 255),
                      Rgba(255, 255, 255, 255)}});
    // 0x5F splits into the nibbles 5 and 15. Each scales by 17, so 5 becomes 0x55 and 15 becomes
    // 255.
    cases.push_back({"grey 4 bit", Picture(2, PNG_COLOR_TYPE_GRAY, 4, {0x5F}),
                     {Rgba(0x55, 0x55, 0x55, 255), Rgba(255, 255, 255, 255)}});
    {
        // Only the sample equal to the tRNS grey (7) gets alpha 0. Its neighbour 8 stays opaque.
        PngPicture s = Picture(2, PNG_COLOR_TYPE_GRAY, 8, {7, 8});
        s.has_trns_color = true;
        s.trns_color.gray = 7;
        cases.push_back({"grey 8 bit with tRNS", s, {Rgba(7, 7, 7, 0), Rgba(8, 8, 8, 255)}});
    }
    {
        // The transparent colour is matched on all 16 bits, before the low
        // byte goes: 0x12FF stays opaque.
        PngPicture s = Picture(2, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0x12, 0xFF});
        // The expected words also show how 16-bit samples become 8-bit: only the high byte 0x12 is
        // kept.
        s.has_trns_color = true;
        s.trns_color.gray = 0x1234;
        cases.push_back({"grey 16 bit with tRNS", s,
                         {Rgba(0x12, 0x12, 0x12, 0), Rgba(0x12, 0x12, 0x12, 255)}});
    }
    // The grey value is copied into red, green and blue, and the stored alpha passes through.
    cases.push_back({"grey+alpha 8 bit", Picture(1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 200}),
                     {Rgba(10, 10, 10, 200)}});
    // Only high bytes survive: grey 0xABCD gives 0xAB and alpha 0x8000 gives 0x80.
    cases.push_back({"grey+alpha 16 bit",
                     Picture(1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0xAB, 0xCD, 0x80, 0x00}),
                     {Rgba(0xAB, 0xAB, 0xAB, 0x80)}});
    {
        // The second pixel differs from the tRNS colour only in blue (4 against 3), and that alone
        // keeps it opaque. All three channels must match for a pixel to turn transparent.
        PngPicture s = Picture(2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 1, 2, 4});
        s.has_trns_color = true;
        s.trns_color.red = 1;
        s.trns_color.green = 2;
        s.trns_color.blue = 3;
        cases.push_back({"RGB 8 bit with tRNS", s, {Rgba(1, 2, 3, 0), Rgba(1, 2, 4, 255)}});
    }
    // The six bytes form the 16-bit channels 0x0102, 0x0304 and 0x0506. Keeping the high bytes
    // gives 1, 3, 5.
    cases.push_back({"RGB 16 bit", Picture(1, PNG_COLOR_TYPE_RGB, 16, {1, 2, 3, 4, 5, 6}),
                     {Rgba(1, 3, 5, 255)}});
    // The fully transparent second pixel keeps its colour bytes 250, 251, 252, so decoding does
    // not premultiply.
    cases.push_back({"RGBA 8 bit", Picture(2, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4, 250, 251, 252, 0}),
                     {Rgba(1, 2, 3, 4), Rgba(250, 251, 252, 0)}});
    // The channels 0xFF00, 0x8000, 0x0100 and 0x7F7F reduce to 0xFF, 0x80, 1 and 0x7F.
    cases.push_back({"RGBA 16 bit",
                     Picture(1, PNG_COLOR_TYPE_RGBA, 16, {0xFF, 0, 0x80, 0, 1, 0, 0x7F, 0x7F}),
                     {Rgba(0xFF, 0x80, 1, 0x7F)}});
    {
        // 0x80 gives index 1 and then index 0, so green comes first. Only index 0 has a tRNS alpha
        // (128).
        PngPicture s = Picture(2, PNG_COLOR_TYPE_PALETTE, 1, {0x80});
        s.palette = {Color(255, 0, 0), Color(0, 255, 0)};
        s.trns_alpha = {128};  // entries past the list are opaque
        cases.push_back({"palette 1 bit with tRNS", s, {Rgba(0, 255, 0, 255), Rgba(255, 0, 0, 128)}});
    }
    {
        // Entry n of this palette holds the value n + 1, so the indices 3 2 1 0 decode to 4, 3, 2,
        // 1.
        PngPicture s = Picture(4, PNG_COLOR_TYPE_PALETTE, 2, {0xE4});  // 3 2 1 0
        s.palette = {Color(1, 1, 1), Color(2, 2, 2), Color(3, 3, 3), Color(4, 4, 4)};
        cases.push_back({"palette 2 bit", s,
                         {Rgba(4, 4, 4, 255), Rgba(3, 3, 3, 255), Rgba(2, 2, 2, 255),
                          Rgba(1, 1, 1, 255)}});
    }
    {
        // 0x2A splits into the indices 2 and 10. The palette is filled to 16 black entries so both
        // indices are in range.
        PngPicture s = Picture(2, PNG_COLOR_TYPE_PALETTE, 4, {0x2A});
        s.palette.assign(16, Color(0, 0, 0));
        s.palette[2] = Color(9, 8, 7);
        s.palette[10] = Color(70, 80, 90);
        cases.push_back({"palette 4 bit", s, {Rgba(9, 8, 7, 255), Rgba(70, 80, 90, 255)}});
    }
    {
        // The tRNS list covers every entry here. Index 2 gets 255, index 0 gets 0 and index 1 gets
        // 99.
        PngPicture s = Picture(3, PNG_COLOR_TYPE_PALETTE, 8, {2, 0, 1});
        s.palette = {Color(10, 20, 30), Color(40, 50, 60), Color(70, 80, 90)};
        s.trns_alpha = {0, 99, 255};
        cases.push_back({"palette 8 bit with tRNS", s,
                         {Rgba(70, 80, 90, 255), Rgba(10, 20, 30, 0), Rgba(40, 50, 60, 99)}});
    }
    {
        // gAMA and sRGB chunks convert nothing: the stored bytes come out.
        PngPicture s = Picture(2, PNG_COLOR_TYPE_RGB, 8, {10, 128, 250, 0, 1, 2});
        s.gamma = 0.3;
        cases.push_back({"RGB with gAMA", s, {Rgba(10, 128, 250, 255), Rgba(0, 1, 2, 255)}});
        // push_back has already copied s, so editing s now leaves the gAMA case unchanged. The
        // second case clears gamma and sets srgb instead.
        s.gamma = 0;
        s.srgb = true;
        cases.push_back({"RGB with sRGB", s, {Rgba(10, 128, 250, 255), Rgba(0, 1, 2, 255)}});
    }
    return cases;
}

// Each case is encoded, decoded and compared word by word. An ASSERT inside the loop ends the test
// at the first case that cannot be built or decoded.
TEST(ImageDecode, PngColourTypesAndDepths) {
    for (const PngCase& c : PngCases()) {
        SCOPED_TRACE(c.name);
        std::string file = MakePNG(c.picture);
        // An empty string means MakePNG could not build the file, and decoding it would test
        // nothing.
        ASSERT_FALSE(file.empty());
        DecodedImage image;
        TString error;
        ASSERT_TRUE(DecodePNG(Bytes(file), file.size(), image, &error)) << error.c_str();
        EXPECT_EQ(image.width, c.picture.width);
        EXPECT_EQ(image.height, 1u);
        EXPECT_EQ(Words(image), c.expected);
    }
}

TEST(ImageDecode, PngInterlacedMatchesProgressiveRows) {
    // 9 x 7 covers every Adam7 pass with partial blocks.
    PngPicture rgba;
    rgba.width = 9;
    rgba.height = 7;
    // Each pixel's four bytes come from its index i (i * 37, that value XOR 0x5A, i and 255 - i).
    // Neighbouring pixels therefore differ, and a pixel placed in the wrong Adam7 position changes
    // the result.
    for (unsigned i = 0; i < 9 * 7; ++i) {
        unsigned char v = static_cast<unsigned char>(i * 37);
        rgba.rows.insert(rgba.rows.end(), {v, static_cast<unsigned char>(v ^ 0x5A),
                                           static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i)});
    }
    // The copy keeps the 9 x 7 size. Only the colour type, depth, rows and palette are replaced
    // below.
    PngPicture palette = rgba;
    palette.color_type = PNG_COLOR_TYPE_PALETTE;
    palette.bit_depth = 4;
    palette.rows.clear();
    // At 4 bits, 9 pixels need 5 bytes per row, the last low nibble being padding. (y * 5 + x) *
    // 0x13 is truncated to a byte.
    for (unsigned y = 0; y < 7; ++y)
        for (unsigned x = 0; x < 5; ++x) palette.rows.push_back(static_cast<unsigned char>((y * 5 + x) * 0x13));
    // Sixteen entries cover every 4-bit index.
    for (int i = 0; i < 16; ++i) palette.palette.push_back(Color(i * 16, 255 - i * 16, i));

    // Each picture is encoded without and then with interlacing. The files must differ, which
    // shows interlacing took effect, and decode to the same pixels. The loop leaves interlace set
    // on both pictures.
    for (PngPicture* picture : {&rgba, &palette}) {
        std::string plain = MakePNG(*picture);
        picture->interlace = true;
        std::string interlaced = MakePNG(*picture);
        ASSERT_NE(plain, interlaced);
        DecodedImage a, b;
        ASSERT_TRUE(DecodePNG(Bytes(plain), plain.size(), a));
        ASSERT_TRUE(DecodePNG(Bytes(interlaced), interlaced.size(), b));
        EXPECT_EQ(b.width, 9u);
        EXPECT_EQ(b.height, 7u);
        EXPECT_EQ(a.pixels, b.pixels);
    }
    DecodedImage image;
    // rgba still has interlace set from the loop. The decoded bytes must equal the rows written,
    // so 8-bit RGBA values come back unchanged.
    std::string plain = MakePNG(rgba);
    ASSERT_TRUE(DecodePNG(Bytes(plain), plain.size(), image));
    std::vector<unsigned char> expected = rgba.rows;
    EXPECT_EQ(image.pixels, expected);
}

TEST(ImageDecode, DamagedPngFailsCleanly) {
    std::string good = MakeRGBAPNG(16, 16, std::vector<unsigned char>(16 * 16 * 4, 0x40));
    // Keeping only the first half cuts off the rest of the image data and everything after it.
    std::string truncated = good.substr(0, good.size() / 2);
    std::string bad_crc = good;
    size_t idat = bad_crc.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // idat + 6 is two bytes past the chunk type, inside the compressed data. Flipping one bit
    // there leaves the chunk's length and type intact, but it breaks the CRC, which covers type
    // and data.
    bad_crc[idat + 6] ^= 0x01;

    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;  // part of the error line
    } cases[] = {
        {"not a PNG", "GIF89a.......", "not a PNG"},
        {"empty", "", "not a PNG"},
        {"truncated", truncated, ""},
        {"bad IDAT checksum", bad_crc, ""},
        {"zero width", PngHeaderOnly(0, 4), ""},
        {"side above the limit", PngHeaderOnly(100000, 1), ""},
        // Each side is allowed, the product is not: refused from the header,
        // before 1 GiB would be allocated for pixels that are not there.
        {"too many pixels", PngHeaderOnly(16384, 16384), "too large"},
    };
    // The image starts with width 3. The later check for width 0 therefore proves that a failing
    // DecodePNG resets its output rather than leaving it as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image;
        image.width = 3;
        TString error;
        EXPECT_FALSE(DecodePNG(Bytes(c.bytes), c.bytes.size(), image, &error));
        EXPECT_EQ(image.width, 0u);
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_FALSE(error.Empty());
        // The reason is matched as a substring of the error text.
        EXPECT_NE(strstr(error.c_str(), c.reason), nullptr) << error.c_str();
    }
}

// A single-colour picture of w * h pixels with three samples each. A flat colour lets lossy
// compression come back within a small tolerance.
JpegPicture FlatJpeg(unsigned w, unsigned h, int r, int g, int b, bool progressive) {
    JpegPicture s;
    s.width = w;
    s.height = h;
    s.progressive = progressive;
    for (unsigned i = 0; i < w * h; ++i)
        s.samples.insert(s.samples.end(), {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                           static_cast<unsigned char>(b)});
    return s;
}

TEST(ImageDecode, JpegBaselineAndProgressiveColour) {
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        std::string file = MakeJPEG(FlatJpeg(24, 10, 200, 100, 50, progressive));
        DecodedImage image;
        TString error;
        ASSERT_TRUE(DecodeJPEG(Bytes(file), file.size(), image, &error)) << error.c_str();
        ASSERT_EQ(image.width, 24u);
        ASSERT_EQ(image.height, 10u);
        // 240 = 24 * 10 pixels. Each colour channel may be off by 2 from JPEG rounding, but alpha
        // must be exactly 255 because JPEG carries none.
        for (unsigned i = 0; i < 240; ++i) {
            const unsigned char* p = &image.pixels[i * 4];
            ASSERT_NEAR(p[0], 200, 2);
            ASSERT_NEAR(p[1], 100, 2);
            ASSERT_NEAR(p[2], 50, 2);
            ASSERT_EQ(p[3], 255);
        }
    }
    // Both forms of one picture decode to the same pixels.
    JpegPicture s;
    s.width = s.height = 16;
    // i * 3 wraps at 256, so the three channels vary at different rates across the 16 x 16
    // picture.
    for (unsigned i = 0; i < 256; ++i)
        s.samples.insert(s.samples.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(i * 3),
                                           static_cast<unsigned char>(255 - i)});
    std::string baseline = MakeJPEG(s);
    s.progressive = true;
    std::string progressive = MakeJPEG(s);
    DecodedImage a, b;
    ASSERT_TRUE(DecodeJPEG(Bytes(baseline), baseline.size(), a));
    ASSERT_TRUE(DecodeJPEG(Bytes(progressive), progressive.size(), b));
    // Here the match must be exact, not within a tolerance.
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(ImageDecode, JpegOtherThanColourIsRefused) {
    JpegPicture grey;
    // Both the one-component greyscale file and the four-component CMYK file must fail with an
    // error that mentions "colour" and leave no pixels.
    grey.components = 1;
    grey.space = JCS_GRAYSCALE;
    grey.samples.assign(64, 128);
    JpegPicture cmyk;
    cmyk.components = 4;
    cmyk.space = JCS_CMYK;
    cmyk.samples.assign(256, 50);
    for (const JpegPicture* picture : {&grey, &cmyk}) {
        std::string file = MakeJPEG(*picture);
        ASSERT_FALSE(file.empty());
        DecodedImage image;
        TString error;
        EXPECT_FALSE(DecodeJPEG(Bytes(file), file.size(), image, &error));
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_NE(strstr(error.c_str(), "colour"), nullptr) << error.c_str();
    }
    DecodedImage image;
    // The opening bytes of a PNG signature are not a JPEG. The call also shows that the error
    // pointer may be left out.
    EXPECT_FALSE(DecodeJPEG(Bytes("\x89PNG"), 4, image));
}

TEST(ImageDecode, JpegSizeIsCheckedBeforeDecoding) {
    // The frame header of a real file patched to 16000 x 16000: each side
    // is allowed, the 256 Mpixel total is not, and nothing is decoded.
    std::string file = MakeJPEG(FlatJpeg(8, 8, 1, 2, 3, false));
    // FF C0 is the baseline start-of-frame marker. It is followed by two length bytes and a
    // precision byte, then height and width as big-endian 16-bit values at offsets 5 to 6 and 7 to
    // 8.
    size_t sof = file.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // 16000 is 0x3E80, so the high byte is 0x3E and the low byte 0x80. 16000 * 16000 = 256,000,000
    // pixels.
    file[sof + 5] = file[sof + 7] = char(16000 >> 8);
    file[sof + 6] = file[sof + 8] = char(16000 & 0xFF);
    DecodedImage image;
    TString error;
    EXPECT_FALSE(DecodeJPEG(Bytes(file), file.size(), image, &error));
    EXPECT_NE(strstr(error.c_str(), "too large"), nullptr) << error.c_str();
    EXPECT_TRUE(image.pixels.empty());
}

TEST(ImageDecode, FileTypeChoosesTheDecoder) {
    TempDir dir;
    std::string png = MakeRGBAPNG(1, 1, {1, 2, 3, 4});
    std::string jpg = MakeJPEG(FlatJpeg(8, 8, 0, 0, 255, false));
    dir.Write("a.png", png);
    // The upper-case extension is still decoded as JPEG, so the extension match ignores case.
    dir.Write("b.JPG", jpg);
    // c.bmp holds valid PNG bytes and is still refused, so the name, not the content, picks the
    // decoder.
    dir.Write("c.bmp", png);
    dir.Write("d.png", jpg);  // a JPEG under a PNG name is not guessed at
    DecodedImage image;
    EXPECT_TRUE(DecodeImage(FileData((dir / "a.png").c_str(), PathID_AsIs), image));
    EXPECT_EQ(image.Words()[0], Rgba(1, 2, 3, 4));
    EXPECT_TRUE(DecodeImage(FileData((dir / "b.JPG").c_str(), PathID_AsIs), image));
    EXPECT_EQ(image.width, 8u);
    EXPECT_FALSE(DecodeImage(FileData((dir / "c.bmp").c_str(), PathID_AsIs), image));
    EXPECT_FALSE(DecodeImage(FileData((dir / "d.png").c_str(), PathID_AsIs), image));
    // A file that does not exist fails like a file that cannot be decoded.
    EXPECT_FALSE(DecodeImage(FileData((dir / "missing.png").c_str(), PathID_AsIs), image));
}

TEST(ImageDecode, PremultiplyRounding) {
    struct Case {
        unsigned in, out;
    } cases[] = {
        {Rgba(255, 128, 0, 128), Rgba(128, 64, 0, 128)},
        {Rgba(10, 20, 30, 0), 0},
        {Rgba(10, 20, 30, 255), Rgba(10, 20, 30, 255)},
        {Rgba(255, 255, 255, 1), Rgba(1, 1, 1, 1)},
        {Rgba(255, 255, 255, 254), Rgba(254, 254, 254, 254)},
        {Rgba(100, 3, 200, 64), Rgba(25, 0, 50, 64)},
    };
    // The expected values equal channel * alpha / 255 with the fraction dropped. For example,
    // green 3 at alpha 64 gives 0.75 and is stored as 0. Alpha 0 zeroes the whole word and alpha
    // 255 leaves the word unchanged. std::hex prints the failing input word in hex.
    for (const Case& c : cases) {
        unsigned p = c.in;
        PremultipyAlpha(&p, 1);
        EXPECT_EQ(p, c.out) << std::hex << c.in;
    }
}

}  // namespace
