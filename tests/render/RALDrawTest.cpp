// SPDX-License-Identifier: GPL-3.0-or-later
// The render layer against a real GL context (Mesa under Xvfb): drawing is
// checked by reading pixels back, the state cache by GL's own state and by
// the count of GL calls the layer sent.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <cstring>

#include "foundation/Hash.h"
#include "platform/Options.h"
#include "render/RAL.h"
#include "render/VertexList.h"

using namespace KW;

namespace {

// Side of the window in pixels and of the orthographic view in units, so one unit is one pixel;
// Pixel() flips y against it.
const int kSize = 64;

struct Rgba {
    int r, g, b, a;
};

// One hidden window and GL context serve the whole suite; each test starts from the layer's
// initial states, a y-down 64 x 64 view cleared to black and texturing off.
class RALDraw : public testing::Test {
protected:
    static SDL_Window* window;

    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        RAL::SetContextAttributes();
        window = SDL_CreateWindow("render test", 0, 0, kSize, kSize,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ASSERT_NE(RAL::InitRAL(window), nullptr) << SDL_GetError();
    }

    static void TearDownTestSuite() {
        RAL::DestroyRAL();
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        SDL_Quit();
    }

    void SetUp() override {
        ASSERT_NE(RAL::glContext, nullptr);
        RAL::InitialRALStates();
        // Layout and window sizes equal kSize so fractions map straight to pixels: the scissor
        // test's 0.5 becomes 32 pixels.
        application_width = application_height = float(kSize);
        window_width = window_height = kSize;
        square_pixel_adjust = 1.0f;
        BeginFrame(-1.0, false);
        RAL::MatrixMode(RAL::Matrix_Projection);
        RAL::LoadIdentity();
        RAL::Ortho(0, float(kSize), float(kSize), 0, -1, 1);  // y down, like layouts
        RAL::MatrixMode(RAL::Matrix_ModelView);
        RAL::LoadIdentity();
        RAL::DisableRenderFlag(RAL::RenderFlag_Texture2D);
        RAL::ClearColor4f(0, 0, 0, 1);
        // Bit 1 clears colour and bit 2 depth, as the later tests use them.
        RAL::Clear(1 | 2);
    }

    // x, y from the top left, as drawn.
    static Rgba Pixel(int x, int y) {
        unsigned char p[4] = {};
        glReadBuffer(GL_BACK);
        // GL counts rows from the bottom, so the top-left y is turned round: y = 0 reads GL row
        // 63, y = 63 reads row 0.
        glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }

    static void ExpectPixel(int x, int y, Rgba want) {
        Rgba got = Pixel(x, y);
        SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y << " is " << got.r << " "
                                        << got.g << " " << got.b << ", expected " << want.r
                                        << " " << want.g << " " << want.b);
        // A tolerance of 3 absorbs rounding of half intensities (0.5 of 255 may come out 127 or
        // 128); alpha is never compared.
        EXPECT_NEAR(got.r, want.r, 3);
        EXPECT_NEAR(got.g, want.g, 3);
        EXPECT_NEAR(got.b, want.b, 3);
    }

    // A rectangle of two triangles in the float-colour list.
    static void Quad(VertexList_2D& list, float x0, float y0, float x1, float y1,
                     const float* rgba) {
        // Two triangles (x0,y0)-(x1,y0)-(x1,y1) and (x0,y0)-(x1,y1)-(x0,y1), with texture
        // coordinates 0..1 and v = 0 on the y0 edge, which is the top in this view.
        const float corners[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1},
                                     {x0, y0, 0, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
        for (const auto& c : corners) {
            const float p[3] = {c[0], c[1], 0}, t[2] = {c[2], c[3]};
            list.Vertex_3vp2vt4vc(p, t, rgba);
        }
    }

    static void DrawQuad(float x0, float y0, float x1, float y1, const float* rgba) {
        VertexList_2D list;
        // An ASSERT in a void helper only leaves the helper; the calling test carries on.
        ASSERT_TRUE(list.Allocate(6));
        Quad(list, x0, y0, x1, y1, rgba);
        list.Bind();
        RAL::DrawArrays(RAL::VertexMode_Triangles, 0, list.vertex_count);
    }

    // The same rectangle without a colour array: drawn in the current colour.
    static void DrawPlainQuad(float x0, float y0, float x1, float y1) {
        // Static so the array outlives this call: the layer is handed only a pointer and may send
        // it to GL later. Stride 8 is two floats per vertex.
        static float verts[12];
        const float v[12] = {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1};
        memcpy(verts, v, sizeof(v));
        // With the colour and texcoord arrays off, GL takes the colour last set with Color4f.
        RAL::DisableArray(RAL::VertexArray_Color);
        RAL::DisableArray(RAL::VertexArray_TexCoord);
        RAL::VertexPointer(2, RAL::Attrib_Float, 8, verts);
        RAL::DrawArrays(RAL::VertexMode_Triangles, 0, 6);
    }
};

// Definition of the static member declared in the class.
SDL_Window* RALDraw::window = nullptr;

const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};

}  // namespace

TEST_F(RALDraw, ContextStartsInTheInitialStates) {
    EXPECT_TRUE(RAL::glContext != nullptr);
    RAL::InitialRALStates();
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    GLint shade = 0, src = 0;
    GLboolean depthWrites = GL_TRUE;
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(shade, GL_FLAT);
    EXPECT_EQ(depthWrites, GL_FALSE);
    GLfloat fogEnd = 0;
    glGetFloatv(GL_FOG_END, &fogEnd);
    EXPECT_FLOAT_EQ(fogEnd, 34.0f);

    // The blend function waits until blending is switched on.
    glGetIntegerv(GL_BLEND_SRC, &src);
    EXPECT_EQ(src, GL_ONE);
    RAL::EnableRenderFlag(RAL::RenderFlag_Blend);
    RAL::ApplyCurrentStates();
    glGetIntegerv(GL_BLEND_SRC, &src);
    EXPECT_EQ(src, GL_SRC_ALPHA);
}

TEST_F(RALDraw, VertexColouredQuadsOfBothLayouts) {
    DrawQuad(0, 0, 32, 64, kRed);
    VertexList_Font font;
    ASSERT_TRUE(font.Allocate(6));
    // The font list takes colour channels on a 0..255 scale, the 2D list on 0..1; both must give
    // full intensity.
    const float blue[4] = {0, 0, 255, 255};
    const float corners[6][2] = {{32, 0}, {64, 0}, {64, 64}, {32, 0}, {64, 64}, {32, 64}};
    for (const auto& c : corners) {
        const float p[3] = {c[0], c[1], 0}, t[2] = {0, 0};
        font.Vertex_3vp2vt4vc(p, t, blue);
    }
    font.Bind();
    RAL::DrawArrays(RAL::VertexMode_Triangles, 0, font.vertex_count);
    ExpectPixel(10, 30, {255, 0, 0, 255});
    ExpectPixel(50, 30, {0, 0, 255, 255});
}

TEST_F(RALDraw, BlendModes) {
    struct Case {
        const char* mode;
        bool premultiplied;
        Rgba expected;
    } cases[] = {
        // Destination grey 0.5, source (1, 0, 0) with alpha 0.5.
        {"normal", false, {191, 64, 64, 0}},
        {"normal", true, {255, 64, 64, 0}},
        {"additive", false, {255, 128, 128, 0}},
        {"multiply", false, {128, 0, 0, 0}},
        {"normal_premultiply", false, {255, 64, 64, 0}},
    };
    const float halfRed[4] = {1, 0, 0, 0.5f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        RAL::DisableRenderFlag(RAL::RenderFlag_Blend);
        RAL::ClearColor4f(0.5f, 0.5f, 0.5f, 1);
        RAL::Clear(1);
        RAL::EnableRenderFlag(RAL::RenderFlag_Blend);
        SetBlendMode(GenerateHashFromString(c.mode), c.premultiplied);
        DrawQuad(0, 0, 64, 64, halfRed);
        // Source red 1 with alpha 0.5 over grey 0.5: normal gives 0.5*1 + 0.5*0.5 = 0.75 (191) and
        // green 0.25 (64); premultiplied adds 1 + 0.25, clamped to 255; additive adds 0.5 + 0.5 =
        // 1 and green 0.5 (128); multiply gives 1*0.5 = 0.5 (128) and green 0.
        ExpectPixel(32, 32, c.expected);
    }
}

TEST_F(RALDraw, ScissorInFractionsAndPixels) {
    RAL::EnableRenderFlag(RAL::RenderFlag_ScissorTest);
    glsNormalizedScissor(0.0f, 0.0f, 0.5f, 0.25f);  // top left, 32 x 16
    DrawQuad(0, 0, 64, 64, kRed);
    ExpectPixel(5, 5, {255, 0, 0, 255});
    // 31,15 is the last pixel inside the 32 x 16 box; 33,5 and 5,17 lie just outside.
    ExpectPixel(31, 15, {255, 0, 0, 255});
    ExpectPixel(33, 5, {0, 0, 0, 255});
    ExpectPixel(5, 17, {0, 0, 0, 255});
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 0);
    // GL's scissor box is measured from the bottom: the top 16 of 64 rows start at GL row 64 - 16
    // = 48.
    EXPECT_EQ(box[1], 48);
    EXPECT_EQ(box[2], 32);
    EXPECT_EQ(box[3], 16);

    RAL::ScissorLogical(0.5f, 0.5f, 0.5f, 0.5f);  // bottom right quarter
    DrawQuad(0, 0, 64, 64, kGreen);
    ExpectPixel(48, 48, {0, 255, 0, 255});
    // Nothing was cleared in between, so the red drawn under the first scissor stays where the new
    // box excludes it.
    ExpectPixel(5, 5, {255, 0, 0, 255});
    // Pixels in GL's own bottom-left frame, read back unchanged as a width of 8.
    RAL::ScissorViewport(0, 0, 8, 8);  // bottom left corner, GL's origin
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[2], 8);
    RAL::DisableRenderFlag(RAL::RenderFlag_ScissorTest);
}

TEST_F(RALDraw, TexturedQuadAndUVFactor) {
    // 2 x 2 texels: red, green / blue, white (rows from the top of the data).
    const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255,
                                      0, 0, 255, 255, 255, 255, 255, 255};
    uint32_t tex = 0;
    RAL::GenTextures(1, &tex);
    ASSERT_NE(tex, 0u);
    RAL::TexBind2D(tex);
    // Nearest filtering keeps each quarter of the screen a pure texel colour, with no blend across
    // texel borders.
    RAL::TexFilter2D(RAL::Filter_Nearest);
    RAL::TexWrap2D(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
    RAL::TexImage2D(RAL::TextureFormat_RGBA, 2, 2, RAL::TextureData_UnsignedByte, texels);
    RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
    const float white[4] = {1, 1, 1, 1};
    DrawQuad(0, 0, 64, 64, white);  // v = 0 at the top
    ExpectPixel(16, 16, {255, 0, 0, 255});
    ExpectPixel(48, 16, {0, 255, 0, 255});
    ExpectPixel(16, 48, {0, 0, 255, 255});
    ExpectPixel(48, 48, {255, 255, 255, 255});

    // A factor of 2 halves the coordinates: only the first texel is seen.
    const float factor[3] = {2, 2, 1};
    RAL::TexBind2D(0);
    RAL::TexBind2D(tex, factor);
    RAL::Clear(1);
    DrawQuad(0, 0, 64, 64, white);
    // At pixel 48 the coordinates are about 0.76; halved they are 0.38, still inside the first
    // texel, so the white corner turns red.
    ExpectPixel(48, 48, {255, 0, 0, 255});
    // Binding another texture without a factor returns the matrix to identity.
    RAL::TexBind2D(0);
    RAL::TexBind2D(tex);
    RAL::Clear(1);
    DrawQuad(0, 0, 64, 64, white);
    ExpectPixel(48, 48, {255, 255, 255, 255});
    RAL::DeleteTextures(1, &tex);
    // Deleting the bound texture also resets the layer's record of the binding to 0.
    EXPECT_EQ(RAL::current_texture_id, 0u);
}

TEST_F(RALDraw, MatrixStacks) {
    RAL::PushMatrix();
    RAL::Translate3f(32, 32, 0);
    RAL::PushMatrix();
    RAL::Scalef(0.5f);
    // Translated by 32, then scaled by half: the quad 0..32 lands on pixels 32..48.
    DrawQuad(0, 0, 32, 32, kRed);  // 32..48
    RAL::PopMatrix();
    // The scale was popped, the translation stays: 16..32 lands on 48..64.
    DrawQuad(16, 16, 32, 32, kGreen);  // 48..64
    RAL::PopMatrix();
    const float blue[4] = {0, 0, 1, 1};
    // Both matrices popped, so the modelview is identity again: 0..8 on screen.
    DrawQuad(0, 0, 8, 8, blue);
    ExpectPixel(40, 40, {255, 0, 0, 255});
    ExpectPixel(56, 56, {0, 255, 0, 255});
    ExpectPixel(4, 4, {0, 0, 255, 255});
    // 20,20 lies in none of the three quads and stays the cleared black.
    ExpectPixel(20, 20, {0, 0, 0, 255});

    // The projection is kept while the modelview changes, and the other way.
    RAL::MatrixMode(RAL::Matrix_Projection);
    RAL::PushMatrix();
    RAL::LoadIdentity();
    // 128 units over 64 pixels: the quad 0..64 covers only pixels 0..32.
    RAL::Ortho(0, 128, 128, 0, -1, 1);  // everything drawn at half size
    RAL::MatrixMode(RAL::Matrix_ModelView);
    RAL::Clear(1);
    DrawQuad(0, 0, 64, 64, kRed);
    ExpectPixel(16, 16, {255, 0, 0, 255});
    ExpectPixel(48, 48, {0, 0, 0, 255});
    RAL::MatrixMode(RAL::Matrix_Projection);
    RAL::PopMatrix();
    RAL::MatrixMode(RAL::Matrix_ModelView);
    // With the projection popped, the 64-unit view is back and the green quad fills the window.
    DrawQuad(0, 0, 64, 64, kGreen);
    ExpectPixel(48, 48, {0, 255, 0, 255});
}

// GL calls counted by the layer itself, with the real context underneath.
TEST_F(RALDraw, StateCacheSendsOnlyChanges_CountedCalls) {
    // The first apply sends whatever SetUp left pending, so the counts below start from a cache
    // matching GL.
    RAL::ApplyCurrentStates();
    uint64_t before = RAL::gl_call_count;
    RAL::ApplyCurrentStates();
    EXPECT_EQ(RAL::gl_call_count - before, 0u) << "nothing changed";

    RAL::EnableRenderFlag(RAL::RenderFlag_DepthTest);
    // Enabled and disabled again before any apply leaves no net change, so nothing may reach GL.
    RAL::DisableRenderFlag(RAL::RenderFlag_DepthTest);
    before = RAL::gl_call_count;
    RAL::ApplyCurrentStates();
    EXPECT_EQ(RAL::gl_call_count - before, 0u) << "enabled and disabled before a draw";

    RAL::EnableRenderFlag(RAL::RenderFlag_CullFace);
    RAL::ApplyCurrentStates();
    // The flag is cleared by hand; enabling a flag that is already on must not set it again.
    RAL::render_flags_modified = false;
    RAL::EnableRenderFlag(RAL::RenderFlag_CullFace);
    EXPECT_FALSE(RAL::render_flags_modified);
    // Shows the earlier apply reached GL itself, not only the cache.
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    RAL::DisableRenderFlag(RAL::RenderFlag_CullFace);

    // Same pointer, other stride: sent again.
    static float verts[16];
    RAL::VertexPointer(2, RAL::Attrib_Float, 32, verts);
    RAL::ApplyCurrentStates();
    RAL::VertexPointer(2, RAL::Attrib_Float, 20, verts);
    before = RAL::gl_call_count;
    RAL::ApplyCurrentStates();
    // Only the stride differs, yet the pointer call goes out once, and GL then reports stride 20.
    EXPECT_EQ(RAL::gl_call_count - before, 1u);
    GLint stride = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &stride);
    EXPECT_EQ(stride, 20);
    RAL::DepthMask(false);
    RAL::ShadeModel(RAL::Shade_Flat);
    before = RAL::gl_call_count;
    RAL::ApplyCurrentStates();
    // Depth writes off and flat shading are the initial values the first test checks, so applying
    // them again sends nothing.
    EXPECT_EQ(RAL::gl_call_count - before, 0u);
}

// The reversed test draws only over what stands nearer than the drawing
// (a glow over the scene but not over the backdrop behind it).
TEST_F(RALDraw, ReversedDepthTestDrawsOnlyBehindWhatIsNearer) {
    RAL::EnableRenderFlag(RAL::RenderFlag_DepthTest);
    RAL::DepthMask(true);
    RAL::PushMatrix();
    // With the ortho near -1 and far 1, z 0.5 lands at depth 0.25; the red left half writes that
    // depth.
    RAL::TranslateZf(0.5f);
    DrawQuad(0, 0, 32, 64, kRed);
    RAL::PopMatrix();
    // Writes off, so the green quad tests against red's depth without replacing it.
    RAL::DepthMask(false);
    RAL::DepthFunc(RAL::Depth_Greater);
    RAL::TranslateZf(-0.5f);
    // At z -0.5 green has depth 0.75: greater than red's 0.25 on the left, but not greater than
    // the cleared depth on the right half, which stays black.
    DrawQuad(0, 0, 64, 64, kGreen);
    ExpectPixel(10, 10, {0, 255, 0, 255});
    ExpectPixel(50, 10, {0, 0, 0, 255});

    uint64_t before = RAL::gl_call_count;
    // Setting the function already in force costs no GL call.
    RAL::DepthFunc(RAL::Depth_Greater);
    RAL::ApplyCurrentStates();
    EXPECT_EQ(RAL::gl_call_count - before, 0u);
    RAL::DepthFunc(RAL::Depth_Less);
    RAL::ApplyCurrentStates();
    GLint function = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &function);
    EXPECT_EQ(function, GL_LESS);
    RAL::DisableRenderFlag(RAL::RenderFlag_DepthTest);
}

TEST_F(RALDraw, ColourIsResentAfterTheColourArray) {
    RAL::Color4f(1, 0, 0, 1);
    DrawPlainQuad(0, 0, 64, 64);
    ExpectPixel(10, 10, {255, 0, 0, 255});
    DrawQuad(0, 0, 64, 64, kGreen);  // colour array: GL's current colour is lost
    ExpectPixel(10, 10, {0, 255, 0, 255});
    uint64_t before = RAL::gl_call_count;
    DrawPlainQuad(0, 0, 64, 64);  // same wanted colour, must still go out
    EXPECT_GE(RAL::gl_call_count - before, 3u);
    // Red again proves the wanted colour was resent although it never changed in the cache.
    ExpectPixel(10, 10, {255, 0, 0, 255});
}

TEST_F(RALDraw, ClearingDepthWithDepthWritesOff) {
    RAL::DepthMask(false);
    RAL::ApplyCurrentStates();
    // Depth is filled with 0.25 straight through GL and the mask closed again, so RAL::Clear(2)
    // must open the mask itself to clear to 1.0, then leave it closed.
    glDepthMask(GL_TRUE);
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthMask(GL_FALSE);
    glClearDepth(1.0);
    RAL::Clear(2);
    float depth = 0;
    glReadPixels(5, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_FLOAT_EQ(depth, 1.0f);
    GLboolean writes = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    EXPECT_EQ(writes, GL_FALSE);
    // The mask drops the colour bit, so Clear(1) leaves the black; it is restored below because
    // SetUp does not reset it.
    RAL::clear_buffer_bit_mask = ~GLuint(GL_COLOR_BUFFER_BIT);
    RAL::ClearColor4f(1, 1, 1, 1);
    RAL::Clear(1);  // masked out
    ExpectPixel(5, 5, {0, 0, 0, 255});
    RAL::clear_buffer_bit_mask = 0xFFFFFFFFu;
}

TEST_F(RALDraw, WakeUpResendsEverything) {
    RAL::ApplyCurrentStates();
    // GL is changed without the layer knowing; WakeUpRAL must send every cached state, not only
    // those the cache believes changed.
    glEnable(GL_BLEND);  // behind the cache's back
    glDisableClientState(GL_VERTEX_ARRAY);
    glShadeModel(GL_SMOOTH);
    RAL::WakeUpRAL();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    GLint shade = 0;
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    EXPECT_EQ(shade, GL_FLAT);
}

TEST_F(RALDraw, NewContextForgetsTheOldBindings) {
    uint32_t tex = 0;
    RAL::GenTextures(1, &tex);
    const float factor[3] = {2, 2, 1};
    RAL::TexBind2D(tex, factor);
    ASSERT_EQ(RAL::current_texture_id, tex);

    // New context on the same window; the cached binding and UV factor must be forgotten,
    // otherwise binding a name equal to the old one could be skipped as already bound.
    RAL::DestroyRAL();  // the window is re-created, the context with it
    ASSERT_NE(RAL::InitRAL(window), nullptr);
    EXPECT_EQ(RAL::current_texture_id, 0u);
    EXPECT_FALSE(RAL::uses_uv_factor);
    uint32_t again = 0;
    RAL::GenTextures(1, &again);  // a fresh context hands out the same name
    RAL::TexBind2D(again);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, GLint(again));
    EXPECT_EQ(RAL::GetError(), 0u);
    RAL::DeleteTextures(1, &again);
}

TEST_F(RALDraw, NonPowerOfTwoProbeKeepsTheBindingAndHonoursForcePot) {
    uint32_t tex = 0;
    RAL::GenTextures(1, &tex);
    RAL::TexBind2D(tex);
    // Reset before each probe so the answer is worked out again instead of reused from the last
    // call.
    RAL::supports_non_pot_textures = -1;
    EXPECT_TRUE(RAL::SupportsNPOTTextures());  // Mesa has it
    EXPECT_TRUE(RAL::SupportsNPOTRepeat());
    EXPECT_FALSE(RAL::SupportsNonSquareMipmaps());
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Probing must leave the texture bound before it in place.
    EXPECT_EQ(bound, GLint(tex));

    // With FORCE_POT set the probe reports no support; once the options are cleared, a new probe
    // reports it again.
    SetDesktopOption("FORCE_POT", "yes");
    RAL::supports_non_pot_textures = -1;
    EXPECT_FALSE(RAL::SupportsNPOTTextures());
    ClearDesktopOptions();
    RAL::supports_non_pot_textures = -1;
    EXPECT_TRUE(RAL::SupportsNPOTTextures());
    RAL::DeleteTextures(1, &tex);
}

