// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool layout dump: loads a layout file, runs its updates and prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "foundation/Hash.h"
#include "kwtool/ToolRun.h"

namespace {

// Tests kwtool layout dump, which loads a layout, runs a number of fixed-length updates and prints
// tab-separated lines: one for the layout, one per item in draw order, one per variable and a
// final finished line. The fixture writes a probe layout into a fresh temporary directory before
// each test and removes both afterwards. Lines splits stdout for line-by-line checks. Hex renders
// a name's hash the way the dump prints it, so expected lines are built from names rather than
// fixed numbers.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Hex(const char* name) {
    char buffer[16];
    // The 0x prefix, eight hex digits and the terminating NUL take 11 bytes, which fits the
    // 16-byte buffer.
    snprintf(buffer, sizeof buffer, "0x%08X", KW::GenerateHashFromString(name));
    return buffer;
}

class KwtoolLayout : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mkdtemp(dir), nullptr);
        file = std::string(dir) + "/layout_probe.xml";
        FILE* f = fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The box moves from x 100 to 200 and fades in over one second after a 0.5 s start delay,
        // and ghost names an item that does not exist, so it dumps as missing.
        fputs(R"(<layout_file><coords value="0,0,480,320"/><overscan/>
            <item id="label"><font value="small"/><text value="$caption"/><position value="10,20"/>
              <size value="100,20"/><alpha value="1"/></item>
            <item id="box"><picture value="white"/><size value="40,20"/><anchor value="20,10"/>
              <partial value="10,0,30,20"/><scale value="2"/></item>
            <animation id="main"><start_delay value="0.5"/>
              <item value="box"><key value="0"><position value="100,100"/><alpha value="0"/></key>
                <key value="1"><position value="200,100"/><alpha value="1"/></key></item>
              <item value="label"/><item value="ghost"><key value="0"><position value="5"/></key></item>
            </animation>
            <animation id="outro"><item value="box"><key value="0"><setvar id="finished" value="1"/></key></item></animation>
            </layout_file>)",
              f);
        fclose(f);
    }
    void TearDown() override {
        unlink(file.c_str());
        rmdir(dir);
    }
    char dir[32] = "/tmp/kwtool-layout-XXXXXX";
    std::string file;
};

TEST_F(KwtoolLayout, DumpsItemsInDrawOrderVariablesAndFinished) {
    // Twenty steps of 0.0625 s give time 1.25. The 1280x720 screen is wider than the 480x320
    // design, so the view widens to 320*16/9 = 568.889 units, adding 44.4445 on each side. The
    // caption holds a real tab, which the dump writes as backslash t.
    ToolRun r = Kwtool({"layout", "dump", file, "--screen", "1280x720", "--steps", "20", "--dt=0.0625",
                        "--set", "caption=Tab\there", "--set", "score=+5"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    // One layout line, three items (box, label, ghost), two variables and the finished line.
    ASSERT_EQ(lines.size(), 1u + 3u + 2u + 1u) << r.out;
    EXPECT_EQ(lines[0], "layout\tanim=" + Hex("main") +
                            "\ttime=1.2500\tmaster_alpha=1.0000\tview=-44.4445,0.0000,524.4445,320.0000");
    // Layout time 1.1875 at the last update, 0.6875 s after the start delay.
    EXPECT_EQ(lines[1], "item\t" + Hex("box") +
                            "\tkind=pic\tvis=1\teff=0.6875\talpha=0.6875\trect=148.7500,80.0000,188.7500,120.0000"
                            "\tfinal=168.7500,100.0000,0.0000\tpos=168.7500,100.0000,0.0000\tanchor=20.0000,10.0000,"
                            "0.0000\tsize=40.0000,20.0000,0.0000\tscale=2.0000\trot=0.0000\tcolor=1.0000,1.0000,"
                            "1.0000,1.0000\tuv=0.0000,0.0000,1.0000,1.0000\tangles=0.0000,360.0000\tpartial=10.0000,"
                            "0.0000,30.0000,20.0000\ttext=");
    EXPECT_NE(lines[2].find("\tkind=font\tvis=1\teff=1.0000\t"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("\ttext=Tab\\there"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("item\t" + Hex("ghost") + "\tkind=missing\tvis=0\teff=0.0000\t"), std::string::npos);
    // --set stores the text as given, never evaluated; variables by hash.
    std::vector<std::string> vars = {"var\t" + Hex("caption") + "\tTab\\there", "var\t" + Hex("score") + "\t+5"};
    // Variable lines come in ascending hash order, so the expected pair is swapped when score
    // hashes lower than caption.
    if (KW::GenerateHashFromString("score") < KW::GenerateHashFromString("caption")) std::swap(vars[0], vars[1]);
    EXPECT_EQ(lines[4], vars[0]);
    EXPECT_EQ(lines[5], vars[1]);
    EXPECT_EQ(lines[6], "finished\t0");  // reading it created nothing
}

TEST_F(KwtoolLayout, AnimationStepsAndFinished) {
    ToolRun before = Kwtool({"layout", "dump", file, "--anim", "outro"});
    ASSERT_EQ(before.status, 0) << before.err;
    // Before any update no animation has started and the time is zero; a single step starts outro,
    // whose key at 0 sets finished.
    EXPECT_NE(before.out.find("layout\tanim=-\ttime=0.0000"), std::string::npos) << before.out;
    EXPECT_NE(before.out.find("finished\t0"), std::string::npos);
    ToolRun after = Kwtool({"layout", "dump", file, "--anim", "outro", "--steps", "1"});
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.out.find("layout\tanim=" + Hex("outro")), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("finished\t1"), std::string::npos);
    // Found in the data directory when not given as a path.
    ToolRun data = Kwtool({"layout", "dump", "layout_probe.xml", "--data", dir});
    EXPECT_EQ(data.status, 0) << data.err;
    // --verbose tells which file that was.
    ToolRun verbose = Kwtool({"--verbose", "layout", "dump", "layout_probe.xml", "--data", dir});
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    // --verbose must leave stdout unchanged and put the path it names on stderr.
    EXPECT_EQ(verbose.out, data.out);
    EXPECT_NE(verbose.err.find("kwtool: read the layout '" + file + "'"), std::string::npos)
        << verbose.err;
}

// Taps and command keys reach the layout as a player's would: the var lines
// show what the buttons set.
TEST_F(KwtoolLayout, TapsAndKeysDriveTheButtons) {
    const std::string menu = std::string(dir) + "/layout_menu.xml";
    FILE* f = fopen(menu.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(R"(<layout_file><coords value="0,0,480,320"/>
        <item id="play"><size value="100,40"/><position value="240,100"/><alpha value="1"/></item>
        <item id="options"><size value="100,40"/><position value="240,160"/><alpha value="1"/></item>
        <item id="back"><size value="60,30"/><position value="40,290"/><alpha value="1"/></item>
        <animation id="main">
          <item value="play"><on_click id="pressed" value=".P"/><key value="0"/></item>
          <item value="options"><on_click id="pressed" value=".O"/><key value="0"/></item>
          <item value="back"><special_command value="cancel"/><on_click id="pressed" value=".B"/><key value="0"/></item>
        </animation></layout_file>)",
          f);
    fclose(f);
    // Taps are given as x,y@step and keys as name@step. pressed is the expected value of the
    // pressed variable, or nullptr when the variable must not appear at all; the OP case expects
    // each press to append its letter.
    struct {
        std::vector<std::string> options;
        const char* pressed;
    } cases[] = {
        {{"--tap", "240,160@1"}, "O"},
        {{"--tap", "240,160@1", "--tap", "400,20@3"}, "O"},  // a tap on nothing does nothing
        {{"--key", "return@1"}, "P"},                          // the first button has the focus
        {{"--key", "down@1", "--key", "return@2", "--key", "up@3", "--key", "return@4"}, "OP"},
        {{"--key", "esc@1"}, "B"},
        {{"--key", "pause@1"}, nullptr},  // no item answers pause: nothing set
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"layout", "dump", menu, "--steps", "6"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolRun r = Kwtool(args);
        // Every case has at least two options, so indexes 0 and 1 exist.
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.pressed)
            EXPECT_NE(r.out.find("var\t" + Hex("pressed") + "\t" + c.pressed + "\n"), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find(Hex("pressed")), std::string::npos) << r.out;
    }
    unlink(menu.c_str());
}

TEST_F(KwtoolLayout, RefusesBadCommandLinesAndFiles) {
    // In order: a missing file, a screen without a height, --set without =, a tap without @step,
    // an unknown key name, a zero time step and an unknown subcommand.
    const std::vector<std::vector<std::string>> bad = {
        {"layout", "dump", "/nonexistent/layout.xml"},
        {"layout", "dump", file, "--screen", "1280"},
        {"layout", "dump", file, "--set", "novalue"},
        {"layout", "dump", file, "--tap", "1,2"},
        {"layout", "dump", file, "--key", "jump@3"},
        {"layout", "dump", file, "--dt", "0"},
        {"layout", "draw", file},
    };
    for (const auto& args : bad) {
        ToolRun r = Kwtool(args);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // The missing-file message must carry both the path and the system's error text.
    EXPECT_NE(Kwtool(bad[0]).err.find("'/nonexistent/layout.xml': No such file or directory"), std::string::npos);
}

}  // namespace
