// SPDX-License-Identifier: GPL-3.0-or-later
// One frame of a menu layout with 40 buttons: the update with its touches
// and hit tests, where every button has two conditional branches and a
// cursor marks the button it is over with on_inside / on_outside events,
// against the same menu without branches and events, in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/Hash.h"
#include "input/Input.h"
#include "layout/Layout.h"
#include "layout/LayoutAnimation.h"
#include "layout/LayoutFromXML.h"
#include "render/RAL.h"

namespace {

constexpr int kButtons = 40;

// 40 buttons in a grid of 8 x 5 over 480 x 320, a cursor item that follows
// the touch, and, with logic, two branches per button chosen by a variable
// plus events that mark whether the cursor is over the button.
std::string Menu(bool logic) {
    std::string text = "<layout_file><coords value=\"0,0,480,320\"/>";
    text += "<item id=\"cursor\"><size value=\"4,4\"/><alpha value=\"1\"/></item>";
    for (int i = 0; i < kButtons; ++i) {
        const int x = 30 + (i % 8) * 60, y = 32 + (i / 8) * 64;
        text += "<item id=\"b" + std::to_string(i) + "\"><size value=\"50,40\"/><position value=\"" +
                std::to_string(x) + "," + std::to_string(y) + "\"/><alpha value=\"1\"/></item>";
    }
    // The cursor marks every button it is over (on_inside / on_outside
    // against each button's hit rectangle, every frame).
    text += "<animation id=\"main\"><item value=\"cursor\">";
    if (logic)
        for (int i = 0; i < kButtons; ++i) {
            const std::string name = "b" + std::to_string(i);
            text += "<on_inside id=\"over_" + name + "\" value=\"1\" name=\"" + name + "\"/>";
            text += "<on_outside id=\"over_" + name + "\" value=\"0\" name=\"" + name + "\"/>";
        }
    text += "<key value=\"0\"><position value=\"$cx,$cy\"/></key><key value=\"100\"/></item>";
    for (int i = 0; i < kButtons; ++i) {
        const std::string name = "b" + std::to_string(i);
        text += "<item value=\"" + name + "\"><on_click id=\"" + name + "_click\" value=\"1\"/>";
        if (logic) {
            text += "<if id=\"mode\" value=\"wide\"><key value=\"0\"><scale value=\"1.2\"/></key><key value=\"100\"/></if>"
                    "<ifnot id=\"mode\" value=\"wide\"><key value=\"0\"><scale value=\"1\"/></key><key value=\"100\"/></ifnot>";
        } else {
            text += "<key value=\"0\"/><key value=\"100\"/>";
        }
        text += "</item>";
    }
    text += "</animation></layout_file>";
    return text;
}

void Frame(benchmark::State& state, bool logic) {
    KW::Layout layout(nullptr, nullptr, nullptr);
    KW::TString text(Menu(logic).c_str());
    if (!KW::LayoutFromXML::LoadFromString(&layout, text, true)) {
        state.SkipWithError("menu did not load");
        return;
    }
    layout.SetInstantInput(true);
    KW::Input input(nullptr);
    input.SetViewport(KW::viewport);
    int frame = 0;
    for (auto _ : state) {
        // A finger pressing and releasing in turn, walking over the grid.
        KW::TouchInput touch;
        touch.id = 1;
        touch.phase = frame % 2 == 0 ? KW::TouchPhase_Pressed : KW::TouchPhase_Released;
        touch.x = float((frame * 37) % 480) / 480.0f;
        touch.y = float((frame * 53) % 320) / 320.0f;
        layout.SetVariableText("cx", std::to_string((frame * 7) % 480).c_str());
        layout.SetVariableText("cy", std::to_string((frame * 3) % 320).c_str());
        input.Update(1.0f / 60);
        input.QueueTouchInput(touch);
        layout.Update(1.0f / 60, &input);
        input.EndFrame();
        ++frame;
    }
    // Guard against measuring a menu whose events never ran.
    if (logic && !layout.ExistsVariable(KW::GenerateHashFromString("over_b0")))
        state.SkipWithError("the cursor's events did not run");
}

void BM_MenuFrameBare(benchmark::State& state) { Frame(state, false); }
void BM_MenuFrameWithLogic(benchmark::State& state) { Frame(state, true); }

BENCHMARK(BM_MenuFrameBare);
BENCHMARK(BM_MenuFrameWithLogic);

}  // namespace
