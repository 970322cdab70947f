// SPDX-License-Identifier: GPL-3.0-or-later
// The menu layouts as committed in assets/, loaded and run by the real
// layout engine without a window: each loads, the transitions end (and not
// before their movement), the intro ends by itself after about three
// seconds, and the sliders turn their value into a knob position and follow
// a dragged pointer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/Input.h"
#include "data/Paths.h"
#include "layout/Layout.h"

namespace {

const std::string kAssets = PIPWHIRL_ASSETS_DIR;
constexpr float kStep = 1.0f / 60.0f;

struct LoadedLayout {
    explicit LoadedLayout(const char* file) : layout(nullptr, nullptr, nullptr) {
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, kAssets.c_str());
        loaded = KW::LayoutFromXML::Load(&layout, (kAssets + "/" + file).c_str(), true);
    }
    // Seconds until "finished" reads non-zero, or -1 within the limit.
    float SecondsToFinish(float limit) {
        for (float t = 0; t < limit; t += kStep) {
            layout.Update(kStep, nullptr);
            if (atoi(layout.GetVariable("finished").c_str()) != 0) return t;
        }
        return -1;
    }
    float Number(const char* name) { return float(atof(layout.GetVariable(name).c_str())); }
    KW::Layout layout;
    bool loaded = false;
};

TEST(MenuLayouts, EveryScreenLoadsWithAMainAnimation) {
    for (const char* file : {"layout_title.xml", "layout_sky.xml", "layout_intro.xml", "layout_options.xml",
                             "layout_options_ingame.xml", "layout_gameover.xml", "layout_highscores.xml",
                             "layout_achievements.xml", "layout_welcome.xml", "layout_login.xml"}) {
        SCOPED_TRACE(file);
        LoadedLayout screen(file);
        ASSERT_TRUE(screen.loaded);
        EXPECT_FALSE(screen.layout.IsEmpty());
        screen.layout.Update(kStep, nullptr);
        EXPECT_NE(screen.layout.CurrentAnimation(), nullptr);
        EXPECT_EQ(atoi(screen.layout.GetVariable("finished").c_str()), 0) << "nothing ends at once";
    }
}

TEST(MenuLayouts, TransitionsFinishAfterTheirMovement) {
    struct Case {
        const char* file;
        float at_least, at_most;
    } cases[] = {
        {"layout_enter_sub.xml", 0.15f, 0.4f},       {"layout_exit_sub.xml", 0.15f, 0.4f},
        {"layout_exit_sub_fast.xml", 0.05f, 0.2f},   {"layout_enter_fade.xml", 0.5f, 0.9f},
        {"layout_enter_intro.xml", 0.4f, 0.8f},      {"layout_enter_rollo.xml", 0.5f, 0.9f},
        {"layout_exit_rollo.xml", 0.4f, 0.8f},       {"layout_enter_rollo_ingame.xml", 0.45f, 0.9f},
        {"layout_exit_rollo_ingame.xml", 0.35f, 0.8f}, {"layout_intro.xml", 2.8f, 3.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LoadedLayout transition(c.file);
        ASSERT_TRUE(transition.loaded);
        float seconds = transition.SecondsToFinish(5.0f);
        EXPECT_GE(seconds, c.at_least);
        EXPECT_LE(seconds, c.at_most);
    }
}

TEST(MenuLayouts, SlidersPlaceTheirKnobAndKeepTheirValueInRange) {
    struct Case {
        const char* value;
        float kept, knob_x;
    } cases[] = {{"0.5", 0.5f, 700.0f}, {"0", 0.0f, 512.0f}, {"1.7", 1.0f, 888.0f}, {"-3", 0.0f, 512.0f}};
    for (const char* file : {"layout_options.xml", "layout_options_ingame.xml"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(file) + " music " + c.value);
            LoadedLayout options(file);
            ASSERT_TRUE(options.loaded);
            options.layout.SetVariableText("music", c.value);
            options.layout.Update(kStep, nullptr);
            options.layout.Update(kStep, nullptr);
            EXPECT_FLOAT_EQ(options.Number("music"), c.kept);
            EXPECT_FLOAT_EQ(options.Number("music_x"), c.knob_x);
        }
    }
}

// The mouse on the music track: pressed at the knob, dragged along the track
// and beyond its left end, released elsewhere; the value follows the pointer.
TEST(MenuLayouts, SlidersFollowADraggedPointer) {
    LoadedLayout options("layout_options.xml");
    ASSERT_TRUE(options.loaded);
    options.layout.SetInstantInput(true);
    options.layout.SetVariableText("music", "1");
    options.layout.SetVariableText("sound", "1");
    KW::Input input(nullptr);
    auto frame = [&](int phase, float x, float y) {
        if (phase != KW::TouchPhase_Empty) {
            KW::TouchInput touch;
            touch.phase = phase;
            touch.id = 1;
            touch.x = x;
            touch.y = y;
            input.QueueTouchInput(touch);
        }
        input.Update(kStep);
        options.layout.Update(kStep, &input);
        options.layout.Render();  // where the items are ordered for touches
        input.EndFrame();
    };
    frame(KW::TouchPhase_Empty, 0, 0);
    frame(KW::TouchPhase_Pressed, 888, 162);
    EXPECT_FLOAT_EQ(options.Number("music"), 1.0f);
    // A drag reaches the value in the frame after it (items update before
    // the input is read).
    frame(KW::TouchPhase_Dragged, 700, 170);
    frame(KW::TouchPhase_Empty, 0, 0);
    EXPECT_FLOAT_EQ(options.Number("music"), 0.5f);
    EXPECT_FLOAT_EQ(options.Number("music_x"), 700.0f);
    frame(KW::TouchPhase_Dragged, 300, 400);
    frame(KW::TouchPhase_Empty, 0, 0);
    EXPECT_FLOAT_EQ(options.Number("music"), 0.0f);
    frame(KW::TouchPhase_Released, 300, 400);
    frame(KW::TouchPhase_Empty, 0, 0);
    EXPECT_FLOAT_EQ(options.Number("music"), 0.0f);
    EXPECT_FLOAT_EQ(options.Number("sound"), 1.0f) << "the other slider stays";
}

}  // namespace
