// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool layout render: a layout file with the game's data, run for some
// updates and drawn into a PNG of the screen size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "data/Files.h"
#include "kwtool/ToolRun.h"
#include "render/Image.h"

namespace {

class KwtoolLayoutRender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mkdtemp(dir), nullptr);
        file = std::string(dir) + "/layout_render_probe.xml";
        out = std::string(dir) + "/frame.png";
        assets = std::string(getenv("PIPWHIRL_SOURCE_DIR")) + "/assets";
        // A dark blue clear colour, a red box that fades in over a second
        // at 20,20 .. 60,40 of a 160 x 120 design, and a white "H" at the
        // bottom right, hidden unless its variable says so.
        FILE* f = fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(R"(<layout><coords value="0,0,160,120"/><color value="#000040ff"/>
            <item id="box"><picture value="white"/><position value="20,20"/><size value="40,20"/>
              <color value="#ff0000ff"/></item>
            <item id="mark"><font value="font"/><text value="H"/><position value="120,80"/>
              <color value="#ffffffff"/></item>
            <animation id="main">
              <item value="box"><key value="0"><alpha value="0"/></key><key value="1"><alpha value="1"/></key></item>
              <item value="mark"><key value="0"><alpha value="$show"/></key></item>
            </animation></layout>)",
              f);
        fclose(f);
    }
    void TearDown() override {
        unlink(file.c_str());
        unlink(out.c_str());
        rmdir(dir);
    }

    // The written frame, or an empty image.
    KW::DecodedImage Frame() {
        KW::FileData data(out.c_str(), KW::PathID_AsIs);
        KW::DecodedImage image;
        if (data.data) KW::DecodePNG(data.data, data.size, image);
        return image;
    }
    static const unsigned char* Pixel(const KW::DecodedImage& image, unsigned x, unsigned y) {
        return &image.pixels[(size_t(y) * image.width + x) * 4];
    }
    // Lit pixels (any channel above 128) in the rectangle.
    static int LitIn(const KW::DecodedImage& image, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
        int lit = 0;
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = x0; x < x1; ++x) {
                const unsigned char* p = Pixel(image, x, y);
                lit += p[0] > 128 || p[1] > 128;
            }
        return lit;
    }

    char dir[40] = "/tmp/kwtool-layout-render-XXXXXX";
    std::string file, out, assets;
};

}  // namespace

TEST_F(KwtoolLayoutRender, DrawsTheLayoutAfterItsUpdatesAtTheScreenSize) {
    // 320 x 240 pixels: two a design unit. After 30 steps of 1/60 s the box
    // is half faded in.
    ToolRun r = Kwtool({"layout", "render", file, "--out", out, "--data", assets, "--screen", "320x240", "--steps",
                        "31", "--set", "show=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    KW::DecodedImage image = Frame();
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 240u);
    const unsigned char* background = Pixel(image, 5, 5);
    EXPECT_EQ(background[0], 0);
    EXPECT_NEAR(background[2], 64, 1);
    const unsigned char* box = Pixel(image, 80, 60);
    EXPECT_NEAR(box[0], 128, 6);
    EXPECT_NEAR(box[2], 32, 6) << "half the red box over half the background";
    EXPECT_EQ(Pixel(image, 121, 60)[0], 0) << "right of the box";
    EXPECT_GT(LitIn(image, 240, 160, 300, 220), 20) << "the mark is drawn";

    // Without the variable the mark stays hidden; --dt and --steps move the
    // fade to its end.
    r = Kwtool({"layout", "render", file, "--out=" + out, "--data", assets, "--screen", "320x240", "--steps", "4",
                "--dt", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    image = Frame();
    ASSERT_EQ(image.width, 320u);
    EXPECT_GT(Pixel(image, 80, 60)[0], 250);
    EXPECT_EQ(LitIn(image, 240, 160, 300, 220), 0);
}

TEST_F(KwtoolLayoutRender, RefusesWithOneLine) {
    const std::vector<std::vector<std::string>> bad = {
        {"layout", "render", file},
        {"layout", "render", "/nonexistent/layout.xml", "--out", out},
        {"layout", "render", file, "--out", "/nonexistent/dir/frame.png"},
    };
    for (const auto& args : bad) {
        ToolRun r = Kwtool(args);
        EXPECT_EQ(r.status, 1) << args[2];
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(KwtoolLayoutRender, WakeUpScreenFillsEveryScreenShape) {
    // The fill reaches every corner whatever the aspect ratio (the view is
    // widened to the screen), the middle dot sits at the centre.
    for (const char* screen : {"320x240", "320x180", "250x200"}) {
        SCOPED_TRACE(screen);
        ToolRun r = Kwtool({"layout", "render", "layout_wakeup.xml", "--out", out, "--data", assets, "--screen", screen,
                            "--steps", "2"});
        ASSERT_EQ(r.status, 0) << r.err;
        KW::DecodedImage image = Frame();
        ASSERT_GT(image.width, 0u);
        for (unsigned corner = 0; corner < 4; ++corner) {
            const unsigned char* p =
                Pixel(image, corner & 1 ? image.width - 1 : 0, corner & 2 ? image.height - 1 : 0);
            EXPECT_NEAR(p[0], 0x14, 2);
            EXPECT_NEAR(p[1], 0x24, 2);
            EXPECT_NEAR(p[2], 0x47, 2);
        }
        const unsigned char* dot = Pixel(image, image.width / 2, image.height / 2);
        EXPECT_GT(dot[0], 0x14 + 0x30) << "a yellow dot, dimmed or not";
        EXPECT_GT(dot[0], dot[2]);
    }
}
