// SPDX-License-Identifier: GPL-3.0-or-later
// Texture creation against a real GL context (Mesa under Xvfb): the sizes
// GL ends up storing, the UV factor of padded textures, the divisor, and
// what a textured quad draws.
#include <gtest/gtest.h>

#include <SDL_opengl.h>

#include <vector>

#include "data/Files.h"
#include "data/TempDir.h"
#include "foundation/Hash.h"
#include "render/GLTestWindow.h"
#include "render/ImageFixtures.h"
#include "render/RAL.h"
#include "render/Texture.h"
#include "resources/ResourceParameter.h"

using namespace KW;
using namespace fixtures;

namespace {

// Fixture for tests that need a live GL context. SetUp saves the three RAL capability flags and
// TearDown puts them back, so a test that pretends the driver lacks a feature does not change what
// later tests see.
class TextureGL : public kwtest::GLTestWindow {
protected:
    void SetUp() override {
        kwtest::GLTestWindow::SetUp();
        // Saved after the base SetUp has made the window, so the restored values are the ones in
        // force for this context.
        saved_npot = RAL::supports_non_pot_textures;
        saved_npot_repeat = RAL::supports_non_pot_repeat;
        saved_square = RAL::supports_non_square_mipmaps;
    }

    void TearDown() override {
        RAL::supports_non_pot_textures = saved_npot;
        RAL::supports_non_pot_repeat = saved_npot_repeat;
        RAL::supports_non_square_mipmaps = saved_square;
    }

    // A driver without non-power-of-two textures (the capability probe is
    // answered in advance).
    static void WithoutNPOT() {
        RAL::supports_non_pot_textures = 0;
        RAL::supports_non_pot_repeat = 0;
    }
    static void WithNPOT() {
        RAL::supports_non_pot_textures = 1;
        RAL::supports_non_pot_repeat = 1;
    }

    // Size of level 0 of the texture bound in GL.
    static void GLSize(const Texture& t, int& w, int& h) {
        // Reads GL's own record of the texture rather than the Texture object's fields, so a test
        // can compare what was asked for with what GL stored.
        glBindTexture(GL_TEXTURE_2D, t.GetHandle());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        // Rebinding RAL::current_texture_id keeps GL's binding equal to the one RAL records after
        // this direct glBindTexture.
        glBindTexture(GL_TEXTURE_2D, RAL::current_texture_id);
    }

    static std::vector<unsigned char> GLPixels(const Texture& t, int w, int h) {
        // w and h must be the size GL stored (for example 128x64 for a padded 100x50 image),
        // because glGetTexImage writes the whole of level 0. The size_t cast makes the product be
        // computed in size_t.
        std::vector<unsigned char> out(size_t(w) * h * 4);
        glBindTexture(GL_TEXTURE_2D, t.GetHandle());
        // Packing alignment 1 keeps each row exactly w*4 bytes, matching the buffer's size.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(GL_TEXTURE_2D, RAL::current_texture_id);
        return out;
    }

    static std::vector<unsigned char> Solid(unsigned w, unsigned h, unsigned char r,
                                            unsigned char g, unsigned char b, unsigned char a) {
        std::vector<unsigned char> p;
        p.reserve(size_t(w) * h * 4);
        // Each of the w*h texels appends four bytes, so a 100x50 picture gives 5000 texels and
        // 20000 bytes.
        for (unsigned i = 0; i < w * h; ++i) p.insert(p.end(), {r, g, b, a});
        return p;
    }

    // Builds one parameter the way the res.xml parser would, with the hashes of both the name and
    // the value. The tests apply settings one at a time, before the pixels are created.
    static void Param(Texture& t, const char* name, const char* value) {
        ResourceParameter p;
        p.name = GenerateHashFromString(name);
        p.value = value;
        p.value_hash = GenerateHashFromString(value);
        t.ApplyParameters(&p, 1);
    }

    // The -1 values are overwritten by SetUp before any test body runs.
    int saved_npot = -1, saved_npot_repeat = -1, saved_square = -1;
};

// Without non-power-of-two support, 100x50 is stored as 128x64. The expected UV factors are the
// stored size divided by the image size less half a texel: 128/99.5 and 64/49.5.
TEST_F(TextureGL, PaddedToPowerOfTwoWithUVFactor) {
    WithoutNPOT();
    Texture2D t(1);
    auto pixels = Solid(100, 50, 255, 0, 0, 255);
    ASSERT_TRUE(t.CreateFromPixels(pixels, 100, 50));
    EXPECT_EQ(t.GetWidth(), 100u);
    EXPECT_EQ(t.GetHeight(), 50u);
    int w = 0, h = 0;
    GLSize(t, w, h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    ASSERT_TRUE(t.UsesUVFactor());
    EXPECT_FLOAT_EQ(t.GetUVFactor()[0], 128.0f / 99.5f);
    EXPECT_FLOAT_EQ(t.GetUVFactor()[1], 64.0f / 49.5f);
    EXPECT_FLOAT_EQ(t.GetUVFactor()[2], 1.0f);
    // Byte index is (row * 128 + column) * 4 + channel. Row 49, column 99 is the last image texel.
    // Column 100 and row 63 lie in the margin.
    auto stored = GLPixels(t, 128, 64);
    EXPECT_EQ(stored[(49 * 128 + 99) * 4 + 0], 255);  // image at the top-left
    EXPECT_EQ(stored[(49 * 128 + 100) * 4 + 3], 0);   // transparent margin
    EXPECT_EQ(stored[(63 * 128 + 0) * 4 + 3], 0);
}

TEST_F(TextureGL, UVFactorReachesTheFirstDrawAfterCreation) {
    // Creation binds the texture before the padding sets its factor; the
    // first Bind() after it must still carry the factor to the draw.
    WithoutNPOT();
    Texture2D t(2);
    auto pixels = Solid(100, 50, 0, 255, 0, 255);
    ASSERT_TRUE(t.CreateFromPixels(pixels, 100, 50));
    // Checks the RAL globals that the draw below reads, with no further state set in between.
    t.Bind();
    EXPECT_TRUE(RAL::uses_uv_factor);
    EXPECT_FLOAT_EQ(RAL::uv_factor[0], 128.0f / 99.5f);
    EXPECT_FLOAT_EQ(RAL::uv_factor[1], 64.0f / 49.5f);

    // And the draw samples inside the image: a quad with coordinates 0..1
    // shows the image's colour right to its far corner, not the margin.
    RAL::ClearColor4f(0, 0, 1, 1);
    RAL::Clear(1);
    RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
    RAL::DisableRenderFlag(RAL::RenderFlag_Blend);
    RAL::Color4f(1, 1, 1, 1);
    // The vertices form a triangle strip (0,0), (s,0), (0,s), (s,s) covering a kSize square, with
    // texture coordinates running 0..1 across it.
    float s = float(kSize);
    const float verts[] = {0, 0, s, 0, 0, s, s, s};
    const float uv[] = {0, 0, 1, 0, 0, 1, 1, 1};
    RAL::DisableArray(RAL::VertexArray_Color);
    RAL::EnableArray(RAL::VertexArray_Vertex);
    RAL::EnableArray(RAL::VertexArray_TexCoord);
    RAL::VertexPointer(2, RAL::Attrib_Float, 0, verts);
    RAL::TexCoordPointer(2, RAL::Attrib_Float, 0, uv);
    t.Bind();
    RAL::DrawArrays(RAL::VertexMode_TriangleStrip, 0, 4);
    // The far corner samples near coordinate (1,1). Without the factor, that point lies in the
    // transparent margin of the 128x64 texture instead of the green image.
    kwtest::Rgba corner = At(ReadAll(), kSize - 1, kSize - 1);
    EXPECT_EQ(corner.r, 0);
    EXPECT_EQ(corner.g, 255);
    EXPECT_EQ(corner.b, 0);
    // Puts texturing and the texture-coordinate array back the way the draw found them, so later
    // tests start without them.
    RAL::DisableRenderFlag(RAL::RenderFlag_Texture2D);
    RAL::DisableArray(RAL::VertexArray_TexCoord);
}

// A repeating texture is resized to 128x64 rather than padded, because a transparent margin would
// be tiled along with the image. With no margin there is no UV factor.
TEST_F(TextureGL, RepeatingTextureIsStretchedNotPadded) {
    WithoutNPOT();
    Texture2D t(3);
    Param(t, "repeat", "repeat");
    auto pixels = Solid(100, 50, 10, 20, 30, 255);
    ASSERT_TRUE(t.CreateFromPixels(pixels, 100, 50));
    int w = 0, h = 0;
    GLSize(t, w, h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    EXPECT_FALSE(t.UsesUVFactor());
    auto stored = GLPixels(t, 128, 64);
    // All 8192 texels are checked. ASSERT stops at the first one that fails, and << i reports its
    // index.
    for (int i = 0; i < 128 * 64; ++i) {
        ASSERT_EQ(stored[i * 4 + 0], 10) << i;
        ASSERT_EQ(stored[i * 4 + 3], 255) << i;  // no transparent margin to tile
    }
}

TEST_F(TextureGL, SizeDecisions) {
    struct Case {
        const char* name;
        bool npot;
        const char* filter;
        const char* down_scale;
        unsigned w, h;
        int gl_w, gl_h;
        bool uv;
    } cases[] = {
        {"NPOT driver keeps the size", true, "bilinear", "1", 100, 50, 100, 50, false},
        {"mipmaps need a power of two", true, "trilinear_mipmap", "1", 100, 50, 128, 128, true},
        {"3000 wide is reduced to 2048", true, "bilinear", "1", 3000, 100, 2048, 100, false},
        {"divisor 2 below 128 is ignored", true, "bilinear", "2", 100, 100, 100, 100, false},
        {"divisor 2 on 256", true, "bilinear", "2", 256, 256, 128, 128, false},
        {"divisor larger than the image", true, "bilinear", "300", 256, 256, 256, 256, false},
        {"negative divisor", true, "bilinear", "-4", 256, 256, 256, 256, false},
        {"bilinear2x doubles", true, "bilinear2x", "1", 3, 5, 6, 10, false},
    };
    // Each case sets the driver, the filter and the divisor, then compares GL's stored size with
    // the expectation. The divisor rows show 256/2 giving 128, while divisors on images under 128,
    // divisors above the image size, and negative divisors leave the size unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.npot)
            WithNPOT();
        else
            WithoutNPOT();
        // Because mipmaps are forced square here, the mipmap case turns 100x50 into 128x128 rather
        // than 128x64.
        RAL::supports_non_square_mipmaps = 0;
        Texture2D t(4);
        Param(t, "filter", c.filter);
        Param(t, "down_scale", c.down_scale);
        auto pixels = Solid(c.w, c.h, 1, 2, 3, 255);
        ASSERT_TRUE(t.CreateFromPixels(pixels, c.w, c.h));
        int w = 0, h = 0;
        GLSize(t, w, h);
        EXPECT_EQ(w, c.gl_w);
        EXPECT_EQ(h, c.gl_h);
        // The object's stored width must match what GL reports, not just the requested width.
        EXPECT_EQ(t.GetStoredWidth(), unsigned(c.gl_w));
        EXPECT_EQ(t.UsesUVFactor(), c.uv);
    }
}

TEST_F(TextureGL, NoMipmappingOptionMeansNoMipmapPadding) {
    // NO_MIPMAPPING is read once per process; only check the flag's effect
    // when the option is set in this run's environment.
    if (!RAL::SupportsMipmapping()) {
        WithNPOT();
        Texture2D t(5);
        Param(t, "filter", "trilinear_mipmap");
        EXPECT_EQ(t.GetFilter(), RAL::Filter_Linear);
        EXPECT_FALSE(t.GetMipmaps());
        auto pixels = Solid(100, 50, 1, 2, 3, 255);
        ASSERT_TRUE(t.CreateFromPixels(pixels, 100, 50));
        EXPECT_FALSE(t.UsesUVFactor());
        EXPECT_EQ(t.GetStoredWidth(), 100u);
    } else {
        // Here only the filter and the mipmap flag are checked; nothing is uploaded.
        Texture2D t(5);
        Param(t, "filter", "trilinear_mipmap");
        EXPECT_EQ(t.GetFilter(), RAL::Filter_LinearMipmapLinear);
        EXPECT_TRUE(t.GetMipmaps());
    }
}

TEST_F(TextureGL, ParametersAndFilesEndToEnd) {
    WithNPOT();
    TempDir dir;
    // The first texel is (255,128,0) with alpha 128.
    dir.Write("half.png", MakeRGBAPNG(2, 1, {255, 128, 0, 128, 9, 9, 9, 255}));
    dir.Write("photo.jpg", MakeJPEG(JpegPicture{}));
    dir.Write("junk.png", "junk");

    Texture2D t(6);
    Param(t, "premultiply", "true");
    Param(t, "filter", "nearest");
    ASSERT_TRUE(t.CreateFromData(FileData((dir / "half.png").c_str(), PathID_AsIs)));
    EXPECT_TRUE(t.IsPremultiplied());
    EXPECT_EQ(t.GetFilter(), RAL::Filter_Nearest);
    // Premultiplying scales each channel by 128/255: 255 becomes 128, 128 becomes 64, 0 stays 0,
    // and alpha keeps 128.
    auto stored = GLPixels(t, 2, 1);
    EXPECT_EQ(std::vector<unsigned char>(stored.begin(), stored.begin() + 4),
              (std::vector<unsigned char>{128, 64, 0, 128}));

    // JPEG pixels are never premultiplied (they are opaque anyway).
    Texture2D j(7);
    Param(j, "premultiply", "true");
    ASSERT_TRUE(j.CreateFromData(FileData((dir / "photo.jpg").c_str(), PathID_AsIs)));
    EXPECT_EQ(j.GetStoredWidth(), 8u);

    Texture2D bad(8);
    // The junk bytes under a .png name fail to decode. The next line fails on a file that was
    // never written.
    EXPECT_FALSE(bad.CreateFromData(FileData((dir / "junk.png").c_str(), PathID_AsIs)));
    EXPECT_FALSE(bad.CreateFromData(FileData((dir / "none.png").c_str(), PathID_AsIs)));
}

TEST_F(TextureGL, SleepDropsTheGLTextureAndCreationBringsItBack) {
    WithNPOT();
    Texture2D t(9);
    auto pixels = Solid(4, 4, 1, 2, 3, 4);
    ASSERT_TRUE(t.CreateFromPixels(pixels, 4, 4));
    uint32_t name = t.GetHandle();
    ASSERT_NE(name, 0u);
    // glIsTexture is asked directly so the check does not depend on the object's own bookkeeping.
    EXPECT_TRUE(glIsTexture(name));
    t.Sleep();
    EXPECT_FALSE(t.IsCreated());
    // After Sleep the GL name is no longer a texture, but the object can be created again from
    // fresh pixels.
    EXPECT_FALSE(glIsTexture(name));
    auto again = Solid(4, 4, 1, 2, 3, 4);
    ASSERT_TRUE(t.CreateFromPixels(again, 4, 4));
    EXPECT_TRUE(t.IsCreated());
}

// A picture of one colour can be drawn as that colour; one texel apart, or
// padding around it, makes it a picture again.
TEST_F(TextureGL, OneColourPicturesAreKnownAsPlain) {
    // changed_byte indexes the pixel bytes: 0 is the first texel's red, and 8*8*4-1 = 255 is the
    // last texel's alpha.
    struct Case {
        const char* name;
        unsigned w, h;
        bool npot, premultiplied;
        int changed_byte;  // -1: none
        bool plain;
        unsigned char colour[4];
    } cases[] = {
        {"white", 8, 8, true, false, -1, true, {255, 255, 255, 255}},
        {"translucent, premultiplied", 4, 4, true, true, -1, true, {64, 32, 16, 128}},
        {"first texel's red", 8, 8, true, false, 0, false, {}},
        {"last texel's alpha", 8, 8, true, false, 8 * 8 * 4 - 1, false, {}},
        {"padded to a power of two", 5, 3, false, false, -1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.npot) WithNPOT();
        else WithoutNPOT();
        Texture2D t(11);
        t.SetPremultiplied(c.premultiplied);
        // The premultiplied case stores (128,64,32,128). The expected plain colour is each stored
        // channel scaled by 128/255, giving about (64,32,16,128), checked within 1.
        auto pixels = c.premultiplied ? Solid(c.w, c.h, 128, 64, 32, 128) : Solid(c.w, c.h, 255, 255, 255, 255);
        // Writing 7 into a single byte makes it differ from every other texel.
        if (c.changed_byte >= 0) pixels[size_t(c.changed_byte)] = 7;
        // Under WithoutNPOT, the 5x3 case is padded to 8x4. Its transparent margin means the
        // texture is not one colour.
        ASSERT_TRUE(t.CreateFromPixels(pixels, c.w, c.h));
        EXPECT_EQ(t.IsPlain(), c.plain);
        if (c.plain) {
            for (unsigned k = 0; k < 4; ++k) EXPECT_NEAR(t.PlainColour()[k], c.colour[k], 1) << "channel " << k;
        }
        t.Sleep();
        EXPECT_FALSE(t.IsPlain()) << "nothing uploaded";
    }
}

TEST_F(TextureGL, ManipulatorSettingsLastOneUpload) {
    WithNPOT();
    // The manipulator registry is global. It is cleared at the end so that later tests upload
    // without it.
    texture_manipulators.Install(new TextureManipulator_C64);
    Texture2D t(10);
    Param(t, "manipulator", "c64");
    Param(t, "filter", "bilinear");
    auto pixels = Solid(8, 2, 119, 119, 119, 255);
    ASSERT_TRUE(t.CreateFromPixels(pixels, 8, 2));
    // The 8x2 picture is stored 4 wide after manipulation.
    EXPECT_EQ(t.GetStoredWidth(), 4u);
    // Uploaded with nearest filtering, then the texture's own setting is back.
    glBindTexture(GL_TEXTURE_2D, t.GetHandle());
    GLint mag = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    glBindTexture(GL_TEXTURE_2D, RAL::current_texture_id);
    // GL holds the nearest filter used for the upload, while the texture still reports the
    // bilinear setting it was given.
    EXPECT_EQ(mag, GL_NEAREST);
    EXPECT_EQ(t.GetFilter(), RAL::Filter_Linear);
    texture_manipulators.Clear();
}

}  // namespace
