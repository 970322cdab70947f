// SPDX-License-Identifier: GPL-3.0-or-later
// The menu layouts as committed in assets/, loaded and run by the real
// layout engine without a window: each loads, the transitions end (and not
// before their movement), the intro ends by itself after about three
// seconds, the sliders turn their value into a knob position and follow
// a dragged pointer, and every screen can be worked with the arrow keys in
// the order its controls stand on the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "data/Paths.h"
#include "input/Input.h"
#include "layout/Layout.h"
#include "layout/LayoutAnimation.h"
#include "render/RAL.h"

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
    input.SetViewport(KW::viewport);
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

// A shipped screen driven the way the window drives it: arrow keys, Return
// and typed text reach the layout as special commands and the keyboard
// queue of the real input.
struct KeyDriven : LoadedLayout {
    // The variables are set as the game sets them, before the first update;
    // then the buttons get the time to pop in.
    explicit KeyDriven(const char* file,
                       std::initializer_list<std::pair<const char*, const char*>> variables = {})
        : LoadedLayout(file) {
        for (const auto& v : variables) layout.SetVariableText(v.first, v.second);
        layout.SetInstantInput(true);
        for (int i = 0; i < 40; ++i) Frame();
    }
    void Frame() {
        input.Update(kStep);
        layout.Update(kStep, &input);
        layout.Render();  // polls the keyboard
        input.EndFrame();
        input.SetSpecialCommand(KW::SpecialCommand_None);
        KW::SetTypedCharacter(0);  // the window empties the typing queue every frame
    }
    void Key(KW::SpecialCommand command) {
        input.SetSpecialCommand(command);
        Frame();
    }
    void Keys(std::initializer_list<KW::SpecialCommand> commands) {
        for (KW::SpecialCommand command : commands) Key(command);
    }
    void Return() {
        KW::SetTypedCharacter(13);
        Key(KW::SpecialCommand_Confirm);
    }
    bool Focused(const char* name) {
        return layout.CurrentAnimation()->focused_item == layout.CurrentAnimation()->GetAnimationItemByName(name);
    }
    std::string Var(const char* name) { return layout.GetVariable(name).c_str(); }
    KW::Input input{nullptr};
};

constexpr KW::SpecialCommand kUp = KW::SpecialCommand_Up, kDown = KW::SpecialCommand_Down, kLeft = KW::SpecialCommand_Left,
                             kRight = KW::SpecialCommand_Right;

// The title: Up from Play reaches nothing (above all not Quit), the row of
// four is walked left and right and ends at its ends, and Up comes back.
TEST(MenuKeys, TitleArrowsFollowTheScreen) {
    KeyDriven title("layout_title.xml");
    ASSERT_TRUE(title.Focused("play"));
    title.Keys({kUp, kLeft, kRight});
    EXPECT_TRUE(title.Focused("play"));
    title.Key(kDown);
    EXPECT_TRUE(title.Focused("hiscore"));
    title.Key(kDown);
    EXPECT_TRUE(title.Focused("hiscore")) << "nothing below the row";
    title.Keys({kRight, kRight, kRight});
    EXPECT_TRUE(title.Focused("exit"));
    title.Keys({kLeft, kLeft, kLeft, kLeft});
    EXPECT_TRUE(title.Focused("options"));
    title.Key(kUp);
    EXPECT_TRUE(title.Focused("play"));
    title.Return();
    EXPECT_TRUE(title.layout.IsVariableTrue("play_click"));
    EXPECT_FALSE(title.layout.IsVariableTrue("exit_click"));
}

// The options by keys alone: Hard is reached from the row above and from
// its neighbours, the volume sliders move in tenths (from a dragged value to
// the next tenth), the detail slider a level at a time, and the ghost switch,
// the languages and the last row are reached in screen order.
TEST(MenuKeys, OptionsReachEveryChoiceAndStepTheSlidersInTenths) {
    KeyDriven options("layout_options.xml", {{"music", "1"},
                                              {"sound", "0.73"},
                                              {"difficulty", "1"},
                                              {"quality", "1"},
                                              {"ghost_state", "1"}});
    ASSERT_TRUE(options.Focused("music_track"));
    options.Keys({kLeft, kLeft, kLeft});
    EXPECT_FLOAT_EQ(options.Number("music"), 0.7f);
    options.Keys({kRight, kRight, kRight, kRight});
    EXPECT_FLOAT_EQ(options.Number("music"), 1.0f) << "stops at the end";
    options.Key(kDown);
    ASSERT_TRUE(options.Focused("sound_track"));
    options.Key(kRight);
    EXPECT_FLOAT_EQ(options.Number("sound"), 0.8f);
    options.Keys({kLeft, kLeft});
    EXPECT_FLOAT_EQ(options.Number("sound"), 0.6f);
    EXPECT_FLOAT_EQ(options.Number("music"), 1.0f);

    options.Key(kDown);
    EXPECT_TRUE(options.Focused("dif_normal")) << "the choice below the slider's middle";
    options.Key(kRight);
    ASSERT_TRUE(options.Focused("dif_hard"));
    options.Key(kRight);
    EXPECT_TRUE(options.Focused("dif_hard")) << "the row ends at Hard";
    options.Return();
    EXPECT_EQ(options.Var("difficulty"), "2");
    options.Keys({kLeft, kLeft, kLeft});
    EXPECT_TRUE(options.Focused("dif_easy"));
    options.Return();
    EXPECT_EQ(options.Var("difficulty"), "0");
    options.Keys({kRight, kRight, kDown});
    ASSERT_TRUE(options.Focused("quality_track"));
    options.Key(kLeft);
    EXPECT_FLOAT_EQ(options.Number("quality"), 0.75f) << "one level down";
    options.Key(kUp);
    EXPECT_TRUE(options.Focused("dif_hard")) << "Up returns where Down came from";

    options.Keys({kDown, kDown, kDown, kDown});
    ASSERT_TRUE(options.Focused("ghost"));
    options.Return();
    EXPECT_EQ(options.Var("ghost_state"), "0");
    EXPECT_TRUE(options.layout.IsVariableTrue("ghost_click"));
    options.Key(kDown);
    EXPECT_TRUE(options.Focused("lang_en")) << "the language row, nearest under the switch";
    options.Keys({kDown, kLeft});
    EXPECT_TRUE(options.Focused("welcome"));
    options.Key(kRight);
    EXPECT_TRUE(options.Focused("back"));
    options.Key(kDown);
    EXPECT_TRUE(options.Focused("back"));
}

// The login dialog opens on the name field ready for typing, its text
// selected (typing replaces it); the arrows reach the mail field, which
// takes typing at once; Return goes on from field to field and then to OK.
TEST(MenuKeys, LoginFieldsTakeTypingAsSoonAsTheyHaveTheFocus) {
    KeyDriven login("layout_login.xml", {{"username", "Pip"}, {"email", ""}});
    ASSERT_TRUE(login.Focused("name_field"));
    ASSERT_TRUE(login.layout.IsEditing());
    KW::QueueTypedText("Zo\xC3\xAB");
    login.Frame();
    EXPECT_EQ(login.Var("username"), "Zo\xC3\xAB") << "typing replaced the selected name";
    login.Key(kDown);
    ASSERT_TRUE(login.Focused("mail_field"));
    ASSERT_TRUE(login.layout.IsEditing()) << "the arrows start the editing of a field";
    KW::QueueTypedText("zoe@example.org");
    login.Frame();
    EXPECT_EQ(login.Var("email"), "zoe@example.org");
    login.Key(kUp);
    EXPECT_TRUE(login.Focused("name_field"));
    KW::SetTypedCharacter(8);  // Backspace clears the selected name
    login.Frame();
    EXPECT_EQ(login.Var("username"), "");
    KW::QueueTypedText("Ann");
    login.Frame();
    login.Return();
    EXPECT_TRUE(login.Focused("mail_field"));
    EXPECT_TRUE(login.layout.IsVariableTrue("field_return")) << "what a dialog ending on it hears";
    login.Return();
    EXPECT_TRUE(login.Focused("back")) << "on to OK";
    EXPECT_FALSE(login.layout.IsEditing());
    EXPECT_EQ(login.Var("username"), "Ann");
    EXPECT_EQ(login.Var("email"), "zoe@example.org") << "Return keeps a selected text";
    login.Return();
    EXPECT_TRUE(login.layout.IsVariableTrue("back_click"));
}

// Game over: the name field, when it is shown, lies between the best score
// and Play again; hidden, nothing above Play again takes the focus.
TEST(MenuKeys, GameOverReachesTheNameFieldOnlyWhenShown) {
    KeyDriven over("layout_gameover.xml");
    ASSERT_TRUE(over.Focused("play"));
    over.Key(kUp);
    EXPECT_TRUE(over.Focused("play"));
    over.layout.SetVariableText("name_prompt", "1");
    over.Frame();
    over.Key(kUp);
    EXPECT_TRUE(over.Focused("name_field"));
    EXPECT_TRUE(over.layout.IsEditing());
    over.Keys({kDown, kDown, kDown});
    EXPECT_TRUE(over.Focused("back"));
}

}  // namespace
