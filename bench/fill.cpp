// SPDX-License-Identifier: GPL-3.0-or-later
// What one layer of fragments over a whole 1920 x 1080 frame costs, by the
// kind of fragment: plain or vertex colour, a magnified bilinear texture,
// the depth test passing or failing, additive blending. On a software
// renderer the fragments are the frame's cost, so these figures say which
// way of drawing a screen-sized thing (a backdrop, a glow) is cheap. Each
// figure is one layer drawn and finished (glFinish), wall time and CPU time
// over all threads, against the cleared frame (median_vs_clear).
#include <benchmark/benchmark.h>

#include <SDL_opengl.h>

#include <vector>

#include "DrawStats.h"
#include "GLBenchWindow.h"
#include "render/RAL.h"
#include "render/VertexList.h"

namespace {

using KW::RAL;

constexpr int kWidth = 1920, kHeight = 1080;

enum Kind : unsigned {
    Kind_VertexColour = 1,
    Kind_Texture = 2,
    Kind_DepthPass = 4,  // the depth test on, every fragment passes
    Kind_DepthFail = 8,  // the depth test on, every fragment fails
    Kind_Additive = 16,
    Kind_DepthOnly = 32,  // only the nearer layer of Kind_DepthFail
    Kind_Blit = 64,       // a picture of the frame's size copied in (glBlitFramebuffer)
    Kind_Nearest = 128,   // the texture unfiltered
};

// A picture of the frame's size in a texture with a framebuffer object, to
// copy into the frame with glBlitFramebuffer.
struct FramePicture {
    using GenFramebuffers = void(APIENTRY*)(GLsizei, GLuint*);
    using BindFramebuffer = void(APIENTRY*)(GLenum, GLuint);
    using FramebufferTexture2D = void(APIENTRY*)(GLenum, GLenum, GLenum, GLuint, GLint);
    using BlitFramebuffer = void(APIENTRY*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);
    GenFramebuffers gen = reinterpret_cast<GenFramebuffers>(SDL_GL_GetProcAddress("glGenFramebuffers"));
    BindFramebuffer bind = reinterpret_cast<BindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    FramebufferTexture2D attach =
        reinterpret_cast<FramebufferTexture2D>(SDL_GL_GetProcAddress("glFramebufferTexture2D"));
    BlitFramebuffer blit = reinterpret_cast<BlitFramebuffer>(SDL_GL_GetProcAddress("glBlitFramebuffer"));
    GLuint framebuffer = 0, texture = 0;

    FramePicture() {
        std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 4, 128);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        KW::RAL::WakeUpRAL();
        gen(1, &framebuffer);
        bind(0x8CA8 /* GL_READ_FRAMEBUFFER */, framebuffer);
        attach(0x8CA8, 0x8CE0 /* GL_COLOR_ATTACHMENT0 */, GL_TEXTURE_2D, texture, 0);
        bind(0x8CA8, 0);
    }
    void Copy() {
        bind(0x8CA8, framebuffer);
        blit(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        bind(0x8CA8, 0);
    }
};

// The layer: the whole frame in n x n quads, u and v over 0.8 of a 256 x 256
// picture (as the backdrop magnifies its picture), colours varying.
struct Layer {
    KW::VertexList_2D quads{nullptr};
    unsigned vertices = 0;
    uint32_t texture = 0;

    explicit Layer(unsigned n) {
        quads.Allocate(6 * n * n);
        for (unsigned j = 0; j < n; ++j)
            for (unsigned i = 0; i < n; ++i) {
                const float x0 = float(kWidth) * float(i) / float(n), x1 = float(kWidth) * float(i + 1) / float(n);
                const float y0 = float(kHeight) * float(j) / float(n), y1 = float(kHeight) * float(j + 1) / float(n);
                const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
                for (const float* c : corners) {
                    const float position[3] = {c[0], c[1], 0.0f};
                    const float uv[2] = {0.1f + 0.8f * c[0] / kWidth, 0.1f + 0.8f * c[1] / kHeight};
                    const float colour[4] = {uv[0], 0.5f, uv[1], 0.5f};
                    quads.Vertex_3vp2vt4vc(position, uv, colour);
                }
            }
        vertices = 6 * n * n;
        std::vector<unsigned char> pixels(256 * 256 * 4);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (unsigned char)((i * 2654435761u) >> 24);
        RAL::GenTextures(1, &texture);
        RAL::TexBind2D(texture);
        RAL::TexFilter2D(RAL::Filter_Linear);
        RAL::TexWrap2D(RAL::Wrap_Repeat, RAL::Wrap_Repeat);
        RAL::TexImage2D(RAL::TextureFormat_RGBA, 256, 256, RAL::TextureData_UnsignedByte, pixels.data());
    }

    void Draw(unsigned kind) {
        RAL::Clear(RAL::ClearBit_Color | RAL::ClearBit_Depth);
        if (kind & Kind_Blit) {
            static FramePicture* picture = new FramePicture();
            picture->Copy();
            return;
        }
        if (kind & (Kind_DepthFail | Kind_DepthOnly)) {
            // A nearer layer first, depth only: the measured one then fails.
            RAL::EnableRenderFlag(RAL::RenderFlag_DepthTest);
            RAL::DepthMask(true);
            RAL::ColorMask(0);
            RAL::DisableRenderFlag(RAL::RenderFlag_Texture2D);
            quads.Bind();
            RAL::DisableArray(RAL::VertexArray_TexCoord);
            RAL::DisableArray(RAL::VertexArray_Color);
            RAL::DrawArrays(RAL::VertexMode_Triangles, 0, vertices);
            RAL::ColorMask(15);
            glFinish();
            if (kind & Kind_DepthOnly) return;
        }
        RAL::SetRenderFlag(RAL::RenderFlag_DepthTest, (kind & (Kind_DepthPass | Kind_DepthFail)) != 0);
            RAL::SetRenderFlag(RAL::RenderFlag_Texture2D, (kind & Kind_Texture) != 0);
        RAL::SetRenderFlag(RAL::RenderFlag_Blend, (kind & Kind_Additive) != 0);
        RAL::BlendFunc(RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_One);
        if (kind & Kind_Texture) {
            RAL::TexBind2D(texture);
            RAL::TexFilter2D((kind & Kind_Nearest) ? RAL::Filter_Nearest : RAL::Filter_Linear);
        }
        quads.Bind();
        RAL::EnableArray(RAL::VertexArray_TexCoord, (kind & Kind_Texture) != 0);
        RAL::EnableArray(RAL::VertexArray_Color, (kind & Kind_VertexColour) != 0);
        RAL::Color4f(0.6f, 0.7f, 0.8f, 0.5f);
        RAL::DrawArrays(RAL::VertexMode_Triangles, 0, vertices);
    }
};

kwbench::FrameSummary cleared;

void BM_Layer(benchmark::State& state) {
    if (!kwbench::SizeGLWindow("bench_fill", kWidth, kHeight)) {
        state.SkipWithError("no GL window of 1920 x 1080");
        return;
    }
    const unsigned kind = unsigned(state.range(0));
    const unsigned n = unsigned(state.range(1));
    static Layer* layers[2] = {new Layer(1), new Layer(64)};
    Layer* layer = layers[n > 1 ? 1 : 0];
    auto frame = [&] {
        if (kind == 0) RAL::Clear(RAL::ClearBit_Color | RAL::ClearBit_Depth);
        else layer->Draw(kind);
        glFinish();
    };
    for (int i = 0; i < 20; ++i) frame();
    kwbench::FrameTimes times;
    for (auto _ : state) times.Measure(frame);
    if (kind == 0) cleared = kwbench::ReportFrames(state, times);
    else kwbench::ReportFrames(state, times, &cleared);
}
// Kinds with one quad, and a few with 64 x 64 quads (8192 triangles): what
// many small triangles add.
void Kinds(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kind", "quads"});
    const unsigned kinds[] = {0,
                              0,
                              Kind_VertexColour,
                              Kind_Texture,
                              Kind_Texture | Kind_VertexColour,
                              Kind_Texture | Kind_Nearest,
                              Kind_Blit,
                              Kind_VertexColour | Kind_DepthPass,
                              Kind_Texture | Kind_DepthPass,
                              Kind_DepthOnly,
                              Kind_VertexColour | Kind_DepthFail,
                              Kind_Texture | Kind_DepthFail,
                              Kind_VertexColour | Kind_Additive,
                              Kind_Texture | Kind_Additive,
                              Kind_VertexColour | Kind_Additive | Kind_DepthFail,
                              Kind_Texture | Kind_Additive | Kind_DepthFail};
    for (unsigned kind : kinds) b->Args({kind, 1});
    const unsigned small[] = {Kind_VertexColour, Kind_Texture, Kind_VertexColour | Kind_DepthPass};
    for (unsigned kind : small) b->Args({kind, 64});
}
BENCHMARK(BM_Layer)->Apply(Kinds)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
