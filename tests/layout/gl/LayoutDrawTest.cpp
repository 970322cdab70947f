// SPDX-License-Identifier: GPL-3.0-or-later
// Whole layouts drawn into a real GL context and read back: colours and the
// alpha gates (item, colour, master, parent, group), opaque items, blend
// modes, partial rectangles, sectors, scissors, focus markers, nine-patch
// frames, render callbacks and text that fades with its layout. The layouts
// use the game's own data (the plain white picture, the game font) through
// the resource registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineResources.h"
#include "data/Paths.h"
#include "foundation/Closure.h"
#include "layout/Layout.h"
#include "render/GLTestWindow.h"
#include "resources/Resources.h"

using namespace KW;
using kwtest::Rgba;

namespace {

class LayoutDrawGL : public kwtest::GLTestWindow {
protected:
    static void SetUpTestSuite() {
        GLTestWindow::SetUpTestSuite();
        const std::string assets = std::string(getenv("PIPWHIRL_SOURCE_DIR")) + "/assets/";
        PathBuilder::Access().SetPrefix(PathID_Resources, assets.c_str());
        RegisterEngineResourceTypes(Resources::Access());
        ASSERT_TRUE(Resources::Access().Initialize());
    }
    static void TearDownTestSuite() {
        Resources::Access().Clear();
        GLTestWindow::TearDownTestSuite();
    }

    // Loads the items and the "main" animation (one key each, in the same
    // order as the items' names) into a 128 x 128 design, runs one update and
    // draws it into a cleared frame.
    std::vector<Rgba> Draw(const std::string& body, float master_alpha = 1.0f) {
        TString text(("<layout><coords value=\"0,0,128,128\"/>" + body + "</layout>").c_str());
        layout.reset(new Layout(nullptr, nullptr, nullptr));
        EXPECT_TRUE(LayoutFromXML::LoadFromString(layout.get(), text, true));
        layout->Update(1.0f / 60.0f, nullptr);
        layout->SetMasterAlpha(master_alpha);
        RAL::ClearColor4f(0, 0, 0, 1);
        RAL::Clear(1 | 2);
        EXPECT_TRUE(layout->Render());
        return ReadAll();
    }

    // A white picture item with a key that shows it.
    static std::string Box(const char* name, const char* position, const char* size, const char* extra = "",
                           const char* colour = "#ffffffff") {
        return std::string("<item id=\"") + name + "\"><picture value=\"white\"/><position value=\"" + position +
               "\"/><size value=\"" + size + "\"/><color value=\"" + colour + "\"/>" + extra + "</item>";
    }
    static std::string Show(const char* name, const char* extra = "") {
        return std::string("<item value=\"") + name + "\"><key value=\"0\"><alpha value=\"1\"/>" + extra +
               "</key></item>";
    }
    static std::string Animation(const std::string& items, const char* settings = "") {
        return std::string("<animation id=\"main\">") + settings + items + "</animation>";
    }

    std::unique_ptr<Layout> layout;
};

}  // namespace

TEST_F(LayoutDrawGL, ItemAlphaIsTheProductOfItsGates) {
    struct Case {
        const char* name;
        std::string body;
        float master;
        int red;  // at the box's centre, within 4
    } cases[] = {
        {"plain", Box("b", "10,10", "20,20", "", "#ff0000ff") + Animation(Show("b")), 1, 255},
        {"key alpha", Box("b", "10,10", "20,20", "", "#ff0000ff") + Animation(Show("b", "<alpha value=\"0.5\"/>")), 1,
         128},
        {"colour alpha", Box("b", "10,10", "20,20", "", "#ff000080") + Animation(Show("b")), 1, 128},
        {"master alpha", Box("b", "10,10", "20,20", "", "#ff0000ff") + Animation(Show("b")), 0.5f, 128},
        {"colour alpha 0", Box("b", "10,10", "20,20", "", "#ff000000") + Animation(Show("b")), 1, 0},
        {"parent alpha",
         Box("p", "0,0", "4,4") + Box("b", "10,10", "20,20", "", "#ff0000ff") +
             Animation("<item value=\"p\"><key value=\"0\"><alpha value=\"0.5\"/></key></item>"
                       "<item value=\"b\"><parent value=\"p\"/><key value=\"0\"><alpha value=\"1\"/></key></item>"),
         1, 128},
        {"group alpha",
         "<group id=\"g\"><item id=\"b\"><picture value=\"white\"/><position value=\"10,10\"/>"
         "<size value=\"20,20\"/><color value=\"#ff0000ff\"/><alpha value=\"1\"/></item></group>" +
             Animation("<item value=\"g\"><key value=\"0\"><alpha value=\"0.5\"/></key></item>"),
         1, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rgba> image = Draw(c.body, c.master);
        EXPECT_NEAR(At(image, 20, 20).r, c.red, 4);
        EXPECT_EQ(At(image, 40, 40).r, 0) << "nothing outside the box";
    }
}

TEST_F(LayoutDrawGL, OpaqueItemsDrawWithoutBlendingOnlyAtFullAlpha) {
    // Colour alpha 0.5 shows only through blending.
    const std::string item = Box("b", "10,10", "20,20", "<opaque/>", "#ff000080");
    EXPECT_NEAR(At(Draw(item + Animation(Show("b"))), 20, 20).r, 255, 2);
    EXPECT_NEAR(At(Draw(item + Animation(Show("b", "<alpha value=\"0.99\"/>"))), 20, 20).r, 126, 4);
}

TEST_F(LayoutDrawGL, BlendModesMixWithWhatIsBehind) {
    // A grey backdrop, a half-bright box over it in each mode.
    struct Case {
        const char* mode;
        int grey;  // at the overlap
    } cases[] = {{"normal", 64}, {"additive", 192}, {"multiply", 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string body = Box("back", "0,0", "64,64", "", "#808080ff") +
                                 Box("b", "10,10", "20,20", (std::string("<blend_mode value=\"") + c.mode + "\"/>").c_str(),
                                     "#404040ff") +
                                 Animation(Show("back") + Show("b"));
        EXPECT_NEAR(At(Draw(body), 20, 20).g, c.grey, 4);
    }
}

TEST_F(LayoutDrawGL, PartialRectangleShowsItsPartWhereTheWholeWouldBe) {
    // A 40 x 40 box at 10,10 with scale 2; its part 10,10 .. 20,30 lies at
    // 30,30 .. 50,70.
    const std::string body = Box("b", "10,10", "40,40", "<scale value=\"2\"/><partial value=\"10,10,20,30\"/>") +
                             Animation(Show("b"));
    std::vector<Rgba> image = Draw(body);
    int lit[4];
    LitBox(image, 128, lit);
    EXPECT_EQ(lit[0], 30);
    EXPECT_EQ(lit[1], 30);
    EXPECT_EQ(lit[2], 49);
    EXPECT_EQ(lit[3], 69);
    float rect[4];
    Layout_AnimationItem* item = layout->CurrentAnimation()->GetAnimationItemByName("b");
    item->HitTest(40, 50, rect);
    EXPECT_FLOAT_EQ(rect[0], 30);
    EXPECT_FLOAT_EQ(rect[3], 70);
}

TEST_F(LayoutDrawGL, SectorShowsTheQuarterFromTwelveToThree) {
    const std::string body =
        Box("b", "64,64", "60,60", "<end_angle value=\"90\"/>") + Animation(Show("b"));
    std::vector<Rgba> image = Draw(body);
    EXPECT_GT(At(image, 80, 50).r, 200) << "upper right";
    EXPECT_EQ(At(image, 48, 50).r, 0) << "upper left";
    EXPECT_EQ(At(image, 80, 80).r, 0) << "lower right";
    EXPECT_EQ(At(image, 48, 80).r, 0) << "lower left";
}

TEST_F(LayoutDrawGL, ScissorClipsTheItem) {
    const std::string body =
        Box("b", "0,0", "64,64", "<scissor value=\"0,0,32,128\"/>") + Animation(Show("b"));
    int lit[4];
    LitBox(Draw(body), 128, lit);
    EXPECT_EQ(lit[0], 0);
    EXPECT_EQ(lit[2], 31);
    EXPECT_EQ(lit[3], 63);

    // Edges far outside the view clip only what they reach of it.
    const std::string far = Box("b", "0,0", "64,64", "<scissor value=\"-1e9,16,2e9,1e12\"/>") + Animation(Show("b"));
    LitBox(Draw(far), 128, lit);
    EXPECT_EQ(lit[0], 0);
    EXPECT_EQ(lit[1], 16);
    EXPECT_EQ(lit[2], 63);
    EXPECT_EQ(lit[3], 63);
}

TEST_F(LayoutDrawGL, TextFadesWithTheLayout) {
    const std::string body = "<item id=\"t\"><font value=\"font\"/><text value=\"HHH\"/><position value=\"10,40\"/></item>" +
                             Animation(Show("t"));
    auto brightest = [](const std::vector<Rgba>& image) {
        int best = 0;
        for (const Rgba& p : image) best = std::max(best, p.g);
        return best;
    };
    const int full = brightest(Draw(body));
    const int half = brightest(Draw(body, 0.5f));
    EXPECT_GT(full, 150);
    EXPECT_NEAR(half, full / 2, 12);
}

TEST_F(LayoutDrawGL, FocusMarkerIsDrawnOnlyAtTheFocusedItem) {
    const std::string body =
        Box("button", "50,50", "20,20", "", "#404040ff") + Box("marker", "0,0", "6,6", "", "#ff0000ff") +
        Animation("<item value=\"button\"><focus_item value=\"marker\"/><key value=\"0\"><alpha value=\"1\"/></key></item>"
                  "<item value=\"marker\"><focus_item value=\"marker\"/><can_focus value=\"0\"/>"
                  "<key value=\"0\"><alpha value=\"1\"/></key></item>");
    std::vector<Rgba> image = Draw(body);
    EXPECT_EQ(At(image, 2, 2).r, 0) << "a marker without focus is not drawn";
    Layout_Animation* animation = layout->CurrentAnimation();
    animation->focused_item = animation->GetAnimationItemByName("button");
    RAL::Clear(1 | 2);
    layout->Render();
    image = ReadAll();
    EXPECT_EQ(At(image, 2, 2).r, 0) << "not where its own position is";
    EXPECT_GT(At(image, 52, 52).r, 200) << "moved by the focused item's position, drawn over it";
    EXPECT_EQ(At(image, 60, 60).r, 64);
}

TEST_F(LayoutDrawGL, NinePatchFrameIsDrawnFromTheItemsVertices) {
    // Borders of 4 around a 40 x 20 item: the frame spans 4 + 40 + 4 less
    // one left border wide (its right column is as wide as the left one).
    const std::string body =
        Box("frame", "10,10", "40,20", "<stretchable_pic value=\"4,4,4,4,1,1\"/>") + Animation(Show("frame"));
    int lit[4];
    LitBox(Draw(body), 128, lit);
    EXPECT_EQ(lit[0], 10);
    EXPECT_EQ(lit[1], 10);
    EXPECT_EQ(lit[2], 10 + 44 - 1);
    EXPECT_EQ(lit[3], 10 + 24 - 1);
}

namespace {

// Records the callback names a layout calls, and whether the scissor test
// was on during each call.
struct CallbackProbe {
    Layout* layout = nullptr;
    std::vector<std::string> calls;
    void Called(Layout_Object*) {
        const bool clipped = (RAL::enabled_render_flags >> RAL::RenderFlag_ScissorTest) & 1;
        calls.push_back(std::string(layout->CallbackName().c_str()) + (clipped ? " clipped" : ""));
    }
};

}  // namespace

TEST_F(LayoutDrawGL, ItemCallbacksRunAtColourAlphaZeroButNotAtAlphaZero) {
    const std::string body =
        Box("clear", "10,10", "20,20", "<callback value=\"clear_cb\"/><scissor value=\"0,0,64,64\"/>", "#ff000000") +
        Box("gone", "10,10", "20,20", "<callback value=\"gone_cb\"/>") +
        Animation(Show("clear") + "<item value=\"gone\"><key value=\"0\"><alpha value=\"0\"/></key></item>");
    Draw(body);
    CallbackProbe probe;
    probe.layout = layout.get();
    ClosureDispMethod_1<CallbackProbe, Layout_Object*> handler(&probe, &CallbackProbe::Called);
    layout->SetCallbackHandler(&handler);
    layout->Render();
    EXPECT_EQ(probe.calls, std::vector<std::string>{"clear_cb clipped"});
    EXPECT_FALSE((RAL::enabled_render_flags >> RAL::RenderFlag_ScissorTest) & 1) << "switched off after the item";
}
