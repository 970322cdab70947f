// SPDX-License-Identifier: GPL-3.0-or-later
// Font figures against a real GL context (run under a display;
// scripts/with-display starts Xvfb with Mesa llvmpipe):
//  - building a size-18 font (face, 96 glyphs packed and coloured into the
//    atlas, upload), against FreeType rendering the same 96 glyphs alone;
//  - glyphs drawn per second by Font::Text (1024 glyphs a call, wrapped at
//    1000 units, measured with glFinish), against drawing an already filled
//    list of the same quads; and the layout work alone (measuring);
//  - the same for German text, whose umlauts and ß are glyphs beyond ASCII;
//  - heap allocations per Text call, drawn and measured, and per drawing of
//    the prebuilt quads: the engine's own (allocs_per_frame, target 0) and
//    the GL driver's, counted by a malloc counter around each call.
#include <benchmark/benchmark.h>

#include <SDL_opengl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <string>

#include "data/Files.h"
#include "foundation/Hash.h"
#include "render/Font.h"
#include "render/RAL.h"
#include "FrameMeter.h"
#include "GLBenchWindow.h"

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool OpenWindow() {
    if (!kwbench::OpenGLWindow("font bench")) return false;
    KW::RAL::EnableRenderFlag(KW::RAL::RenderFlag_Texture2D);
    KW::RAL::BlendFunc(KW::RAL::BlendFactor_SrcAlpha, KW::RAL::BlendFactor_OneMinusSrcAlpha);
    return true;
}

const KW::FileData& FontFile() {
    static KW::FileData file(kFontPath, KW::PathID_AsIs);
    return file;
}

// A size-18 DejaVu font on the bench window; false (the run skipped) when
// there is no display or no font.
bool MakeFont(KW::Font& font, benchmark::State& state) {
    if (!OpenWindow()) {
        state.SkipWithError("no GL context (no display?)");
        return false;
    }
    if (!font.CreateFromData(FontFile())) {
        state.SkipWithError("font did not build");
        return false;
    }
    return true;
}

void BM_FreeTypeRender96Glyphs_Baseline(benchmark::State& state) {
    const KW::FileData& file = FontFile();
    FT_Library library;
    FT_Face face;
    if (!file.data || FT_Init_FreeType(&library) != 0 ||
        FT_New_Memory_Face(library, file.data, FT_Long(file.size), 0, &face) != 0) {
        state.SkipWithError("no font");
        return;
    }
    for (auto _ : state) {
        FT_Set_Pixel_Sizes(face, 27, 27);
        for (FT_ULong c = 32; c < 128; ++c) {
            FT_Load_Char(face, c, FT_LOAD_RENDER);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeRender96Glyphs_Baseline)->Unit(benchmark::kMillisecond);

void BM_FontAtlasBuild(benchmark::State& state) {
    if (!OpenWindow()) {
        state.SkipWithError("no GL context (no display?)");
        return;
    }
    const bool coloured = state.range(0) != 0;
    for (auto _ : state) {
        KW::Font font(1);
        if (coloured) {
            font.ApplyParameter(KW::HashConst("color"), "#ffcc00");
            font.ApplyParameter(KW::HashConst("end_color"), "#ff4000");
            font.ApplyParameter(KW::HashConst("shadow"), "#00000080");
        }
        if (!font.CreateFromData(FontFile())) {
            state.SkipWithError("font did not build");
            return;
        }
        glFinish();
    }
}
BENCHMARK(BM_FontAtlasBuild)->Arg(0)->Arg(1)->ArgName("coloured")->Unit(benchmark::kMillisecond)->UseRealTime();

std::string Text1024() {
    const char* words = "The quick brown fox jumps over the lazy dog. ";
    std::string text;
    while (text.size() < 1024) text += words;
    text.resize(1024);
    return text;
}

// German text: its umlauts and ß are glyphs beyond ASCII, each in a texture
// of its own, so the batch is drawn at every switch between them and the
// atlas. 1024 bytes, glyphs counted as drawn.
std::string GermanText() {
    const char* words = "Über die Größe der Bären wäre schön zu hören, sagt Jörg. ";
    std::string text;
    while (text.size() < 1000) text += words;
    return text;
}

unsigned GlyphCount(const std::string& text) {
    unsigned glyphs = 0;
    for (unsigned char c : text) glyphs += (c & 0xC0) != 0x80;
    return glyphs;
}

// Draws the text once a frame. The first draw, untimed, makes any glyphs
// beyond ASCII and has the driver build its shaders.
void MeasureTextDraw(benchmark::State& state, const std::string& text) {
    KW::Font font(1);
    if (!MakeFont(font, state)) return;
    font.pen_x = 0;
    font.pen_y = 0;
    font.Text(text.c_str(), 1000.0f, false, nullptr, 0);
    glFinish();
    kwbench::FrameMeter meter;
    for (auto _ : state) {
        meter.Measure([&] {
            font.Text(text.c_str(), 1000.0f, false, nullptr, 0);
            glFinish();
        });
    }
    kwbench::ReportAllocations(state, meter);
    state.counters["glyphs_per_second"] =
        benchmark::Counter(double(state.iterations()) * GlyphCount(text), benchmark::Counter::kIsRate);
}

void BM_FontTextDraw(benchmark::State& state) { MeasureTextDraw(state, Text1024()); }
BENCHMARK(BM_FontTextDraw)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FontTextDrawGerman(benchmark::State& state) { MeasureTextDraw(state, GermanText()); }
BENCHMARK(BM_FontTextDrawGerman)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The CPU side alone: the same text laid out and measured, no quads.
void BM_FontTextMeasure(benchmark::State& state) {
    KW::Font font(1);
    if (!MakeFont(font, state)) return;
    const std::string text = Text1024();
    kwbench::FrameMeter meter;
    for (auto _ : state)
        meter.Measure([&] { benchmark::DoNotOptimize(font.Text(text.c_str(), 1000.0f, true, nullptr, 0)); });
    kwbench::ReportAllocations(state, meter);
    state.counters["glyphs_per_second"] =
        benchmark::Counter(double(state.iterations()) * 1024.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FontTextMeasure)->Unit(benchmark::kMicrosecond);

// The GL part alone: the same quads, already in a list, drawn with the
// atlas bound.
void BM_FontQuadsPrebuilt_Baseline(benchmark::State& state) {
    KW::Font font(1);
    if (!MakeFont(font, state)) return;
    const std::string text = Text1024();
    font.batch_depth = 1;
    font.Text(text.c_str(), 1000.0f, false, nullptr, 0);
    const unsigned count = font.VertexCount();
    KW::VertexList_Font list;
    list.Allocate(count);
    memcpy(list.data, font.PendingVertices().data, size_t(count) * KW::VertexList_Font::kStride);
    list.vertex_count = count;
    font.batch_depth = 0;
    font.Flush();
    kwbench::FrameMeter meter;
    for (auto _ : state) {
        meter.Measure([&] {
            KW::RAL::TexBind2D(font.AtlasTexture());
            list.Bind();
            KW::RAL::EnableRenderFlag(KW::RAL::RenderFlag_Blend);
            KW::RAL::DrawArrays(KW::RAL::VertexMode_Triangles, 0, list.vertex_count);
            glFinish();
        });
    }
    kwbench::ReportAllocations(state, meter);
    state.counters["glyphs_per_second"] =
        benchmark::Counter(double(state.iterations()) * double(count / 6), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FontQuadsPrebuilt_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
