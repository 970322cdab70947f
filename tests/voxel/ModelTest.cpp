// SPDX-License-Identifier: GPL-3.0-or-later
// Voxel models: the ".vox" reader, the axis and colour patch, labelling.
#include <gtest/gtest.h>

#include "data/Files.h"
#include "data/TempDir.h"
#include "render/ImageFixtures.h"
#include "voxel/VoxFixture.h"
#include "voxel/VoxelModel.h"

using namespace KW;

namespace {

// Parses the raw bytes, then applies the axis and colour patch; the && skips the patch when the
// parse fails.
bool ParseAndPatch(const std::string& bytes, VoxelModel& model) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    return SlabVoxParser::ParseBytes(data, bytes.size(), model) && model.PatchBadSlabVox();
}

Vector3D<unsigned> V(unsigned x, unsigned y, unsigned z) { return {x, y, z}; }

}  // namespace

TEST(VoxelModel, VoxFileMustHoldItsDeclaredVoxelsAndPalette) {
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
    };
    // The 2x3x4 header needs 24 voxel bytes (2*3*4) plus a 768-byte palette, so 791 bytes must
    // fail and 792 or more must load. Huge sizes must fail even when their products wrap to small
    // numbers.
    const Case cases[] = {
        {"header only", VoxHeader(1, 1, 1, 0), false},
        {"2x3x4 one byte short", VoxHeader(2, 3, 4, 24 + 768 - 1), false},
        {"2x3x4 exactly", VoxHeader(2, 3, 4, 24 + 768), true},
        {"2x3x4 with trailing bytes", VoxHeader(2, 3, 4, 24 + 768 + 50), true},
        // 65536 * 65536 wraps to 0 in 32 bits.
        {"size wrapping in 32 bits", VoxHeader(65536, 65536, 1, 768), false},
        // The product of three such sizes passes 64 bits.
        {"size wrapping in 64 bits", VoxHeader(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 2000), false},
        {"huge but within 64 bits", VoxHeader(0x100000, 0x100000, 0x100000, 2000), false},
        {"no voxels, palette only", VoxHeader(0, 5, 5, 768), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoxelModel model(7);
        // A failed load must not keep what the model held before.
        ASSERT_TRUE(model.SetSize(V(2, 2, 2)));
        model.Fill(0xFF112233);
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(SlabVoxParser::ParseBytes(data, c.bytes.size(), model), c.loads);
        // A refused file must leave the model empty rather than keeping the 2x2x2 fill set up
        // above.
        if (!c.loads) {
            EXPECT_EQ(model.Count(), 0u);
            EXPECT_EQ(model.Voxels(), nullptr);
            EXPECT_EQ(model.GetSize(), V(0, 0, 0));
        }
        EXPECT_EQ(model.Identifier(), 7u);
    }
}

// A 2x3x4 file becomes a 4x2x3 model, with file cell (x,y,z) landing at model (z, 1-x, y). Palette
// channels are stored 0..63 and come out times four, with the third channel in bits 16-23. Index
// 255 means empty.
TEST(VoxelModel, VoxAxesAndColoursTurnIntoTheEngineConvention) {
    VoxFile file(2, 3, 4);
    // Every file cell gets its own palette entry, so the whole permutation
    // shows.
    uint8_t next = 0;
    // next runs 0..23, so every cell gets a distinct index, and both 'next' and '63 - next' stay
    // within the 0..63 channel range.
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 2; ++x) {
                file.At(x, y, z) = next;
                file.palette[next][0] = uint8_t(next);
                file.palette[next][1] = uint8_t(63 - next);
                file.palette[next][2] = 1;
                ++next;
            }
    file.At(1, 1, 1) = 255;
    // Cell (0,0,0) holds index 0, so this palette entry gives the worked case checked just below.
    file.palette[0][0] = 63, file.palette[0][1] = 32, file.palette[0][2] = 1;

    VoxelModel model;
    ASSERT_TRUE(ParseAndPatch(file.Bytes(), model));
    // The model's x is the file's z (4), its y the file's x (2), and its z the file's y (3).
    EXPECT_EQ(model.GetSize(), V(4, 2, 3));
    // Count is the number of cells, 4*2*3, so the empty cell at file (1,1,1) still counts.
    EXPECT_EQ(model.Count(), 24u);
    // File (0,0,0) with palette (63, 32, 1) lands at (0,1,0) as 252,128,4.
    EXPECT_EQ(model.Get(V(0, 1, 0)), 0xFF0480FCu);
    // File (1,2,3) lands at (3,0,2).
    const uint8_t last = file.At(1, 2, 3);
    // Here last = 3*6 + 2*2 + 1 = 23, so the expected value is 0xFF000000 | 4<<16 | 160<<8 | 92,
    // since (63-23)*4 = 160 and 23*4 = 92.
    EXPECT_EQ(model.Get(V(3, 0, 2)), 0xFF000000u | 4u << 16 | uint32_t(63 - last) * 4 << 8 | last * 4u);
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 2; ++x) {
                const uint8_t i = file.At(x, y, z);
                const uint32_t want =
                    i == 255 ? 0
                             : 0xFF000000u | uint32_t(file.palette[i][2]) * 4 << 16 |
                                   uint32_t(file.palette[i][1]) * 4 << 8 | uint32_t(file.palette[i][0]) * 4;
                // The 1-x term mirrors the file's two-wide x axis: file x 0 goes to model y 1, and
                // file x 1 goes to model y 0.
                EXPECT_EQ(model.Get(V(z, 1 - x, y)), want) << x << "," << y << "," << z;
            }
}

// The parser is picked by extension without regard to case, so model.txt fails even though it
// holds valid .vox bytes. short.vox declares 64 voxels and a palette but carries only 100 bytes.
TEST(VoxelModel, LoadsByExtensionInAnyCaseAndFailsEmpty) {
    TempDir dir;
    VoxFile file(1, 2, 1);
    file.At(0, 0, 0) = 3;
    file.palette[3][1] = 10;
    dir.Write("lower.vox", file.Bytes());
    dir.Write("UPPER.VOX", file.Bytes());
    dir.Write("model.txt", file.Bytes());
    dir.Write("short.vox", VoxHeader(4, 4, 4, 100));

    VoxelModel lower, upper;
    ASSERT_TRUE(lower.CreateFromData(FileData((dir / "lower.vox").c_str(), PathID_AsIs)));
    ASSERT_TRUE(upper.CreateFromData(FileData((dir / "UPPER.VOX").c_str(), PathID_AsIs)));
    // A 1x2x1 file comes out as 1x1x2 under the same (z, x, y) size mapping.
    EXPECT_EQ(lower.GetSize(), V(1, 1, 2));
    EXPECT_EQ(upper.GetSize(), lower.GetSize());
    EXPECT_EQ(upper.Get(V(0, 0, 0)), 0xFF002800u);
    EXPECT_EQ(upper.Get(V(0, 0, 0)), lower.Get(V(0, 0, 0)));
    EXPECT_EQ(upper.Get(V(0, 0, 1)), 0u);

    // Each bad file is tried on a model first filled at 3x3x3, so any failure has to empty it.
    for (const char* bad : {"model.txt", "short.vox", "missing.vox"}) {
        SCOPED_TRACE(bad);
        VoxelModel model;
        ASSERT_TRUE(model.SetSize(V(3, 3, 3)));
        model.Fill(0xFFFFFFFF);
        EXPECT_FALSE(model.CreateFromData(FileData((dir / bad).c_str(), PathID_AsIs)));
        EXPECT_EQ(model.Count(), 0u);
        EXPECT_EQ(model.GetSize(), V(0, 0, 0));
    }
}

// SetSolidAlpha rewrites only the top byte, and only of voxels whose top byte is non-zero. The
// position overload touches one in-range cell.
TEST(VoxelModel, SolidAlphaRelabelsOnlyTheTopByteOfSolidVoxels) {
    VoxelModel model;
    ASSERT_TRUE(model.SetSize(V(4, 1, 1)));
    uint32_t* v = model.Voxels();
    v[0] = 0;
    v[1] = 0xFF102030;
    v[2] = 0x00405060;  // solid colour with identifier 0: left alone
    v[3] = 0x80FFFFFF;
    model.SetSolidAlpha(0x20);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0x20102030u);
    EXPECT_EQ(v[2], 0x00405060u);
    EXPECT_EQ(v[3], 0x20FFFFFFu);

    // Only v[1] changes; v[3] keeps the 0x20 from the whole-model call.
    model.SetSolidAlpha(V(1, 0, 0), 0x10);
    EXPECT_EQ(v[1], 0x10102030u);
    EXPECT_EQ(v[3], 0x20FFFFFFu);
    // Outside the model: ignored, nothing written anywhere.
    for (auto p : {V(4, 0, 0), V(0, 1, 0), V(0, 0, 1), V(0xFFFFFFFF, 0, 0)}) model.SetSolidAlpha(p, 0x30);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0x10102030u);
    EXPECT_EQ(v[2], 0x00405060u);
    EXPECT_EQ(v[3], 0x20FFFFFFu);
}

// SetSize with an unchanged size keeps the same buffer and its contents. Swap exchanges the voxels
// and the identifiers together.
TEST(VoxelModel, SizeAndSwap) {
    VoxelModel a(1), b(2);
    ASSERT_TRUE(a.SetSize(V(2, 2, 1)));
    a.Fill(0xFF000001);
    const uint32_t* before = a.Voxels();
    ASSERT_TRUE(a.SetSize(V(2, 2, 1)));  // same size: untouched
    EXPECT_EQ(a.Voxels(), before);
    EXPECT_EQ(a.Get(V(1, 1, 0)), 0xFF000001u);
    // A size whose voxel count does not fit in 32 bits is refused.
    EXPECT_FALSE(b.SetSize(V(0x10000, 0x10000, 2)));
    EXPECT_EQ(b.Count(), 0u);

    // After the swap, a holds b's empty state and identifier 2, while b holds the four filled
    // voxels and identifier 1.
    a.Swap(b);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Identifier(), 2u);
    EXPECT_EQ(b.Count(), 4u);
    EXPECT_EQ(b.Identifier(), 1u);
    EXPECT_EQ(b.Get(V(0, 1, 0)), 0xFF000001u);
}

// PNG pixels become 0xAABBGGRR voxels, with alpha kept as the identifier byte. The top image row
// lands at model y = height-1, so (255,0,0,255) at the top left reads back at (0,1,0) as
// 0xFF0000FF.
TEST(VoxelModel, PngStandsUprightWithAlphaAsIdentifier) {
    // 4 x 2: top row red, transparent (but coloured), half-transparent
    // green, opaque white; bottom row blue, then black with alpha 1.
    const std::vector<unsigned char> rgba = {
        255, 0, 0, 255,  9, 9, 9, 0,      0, 200, 0, 128,  255, 255, 255, 255,
        0, 0, 255, 255,  0, 0, 0, 1,      0, 0, 0, 0,      1, 2, 3, 255,
    };
    TempDir dir;
    const std::string png = fixtures::MakeRGBAPNG(4, 2, rgba);
    ASSERT_FALSE(png.empty());
    dir.Write("slice.png", png);
    dir.Write("SLICE.PNG", png);
    for (const char* name : {"slice.png", "SLICE.PNG"}) {
        SCOPED_TRACE(name);
        VoxelModel model(3);
        ASSERT_TRUE(model.CreateFromData(FileData((dir / name).c_str(), PathID_AsIs)));
        EXPECT_EQ(model.GetSize(), V(4, 2, 1));
        EXPECT_EQ(model.Get(V(0, 1, 0)), 0xFF0000FFu);  // top-left, opaque red
        EXPECT_EQ(model.Get(V(1, 1, 0)), 0u);           // alpha 0: empty whatever its colour
        EXPECT_EQ(model.Get(V(2, 1, 0)), 0x8000C800u);  // alpha 128 is the identifier
        EXPECT_EQ(model.Get(V(3, 1, 0)), 0xFFFFFFFFu);
        EXPECT_EQ(model.Get(V(0, 0, 0)), 0xFFFF0000u);  // bottom-left, blue
        // Black with alpha 1 gives 0x01000000, which is not zero, so the voxel counts as solid.
        EXPECT_EQ(model.Get(V(1, 0, 0)), 0x01000000u);  // black is solid while alpha is not 0
        EXPECT_EQ(model.Get(V(2, 0, 0)), 0u);
        EXPECT_EQ(model.Get(V(3, 0, 0)), 0xFF030201u);
        EXPECT_EQ(model.Identifier(), 3u);
    }
}

// Each file below fails: one is truncated halfway, two carry the other format's bytes under the
// wrong extension, and one is empty.
TEST(VoxelModel, DamagedOrMisnamedPngFailsEmpty) {
    const std::string png = fixtures::MakeRGBAPNG(2, 2, std::vector<unsigned char>(16, 255));
    VoxFile vox(1, 1, 1);
    vox.At(0, 0, 0) = 0;
    TempDir dir;
    dir.Write("cut.png", png.substr(0, png.size() / 2));
    dir.Write("vox-inside.png", vox.Bytes());
    dir.Write("png-inside.vox", png);
    dir.Write("empty.png", "");
    for (const char* name : {"cut.png", "vox-inside.png", "png-inside.vox", "empty.png"}) {
        SCOPED_TRACE(name);
        VoxelModel model;
        ASSERT_TRUE(model.SetSize(V(2, 2, 2)));
        model.Fill(0xFF000001);
        EXPECT_FALSE(model.CreateFromData(FileData((dir / name).c_str(), PathID_AsIs)));
        EXPECT_EQ(model.Count(), 0u);
        EXPECT_EQ(model.GetSize(), V(0, 0, 0));
    }
    // A header claiming more pixels than a model may hold is refused before
    // anything is allocated for it.
    std::string huge = png;
    // Big-endian 0x00100000 = 1048576. Bytes 16..23 of a PNG are the IHDR width and height, so the
    // header now claims 2^40 pixels.
    const unsigned char side[4] = {0x00, 0x10, 0x00, 0x00};  // 1048576
    huge.replace(16, 4, reinterpret_cast<const char*>(side), 4);
    huge.replace(20, 4, reinterpret_cast<const char*>(side), 4);
    VoxelModel model;
    const auto* bytes = reinterpret_cast<const unsigned char*>(huge.data());
    EXPECT_FALSE(PngVoxParser::ParseBytes(bytes, huge.size(), model));
    EXPECT_EQ(model.Count(), 0u);
}

// ReadModelSize reads only the header and reports the size in engine axes. A .vox header of 2x3x4
// gives (4,2,3). Every failure resets the size from 9,9,9 to zero.
TEST(VoxelModel, HeaderSizeInTheEngineAxes) {
    const std::string png = fixtures::MakeRGBAPNG(3, 2, std::vector<unsigned char>(24, 255));
    const std::string vox = VoxHeader(2, 3, 4, 0);
    struct Case {
        std::string bytes;
        int type;
        bool ok;
        Vector3D<unsigned> size;
    };
    const Case cases[] = {
        {vox, FileType_VOX, true, V(4, 2, 3)},
        {vox.substr(0, 11), FileType_VOX, false, V(0, 0, 0)},
        {png, FileType_PNG, true, V(3, 2, 1)},
        {png.substr(0, kModelHeaderBytes - 1), FileType_PNG, false, V(0, 0, 0)},
        {vox + std::string(kModelHeaderBytes, '\0'), FileType_PNG, false, V(0, 0, 0)},
        {png, FileType_JPEG, false, V(0, 0, 0)},
    };
    for (const Case& c : cases) {
        // Passing the pointer difference labels each failure with its case index.
        SCOPED_TRACE(&c - cases);
        Vector3D<unsigned> size{9, 9, 9};
        EXPECT_EQ(ReadModelSize(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.type, size),
                  c.ok);
        EXPECT_EQ(size, c.size);
    }
    // (2^32-1)^2 * 2 is above 2^64, so the count saturates at UINT64_MAX instead of wrapping.
    EXPECT_EQ(ModelVoxelCount(V(0xFFFFFFFFu, 0xFFFFFFFFu, 2)), UINT64_MAX);
}

// Complete, valid files one row beyond the model cap: refused from the
// header, before a body is decoded or a model allocated.
TEST(VoxelModel, ModelsAboveTheCapAreRefusedWhole) {
    // wide * 4096 is the first multiple of 4096 above kMaxModelVoxels, which makes the picture one
    // 4096-pixel row past the cap. A 1-bit grey picture keeps the PNG bytes small.
    const unsigned wide = kMaxModelVoxels / 4096 + 1;
    fixtures::PngPicture picture;
    picture.width = wide;
    picture.height = 4096;
    picture.color_type = PNG_COLOR_TYPE_GRAY;
    picture.bit_depth = 1;
    const std::string png = fixtures::MakePNG(picture);
    ASSERT_FALSE(png.empty());
    // The .vox body is exactly the voxels plus the palette, so only the cap can refuse it.
    const std::string vox = VoxHeader(wide, 4096, 1, size_t(wide) * 4096 + 768);
    VoxelModel model;
    EXPECT_FALSE(PngVoxParser::ParseBytes(reinterpret_cast<const unsigned char*>(png.data()), png.size(), model));
    EXPECT_EQ(model.Count(), 0u);
    EXPECT_FALSE(ParseAndPatch(vox, model));
    EXPECT_EQ(model.Count(), 0u);
}
