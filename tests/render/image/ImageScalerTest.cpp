// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU scalers, the retro palette, the texture manipulators and colour
// tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "data/Paths.h"
#include "data/TempDir.h"
#include "foundation/Hash.h"
#include "render/ImageFixtures.h"
#include "render/ImageScaler.h"
#include "render/Texture.h"

using namespace KW;
using namespace fixtures;

namespace {

// Runs a scaler into a buffer it allocates; the result is copied out and
// the buffer freed.
template <class Scaler>
bool Scale(Scaler& scaler, const std::vector<unsigned>& src, unsigned sw, unsigned sh,
           unsigned dw, unsigned dh, std::vector<unsigned>& out) {
    // dst starts as null so that Process allocates. ProcessRefusesEmptyInput shows that a non-null
    // dst is written in place instead.
    unsigned* dst = nullptr;
    bool ok = scaler.Process(dst, dw, dh, src.data(), sw, sh);
    out.clear();
    // When Process fails, out stays empty. dst is still null then, and free(nullptr) does nothing.
    if (ok) out.assign(dst, dst + dw * dh);
    free(dst);
    return ok;
}

TEST(ImageScaler, SimpleDoublesIntoBlocksAndSamplesNearest) {
    // Doubling both sides turns each source pixel into a 2 x 2 block.
    std::vector<unsigned> src = {1, 2, 3, 4, 5, 6};  // 3 x 2
    std::vector<unsigned> out;
    ImageScaler_Simple simple;
    ASSERT_TRUE(Scale(simple, src, 3, 2, 6, 4, out));
    EXPECT_EQ(out, (std::vector<unsigned>{1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3,
                                          4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6}));
    // 3 -> 2 columns: source columns 0 and trunc(0.5 + 1.5) = 2.
    ASSERT_TRUE(Scale(simple, src, 3, 2, 2, 1, out));
    EXPECT_EQ(out, (std::vector<unsigned>{1, 3}));
    // 2 -> 5: trunc(0.5 + x * 0.4), the last one (2) held on the last column.
    ASSERT_TRUE(Scale(simple, {7, 8}, 2, 1, 5, 1, out));
    EXPECT_EQ(out, (std::vector<unsigned>{7, 7, 8, 8, 8}));
}

TEST(ImageScaler, CropPadsTopLeftAndGivesTheUVFactor) {
    std::vector<unsigned> src(100 * 50);
    // Each word is its own index with alpha forced to 0xFF, so no source pixel is 0. A 0 in the
    // output can only be padding.
    for (unsigned i = 0; i < src.size(); ++i) src[i] = i | 0xFF000000u;
    std::vector<unsigned> out;
    ImageScaler_Crop crop;
    ASSERT_TRUE(Scale(crop, src, 100, 50, 128, 64, out));
    // The 100 x 50 source is placed at the top left of the 128 x 64 output. Column 100 onward and
    // row 50 onward must be zero.
    EXPECT_EQ(out[0], src[0]);
    EXPECT_EQ(out[49 * 128 + 99], src[49 * 100 + 99]);
    EXPECT_EQ(out[49 * 128 + 100], 0u);
    EXPECT_EQ(out[50 * 128], 0u);
    EXPECT_EQ(out[63 * 128 + 127], 0u);
    // The ratios are destination size over source size minus 0.5: 128 / 99.5 and 64 / 49.5.
    EXPECT_FLOAT_EQ(crop.XRatio(), 128.0f / 99.5f);
    EXPECT_FLOAT_EQ(crop.YRatio(), 64.0f / 49.5f);
}

TEST(ImageScaler, BoxAverageMeansTheWindow) {
    // 3000 x 100 -> 2048 x 100: 2 x 2 windows, the bottom row clipped.
    std::vector<unsigned> src(3000 * 100);
    for (unsigned y = 0; y < 100; ++y)
        for (unsigned x = 0; x < 3000; ++x) src[y * 3000 + x] = Rgba(x % 200, y, 10, 255);
    std::vector<unsigned> out;
    ImageScaler_BoxAvg box;
    ASSERT_TRUE(Scale(box, src, 3000, 100, 2048, 100, out));
    // Destination (0, 0): columns 0..1, rows 0..1 -> R (0+1+0+1)/4 = 0, G 2/4 = 0.
    EXPECT_EQ(out[0], Rgba(0, 0, 10, 255));
    // (1, 5): sx = trunc(1.4648 + 0.5) = 1, columns 1..2, rows 5..6.
    EXPECT_EQ(out[5 * 2048 + 1], Rgba(1, 5, 10, 255));
    // Last row: rows 99..99 only.
    EXPECT_EQ(out[99 * 2048 + 0], Rgba(0, 99, 10, 255));
}

TEST(ImageScaler, BoxAverageWindowHasNoSizeLimit) {
    // 64 x 64 -> 2 x 2 averages 32 x 32 = 1,024 pixels per result.
    std::vector<unsigned> src(64 * 64);
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 64; ++x) src[y * 64 + x] = Rgba(x < 32 ? 200 : 0, y < 32 ? 0 : 100, 255, x);
    std::vector<unsigned> out;
    ImageScaler_BoxAvg box;
    ASSERT_TRUE(Scale(box, src, 64, 64, 2, 2, out));
    // Alpha is the mean of 0..31 (15) on the left, of 32..63 (47) on the right.
    EXPECT_EQ(out, (std::vector<unsigned>{Rgba(200, 0, 255, 15), Rgba(0, 0, 255, 47),
                                          Rgba(200, 100, 255, 15), Rgba(0, 100, 255, 47)}));
}

TEST(ImageScaler, BoxAverageEnlargingStaysInsideTheSource) {
    std::vector<unsigned> out;
    ImageScaler_BoxAvg box;
    // Enlarging 1 x 1 to 4 x 4 must repeat the single pixel. The averaging window must not read
    // past the source edge.
    ASSERT_TRUE(Scale(box, {Rgba(9, 8, 7, 6)}, 1, 1, 4, 4, out));
    for (unsigned p : out) EXPECT_EQ(p, Rgba(9, 8, 7, 6));
    // When 2 pixels are stretched to 7, the last output pixel equals the last source pixel
    // exactly, with nothing blended in from beyond the edge.
    ASSERT_TRUE(Scale(box, {Rgba(0, 0, 0, 0), Rgba(100, 100, 100, 100)}, 2, 1, 7, 1, out));
    EXPECT_EQ(out.back(), Rgba(100, 100, 100, 100));
}

TEST(ImageScaler, ProcessRefusesEmptyInput) {
    ImageScaler_Simple simple;
    unsigned* dst = nullptr;
    unsigned w = 4, h = 4;
    unsigned one = 1;
    // A null source, a zero source width and a zero destination width each make Process fail, and
    // none of them allocates dst.
    EXPECT_FALSE(simple.Process(dst, w, h, nullptr, 1, 1));
    EXPECT_FALSE(simple.Process(dst, w, h, &one, 0, 1));
    unsigned zero = 0;
    EXPECT_FALSE(simple.Process(dst, zero, h, &one, 1, 1));
    EXPECT_EQ(dst, nullptr);
    // A given destination is used as it is.
    unsigned buffer[4] = {};
    unsigned* given = buffer;
    unsigned two = 2;
    // A single source pixel spread over a 2 x 2 buffer sets all four words to 1. buffer[3] checks
    // the last of them.
    ASSERT_TRUE(simple.Process(given, two, two, &one, 1, 1));
    EXPECT_EQ(given, buffer);
    EXPECT_EQ(buffer[3], 1u);
}

TEST(ImageScaler, WindowHelpersClipToTheSource) {
    // Probe replaces DoScale so that the window helpers run inside Process, where they can see the
    // source.
    struct Probe : ImageScaler_Simple {
        void DoScale() override {
            nearest = GetPixelRGBAQ(1, 1);
            // A 3 x 3 window at (1, 1) on a 3 x 3 source asks for rows and columns 1 to 3. Only 1
            // and 2 exist, so 4 pixels (5, 6, 8, 9) are copied and 4 is returned.
            count = GetWindowRGBA(1, 1, 3, 3, window);
        }
        unsigned nearest = 0, count = 0, window[9] = {};
    } probe;
    std::vector<unsigned> src = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 x 3
    std::vector<unsigned> out;
    ASSERT_TRUE(Scale(probe, src, 3, 3, 3, 3, out));
    EXPECT_EQ(probe.nearest, 5u);
    ASSERT_EQ(probe.count, 4u);
    EXPECT_EQ(std::vector<unsigned>(probe.window, probe.window + 4),
              (std::vector<unsigned>{5, 6, 8, 9}));
}

TEST(ImageScaler, C64PaletteAndDither) {
    // Exact palette colours map to themselves (alpha kept); pure blue has
    // its second candidate too far to dither; (128, 128, 255) dithers
    // between two entries in a checkerboard whose row count starts at 1.
    std::vector<unsigned> px = {Rgba(0, 204, 85, 77), Rgba(255, 0, 0, 255), Rgba(0, 0, 255, 255),
                                Rgba(0, 0, 255, 255)};
    // PatchColors rewrites w * h words in place.
    ImageScaler_C64::PatchColors(px.data(), 4, 1);
    EXPECT_EQ(px, (std::vector<unsigned>{Rgba(0, 204, 85, 77), Rgba(136, 0, 0, 255),
                                         Rgba(0, 0, 170, 255), Rgba(0, 0, 170, 255)}));

    std::vector<unsigned> d(3 * 2, Rgba(128, 128, 255, 200));
    ImageScaler_C64::PatchColors(d.data(), 3, 2);
    // The 3 x 2 result reads a b a in row 0 and b a b in row 1, a checkerboard. Alpha 200 is kept
    // on both entries.
    unsigned a = Rgba(170, 255, 238, 200), b = Rgba(0, 136, 255, 200);
    EXPECT_EQ(d, (std::vector<unsigned>{a, b, a, b, a, b}));
}

TEST(ImageScaler, ManipulatorsByName) {
    Texture2D texture;
    std::vector<unsigned char> pixels;
    for (unsigned i = 0; i < 4; ++i) pixels.insert(pixels.end(), {0, 0, 0, 255});
    pixels[4] = 10, pixels[5] = 40, pixels[6] = 30;   // near black: blue becomes alpha
    pixels[8] = 12;                                     // red too bright: unchanged
    unsigned w = 4, h = 1;

    TextureManipulators list;
    list.Install(new TextureManipulator_BlackTrans);
    list.Install(new TextureManipulator_C64);
    // No manipulator has been named on the texture yet, so the pixels stay as they are.
    list.Apply(&texture, w, h, pixels);  // no manipulator named: nothing
    EXPECT_EQ(pixels[3], 255);

    // A manipulator is selected by the hash of its name stored on the texture.
    texture.SetManipulator(GenerateHashFromString("blacktrans"));
    list.Apply(&texture, w, h, pixels);
    const unsigned* p = reinterpret_cast<const unsigned*>(pixels.data());
    EXPECT_EQ(p[0], 0u);
    // The near-black pixel keeps its colour, and its blue value 30 becomes its alpha. The pure
    // black pixels 0 and 3 become 0 entirely.
    EXPECT_EQ(p[1], Rgba(10, 40, 30, 30));
    EXPECT_EQ(p[2], Rgba(12, 0, 0, 255));
    EXPECT_EQ(p[3], 0u);

    // c64 on a small image halves the width and switches to nearest.
    texture.SetManipulator(GenerateHashFromString("c64"));
    // The filter is set to trilinear with mipmaps on, so the later checks show that c64 overrides
    // both.
    texture.SetFilter(RAL::Filter_LinearMipmapLinear, true);
    std::vector<unsigned char> grey(8 * 2 * 4, 0);
    // Grey 119 on every colour channel, with alpha 255.
    for (size_t i = 0; i < grey.size(); i += 4) grey[i] = grey[i + 1] = grey[i + 2] = 119, grey[i + 3] = 255;
    w = 8, h = 2;
    list.Apply(&texture, w, h, grey);
    // 8 pixels wide becomes 4 and the height is kept. The vector shrinks to 4 * 2 * 4 bytes, and
    // grey 119 comes through unchanged.
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);
    ASSERT_EQ(grey.size(), 4u * 2 * 4);
    EXPECT_EQ(reinterpret_cast<const unsigned*>(grey.data())[0], Rgba(119, 119, 119, 255));
    EXPECT_EQ(texture.GetFilter(), RAL::Filter_Nearest);
    EXPECT_FALSE(texture.GetMipmaps());

    // Large images: a third of the width, two thirds of the height.
    std::vector<unsigned char> big(size_t(300) * 256 * 4, 255);
    w = 300, h = 256;
    list.Apply(&texture, w, h, big);
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(h, 170u);
    EXPECT_EQ(big.size(), size_t(100) * 170 * 4);
}

TEST(ImageScaler, ColorTableFromOneRowOrColumn) {
    TempDir dir;
    // The Resources prefix points at the temporary directory so that bare names resolve there. It
    // is reset at the end so later tests do not see it.
    PathBuilder::Access().SetPrefix(PathID_Resources, dir.path.c_str());
    std::vector<unsigned char> row;
    for (unsigned i = 0; i < 16; ++i) row.insert(row.end(), {static_cast<unsigned char>(i), 2, 3, 255});
    dir.Write("row.png", MakeRGBAPNG(16, 1, row));
    dir.Write("column.png", MakeRGBAPNG(1, 5, std::vector<unsigned char>(20, 9)));
    dir.Write("square.png", MakeRGBAPNG(4, 4, std::vector<unsigned char>(64, 9)));
    dir.Write("broken.png", "not a png");

    Vector4D<unsigned char>* table = nullptr;
    // Returns the number of entries and hands back a table that the caller releases with delete[].
    ASSERT_EQ(LoadPNGColorTable("row.png", table), 16u);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[15].x, 15);
    EXPECT_EQ(table[15].y, 2);
    EXPECT_EQ(table[15].z, 3);
    EXPECT_EQ(table[15].w, 255);
    delete[] table;
    table = nullptr;
    // A 1 x 5 column gives 5 entries, the same as a row would.
    EXPECT_EQ(LoadPNGColorTable("column.png", table), 5u);
    delete[] table;
    // A square image, a non-PNG and a missing file each give 0 entries and leave table null.
    for (const char* name : {"square.png", "broken.png", "missing.png"}) {
        table = nullptr;
        EXPECT_EQ(LoadPNGColorTable(name, table), 0u) << name;
        EXPECT_EQ(table, nullptr) << name;
    }
    PathBuilder::Access().SetPrefix(PathID_Resources, "");
}

}  // namespace
