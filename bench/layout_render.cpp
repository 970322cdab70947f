// SPDX-License-Identifier: GPL-3.0-or-later
// Layout frame figures against a real GL context (run under a display;
// scripts/with-display starts Xvfb with Mesa llvmpipe), on a busy menu: 40
// animated items (20 pictures, 20 texts in the game font) in a 1024 x 768
// design:
//  - one layout update plus render per frame (measured with glFinish),
//    against the 16.7 ms frame budget (the budget_used counter) and
//  - against drawing the same picture quads and glyph quads from lists
//    filled beforehand (one bind and one draw per texture).
#include <benchmark/benchmark.h>

#include <SDL_opengl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/EngineResources.h"
#include "data/Paths.h"
#include "layout/Layout.h"
#include "layout/LayoutGeometry.h"
#include "render/Font.h"
#include "render/RAL.h"
#include "render/Texture.h"
#include "resources/Resources.h"
#include "GLBenchWindow.h"

namespace {

constexpr int kPictures = 20;
constexpr int kTexts = 20;
constexpr double kFrameBudget = 1.0 / 60.0;

// The busy menu: a column of buttons (picture plus label) and a row of
// badges, every item sliding and fading in, the buttons pulsing.
std::string MenuLayout() {
    std::string items, animated;
    char line[512];
    for (int i = 0; i < kPictures; ++i) {
        snprintf(line, sizeof(line),
                 "<item id=\"pic%d\"><picture value=\"white\"/><position value=\"%d,%d\"/>"
                 "<size value=\"%d,40\"/><center_anchor/><color value=\"#%02x80%02xff\"/></item>",
                 i, 120 + (i % 2) * 560, 60 + (i / 2) * 70, 300 - (i % 3) * 40, 40 + i * 10, 200 - i * 5);
        items += line;
        snprintf(line, sizeof(line),
                 "<item value=\"pic%d\"><key value=\"0\"><alpha value=\"0\"/><offset value=\"-200,0\"/></key>"
                 "<key value=\"0.5\" ><alpha value=\"1\"/><offset value=\"0,0\"/><rotation value=\"0\"/></key>"
                 "<key value=\"1\"><rotation value=\"%d\"/><scale value=\"1.1\"/></key>"
                 "<key value=\"1\"><rotation value=\"0\"/><scale value=\"1\"/><time_offset value=\"-2\"/></key></item>",
                 i, (i % 5) - 2);
        animated += line;
    }
    for (int i = 0; i < kTexts; ++i) {
        snprintf(line, sizeof(line),
                 "<item id=\"txt%d\"><font value=\"font\"/><text value=\"Option %d: %s\"/>"
                 "<position value=\"%d,%d\"/><halign value=\"center\"/><valign value=\"center\"/></item>",
                 i, i + 1, i % 2 ? "Sound effects" : "Difficulty", 120 + (i % 2) * 560, 60 + (i / 2) * 70);
        items += line;
        snprintf(line, sizeof(line),
                 "<item value=\"txt%d\"><key value=\"0\"><alpha value=\"0\"/></key>"
                 "<key value=\"0.6\"><alpha value=\"1\"/></key></item>",
                 i);
        animated += line;
    }
    return "<layout><coords value=\"0,0,1024,768\"/>" + items + "<animation id=\"main\">" + animated +
           "</animation></layout>";
}

// The game's data (white picture, game font) through the registry, on the
// bench window; null (the run skipped) without a display or data.
std::unique_ptr<KW::Layout> LoadMenu(benchmark::State& state) {
    if (!kwbench::OpenGLWindow("layout bench")) {
        state.SkipWithError("no GL context (no display?)");
        return nullptr;
    }
    static bool registry = false;
    if (!registry) {
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, PIPWHIRL_ASSETS_DIR);
        KW::RegisterEngineResourceTypes(KW::Resources::Access());
        registry = KW::Resources::Access().Initialize();
    }
    std::unique_ptr<KW::Layout> layout(new KW::Layout(nullptr, nullptr, nullptr));
    KW::TString text(MenuLayout().c_str());
    if (!registry || !KW::LayoutFromXML::LoadFromString(layout.get(), text, true)) {
        state.SkipWithError("the game data did not load");
        return nullptr;
    }
    // Past the fade-in: everything visible, the pulse running.
    for (int i = 0; i < 60; ++i) layout->Update(1.0f / 60.0f, nullptr);
    return layout;
}

// The share of the 60 Hz frame budget one iteration took (wall time, the
// GL work finished).
void ReportBudget(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0)
        state.counters["budget_used"] = seconds / double(state.iterations()) / kFrameBudget;
}

void BM_MenuLayoutFrame(benchmark::State& state) {
    std::unique_ptr<KW::Layout> layout = LoadMenu(state);
    if (!layout) return;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        layout->Update(1.0f / 60.0f, nullptr);
        KW::RAL::Clear(1 | 2);
        layout->Render();
        glFinish();
    }
    ReportBudget(state, start);
}
BENCHMARK(BM_MenuLayoutFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same picture quads and glyph quads, filled once, drawn with one bind
// and one draw call per texture.
void BM_MenuQuadsPrefilled_Baseline(benchmark::State& state) {
    std::unique_ptr<KW::Layout> layout = LoadMenu(state);
    if (!layout) return;
    KW::Layout_Animation* animation = layout->CurrentAnimation();
    KW::VertexList_2D pictures;
    KW::Texture2D* white = nullptr;
    KW::Font* font = nullptr;
    for (uint32_t i = 0; i < animation->ItemCount(); ++i) {
        KW::Layout_AnimationItem* item = animation->ItemAt(i);
        const KW::Layout_Values& v = item->current_values;
        if (item->item->texture) {
            white = item->item->texture;
            const KW::LayoutQuad quad{{v.Anchor()[0].value, v.Anchor()[1].value},
                                      {v.Size()[0].value, v.Size()[1].value},
                                      {0, 0, 1, 1}};
            KW::EmitLayoutQuad(pictures, {v.final_position[0], v.final_position[1]}, quad, v.Scale(),
                                   v.Rotation(), {1, 1, 1, 1});
        }
        if (item->item->font) font = item->item->font;
    }
    if (!white || !font) {
        state.SkipWithError("assets missing");
        return;
    }
    font->batch_depth = 1;
    for (uint32_t i = 0; i < animation->ItemCount(); ++i) {
        KW::Layout_AnimationItem* item = animation->ItemAt(i);
        if (!item->item->font) continue;
        font->pen_x = item->current_values.final_position[0];
        font->pen_y = item->current_values.final_position[1];
        font->Text(item->item->text.c_str(), -1, false, nullptr, -1);
    }
    KW::VertexList_Font glyphs;
    const unsigned count = font->VertexCount();
    glyphs.Allocate(count);
    memcpy(glyphs.data, font->PendingVertices().data, size_t(count) * KW::VertexList_Font::kStride);
    glyphs.vertex_count = count;
    font->batch_depth = 0;
    font->Flush();

    layout->ApplyViewMatrices();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        KW::RAL::Clear(1 | 2);
        white->Bind();
        pictures.Bind();
        KW::RAL::DrawArrays(KW::RAL::VertexMode_Triangles, 0, pictures.vertex_count);
        KW::RAL::TexBind2D(font->AtlasTexture());
        glyphs.Bind();
        KW::RAL::DrawArrays(KW::RAL::VertexMode_Triangles, 0, glyphs.vertex_count);
        glFinish();
    }
    ReportBudget(state, start);
}
BENCHMARK(BM_MenuQuadsPrefilled_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
