// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool layout: loads a layout file as a game state does, runs it for a
// number of updates with chosen variables, taps and keys, and shows the
// result. Each mode is one entry of kModes; they share the set-up and the
// run (RunLayout).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "CommandLine.h"
#include "Kwtool.h"
#include "LayoutFrame.h"
#include "data/Paths.h"
#include "foundation/Hash.h"
#include "foundation/Log.h"
#include "input/Input.h"
#include "layout/Layout.h"
#include "layout/LocaleManager.h"
#include "render/RAL.h"

namespace kwtool {

namespace {

const char kUsage[] =
    "kwtool layout dump|render FILE [--out OUT.png] [--data DIR] [--screen WxH] [--steps N] [--dt S] "
    "[--anim NAME] [--set NAME=VALUE]... [--tap X,Y@STEP]... [--key KEY@STEP]...";

void PrintHelp() {
    printf("usage: %s\n\n"
           "Loads FILE (as given when it exists, else from DIR, by default the game's data\n"
           "directory) with the animation \"main\" (or NAME) selected, stores each --set\n"
           "text in its variable as it stands, then runs N updates of S seconds (defaults\n"
           "0 and 1/60). --tap presses touch 1 at design coordinates X,Y for update STEP\n"
           "(from 0) and releases it for STEP+1; --key gives the command KEY (up, down,\n"
           "left, right, return, esc, pause) to update STEP only. The screen size (default\n"
           "1024x768) sets the view rectangle.\n\n"
           "dump prints tab-separated lines: the layout, one item line per animation item\n"
           "of the current animation in draw order, every variable by hash, and finished.\n"
           "render draws the layout after the updates into a hidden window of the screen\n"
           "size (it needs a display) and writes the frame to OUT.png (--out, required).\n",
           kUsage);
}

// One --tap: the touch point in the layout's design coordinates and the update it is pressed on.
struct Tap {
    float x, y;
    uint32_t step;
};

struct Key {
    KW::SpecialCommand command;
    uint32_t step;
};

// Everything Run_layout parses, with the defaults the help text names.
struct Options {
    std::string file;
    std::string data;
    int screen_w = 1024, screen_h = 768;
    uint32_t steps = 0;
    double dt = 1.0 / 60.0;
    std::string anim;
    std::string out;
    std::vector<std::string> sets;
    std::vector<Tap> taps;
    std::vector<Key> keys;
};

// Maps each --key word to its command. "return" gives Confirm and "esc" gives Back.
const struct {
    const char* name;
    KW::SpecialCommand command;
} kKeyNames[] = {
    {"up", KW::SpecialCommand_Up},         {"down", KW::SpecialCommand_Down},   {"left", KW::SpecialCommand_Left},
    {"right", KW::SpecialCommand_Right},   {"return", KW::SpecialCommand_Confirm}, {"esc", KW::SpecialCommand_Back},
    {"pause", KW::SpecialCommand_Pause},
};

// "WHAT@STEP": the text before '@' and the step after it.
bool SplitStep(const std::string& text, std::string& what, uint32_t& step) {
    // Splits at the last '@', so "10,20@3" gives "10,20" and step 3. The whole text after it must
    // be a number for ParseUnsigned.
    const size_t at = text.rfind('@');
    if (at == std::string::npos) return false;
    what = text.substr(0, at);
    return ParseUnsigned(text.c_str() + at + 1, step);
}

bool ParseTap(const std::string& text, Tap& tap) {
    std::string where;
    if (!SplitStep(text, where, tap.step)) return false;
    char tail = 0;
    // tail catches anything after the second number. "10,20" scans 2 items and passes, while
    // "10,20x" scans 3 and is rejected.
    return sscanf(where.c_str(), "%f,%f%c", &tap.x, &tap.y, &tail) == 2;
}

bool ParseKey(const std::string& text, Key& key) {
    std::string name;
    if (!SplitStep(text, name, key.step)) return false;
    // Linear search with an exact, case-sensitive match. An unknown word leaves key.command unset
    // and returns false.
    for (const auto& k : kKeyNames)
        if (name == k.name) {
            key.command = k.command;
            return true;
        }
    return false;
}

bool FileExists(const char* path) {
    struct stat st;
    // Only regular files count, so a directory of that name is still looked up in the data
    // directory.
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A window-pixel touch at design coordinates, through the layout's view.
KW::TouchInput TouchAt(const KW::Layout& layout, const Options& o, const Tap& tap, int phase) {
    const float* view = layout.ViewRect();
    KW::TouchInput touch;
    // Maps the view rectangle linearly onto the window. For example, with view 0,0,1024,768 on a
    // 2048x1536 screen, tap 100,50 becomes pixel 200,100.
    touch.x = (tap.x - view[0]) / (view[2] - view[0]) * float(o.screen_w);
    touch.y = (tap.y - view[1]) / (view[3] - view[1]) * float(o.screen_h);
    touch.phase = phase;
    touch.id = 1;
    touch.time = 1;
    return touch;
}

// Loads the layout and runs the updates, with a GL context first when the
// mode draws (textures are made as the layout loads). Returns false after
// reporting.
bool RunLayout(const char* cmd, const Options& o, bool draws, KW::Layout& layout) {
    // The engine's screen, window and viewport globals are set before anything loads, so the
    // layout computes its view for this size.
    KW::screen_width = KW::window_width = o.screen_w;
    KW::screen_height = KW::window_height = o.screen_h;
    KW::viewport[0] = KW::viewport[1] = 0;
    KW::viewport[2] = o.screen_w;
    KW::viewport[3] = o.screen_h;
    KW::PathBuilder& paths = KW::PathBuilder::Access();
    if (!o.data.empty()) {
        // A given --data directory serves as both the resource prefix and the data prefix.
        paths.SetPrefix(KW::PathID_Resources, o.data.c_str());
        paths.SetPrefix(KW::PathID_Data, o.data.c_str());
    }
    // Texts named "%name" are looked up as the layout loads, as in the game.
    KW::LocaleManager::Access().Refresh();
    // The GL context has to exist before loading, because the layout makes its textures while it
    // loads.
    if (draws && !OpenLayoutFrame(cmd, o.screen_w, o.screen_h)) return false;
    std::string path = o.file;
    // A name that is no file here is looked for in the data directory.
    if (!FileExists(path.c_str()) && path[0] != '/')
        path = paths.BuildCPath(o.file.c_str(), KW::PathID_Resources).c_str();
    KW::LayoutFromXML loader;
    if (!loader.Load(layout, path.c_str(), true)) {
        Fail(cmd, "cannot load the layout '%s': %s", path.c_str(), loader.error());
        return false;
    }
    KW::LogInfo("read the layout '%s'", path.c_str());
    if (!o.anim.empty()) layout.SelectAnimation(o.anim.c_str());
    for (const std::string& set : o.sets) {
        // Run_layout has already rejected texts without '=' or starting with it, so eq is valid
        // here. The value is everything after the first '=', so "a=b=c" sets a to "b=c".
        const size_t eq = set.find('=');
        layout.SetVariableText(set.substr(0, eq).c_str(), set.c_str() + eq + 1);
    }

    KW::Input input(nullptr);
    input.SetViewport(KW::viewport);
    const float dt = float(o.dt);
    for (uint32_t step = 0; step < o.steps; ++step) {
        input.Update(dt);
        // A tap is pressed on its own step and released on the next. A tap at step 3 presses in
        // update 3 and releases in update 4, and a tap on the last step never gets its release.
        for (const Tap& tap : o.taps) {
            if (tap.step == step) input.QueueTouchInput(TouchAt(layout, o, tap, KW::TouchPhase_Pressed));
            if (tap.step + 1 == step) input.QueueTouchInput(TouchAt(layout, o, tap, KW::TouchPhase_Released));
        }
        KW::SpecialCommand command = KW::SpecialCommand_None;
        // When several keys share a step, the one listed last wins.
        for (const Key& key : o.keys)
            if (key.step == step) command = key.command;
        if (command != KW::SpecialCommand_None) input.SetSpecialCommand(command);
        layout.Update(dt, &input);
        // Clearing the command right after the update makes a key act on that single update only.
        if (command != KW::SpecialCommand_None) input.SetSpecialCommand(KW::SpecialCommand_None);
        input.EndFrame();
    }
    return true;
}

// --- dump

void PrintHash(uint32_t hash) { printf("0x%08X", hash); }

// Prints "\tNAME=" and the values, comma-separated with four decimals, for example
// "\tsize=1.0000,2.0000".
void PrintNumbers(const char* name, const float* v, int n) {
    printf("\t%s=", name);
    for (int i = 0; i < n; ++i) printf(i ? ",%.4f" : "%.4f", double(v[i]));
}

void PrintValues(const char* name, const KW::Layout_Value* v, int n) {
    // The buffer holds four numbers, so n must be at most 4. The callers pass 1, 3 or 4.
    float numbers[4];
    for (int i = 0; i < n; ++i) numbers[i] = v[i].value;
    PrintNumbers(name, numbers, n);
}

// The order of the checks decides the kind. A picture, or a picture override, wins over a font, a
// font over particles, and particles over a group.
const char* Kind(const KW::Layout_Item* item) {
    if (!item) return "missing";
    if (item->picture != 0 || !item->base_values.picture_override.Empty()) return "pic";
    if (item->font_name != 0) return "font";
    if (item->particles_name != 0) return "fx";
    if (item->IsGroup()) return "group";
    return "none";
}

// The alpha an item is drawn with: 0 when it is not drawn at all.
float EffectiveAlpha(KW::Layout& layout, KW::Layout_Animation& animation, KW::Layout_AnimationItem& ai) {
    // An item without its item data is not drawn. Neither is any item before the animation's start
    // delay has passed.
    if (!ai.item || animation.current_time < animation.start_delay) return 0;
    // An item whose focus item is its own name is counted as not drawn.
    if (ai.focus_item != 0 && ai.focus_item == ai.NameHash()) return 0;
    const KW::Layout_Values& v = ai.current_values;
    // Multiplies the item's alpha, the layout's master alpha, the colour's alpha and the parent's
    // alpha, then clamps negatives to 0. For example, 0.5*1*0.8 with parent alpha 0.5 gives 0.2.
    float a = v.Alpha() * layout.GetMasterAlpha() * v.Color()[3].value;
    if (ai.parent) a *= ai.parent->current_values.Alpha();
    return a > 0 ? a : 0;
}

void PrintItem(KW::Layout& layout, KW::Layout_Animation& animation, KW::Layout_AnimationItem& ai) {
    const KW::Layout_Values& v = ai.current_values;
    const float eff = EffectiveAlpha(layout, animation, ai);
    printf("item\t");
    PrintHash(ai.NameHash());
    printf("\tkind=%s\tvis=%d\teff=%.4f\talpha=%.4f", Kind(ai.item), eff > 0 ? 1 : 0, double(eff), double(v.Alpha()));
    float rect[4];
    v.QuadRect(rect);
    PrintNumbers("rect", rect, 4);
    PrintNumbers("final", v.final_position, 3);
    PrintValues("pos", v.Position(), 3);
    PrintValues("anchor", v.Anchor(), 3);
    PrintValues("size", v.Size(), 3);
    PrintValues("scale", v.Property(KW::LayoutProperty_Scale), 1);
    PrintValues("rot", v.Property(KW::LayoutProperty_Rotation), 1);
    PrintValues("color", v.Color(), 4);
    PrintValues("uv", v.UV(), 4);
    const float angles[2] = {v.StartAngle(), v.EndAngle()};
    PrintNumbers("angles", angles, 2);
    PrintValues("partial", v.Partial(), 4);
    // The item's text goes through the layout, so a text naming a variable prints the variable's
    // content. An item without its item data prints an empty text.
    const char* text = ai.item ? layout.ReturnStringOrVarContent(ai.item->text.c_str()) : "";
    printf("\ttext=");
    PrintTextField(text, unsigned(strlen(text)));
    printf("\n");
}

int Dump(const char*, const Options&, KW::Layout& layout) {
    // Without a current animation, the anim and view fields print "-" and no item lines follow.
    KW::Layout_Animation* animation = layout.CurrentAnimation();
    printf("layout\tanim=");
    if (animation) PrintHash(animation->NameHash());
    else printf("-");
    printf("\ttime=%.4f\tmaster_alpha=%.4f\tview=", double(layout.GetTime()), double(layout.GetMasterAlpha()));
    if (animation) {
        const float* view = layout.ViewRect();
        printf("%.4f,%.4f,%.4f,%.4f\n", double(view[0]), double(view[1]), double(view[2]), double(view[3]));
    } else {
        printf("-\n");
    }
    if (animation)
        for (uint32_t i = 0; i < animation->DrawCount(); ++i) PrintItem(layout, *animation, *animation->DrawAt(i));
    // Variables come out in the layout's stored order, each as its hash and its escaped text.
    for (uint32_t i = 0; i < layout.VariableCount(); ++i) {
        const KW::Layout_Variable* var = layout.VariableAt(i);
        printf("var\t");
        PrintHash(var->hash);
        printf("\t");
        PrintTextField(var->value.c_str(), unsigned(var->value.Length()));
        printf("\n");
    }
    // Reading "finished" must not create it.
    const KW::Layout_Variable* finished = layout.ExistsVariable(KW::HashConst("finished"));
    // atoi reads the value, so "1" prints 1, while "0", a missing variable or non-numeric text
    // print 0.
    printf("finished\t%d\n", finished && atoi(finished->value.c_str()) != 0 ? 1 : 0);
    return 0;
}

int Render(const char* cmd, const Options& o, KW::Layout& layout) {
    return WriteLayoutFrame(cmd, layout, o.out.c_str());
}

// The modes: each gets the loaded layout after its updates.
const struct Mode {
    const char* name;
    int (*run)(const char* cmd, const Options& options, KW::Layout& layout);
    bool draws;
} kModes[] = {
    {"dump", Dump, false},
    {"render", Render, true},
};

}  // namespace

int Run_layout(int argc, char** argv) {
    const char* cmd = argv[0];
    CommandLine line(cmd, kUsage, PrintHelp);
    Options o;
    std::string mode, screen;
    std::vector<std::string> taps, keys;
    line.Mode({"dump", "render"}, mode);
    line.Word("FILE", o.file);
    line.Text("--out", "OUT.png", o.out);
    line.Text("--data", "DIR", o.data);
    line.Text("--screen", "WxH", screen);
    line.Number("--steps", "N", o.steps, 0, 10000000);
    line.Real("--dt", "S", o.dt, 0, 3600);
    line.Text("--anim", "NAME", o.anim);
    line.Each("--set", "NAME=VALUE", o.sets);
    line.Each("--tap", "X,Y@STEP", taps);
    line.Each("--key", "KEY@STEP", keys);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;

    if (!screen.empty()) {
        char tail = 0;
        // The same trailing-%c check applies here. "800x600" passes, while "800x600x" scans three
        // items and fails, as does any side outside 1 to 65536.
        if (sscanf(screen.c_str(), "%dx%d%c", &o.screen_w, &o.screen_h, &tail) != 2 || o.screen_w <= 0 ||
            o.screen_h <= 0 || o.screen_w > 65536 || o.screen_h > 65536)
            return line.Fail("--screen takes WxH, not '%s'", screen.c_str());
    }
    for (const std::string& set : o.sets)
        if (set.find('=') == std::string::npos || set[0] == '=')
            return line.Fail("--set takes NAME=VALUE, not '%s'", set.c_str());
    for (const std::string& text : taps) {
        Tap tap;
        if (!ParseTap(text, tap)) return line.Fail("--tap takes X,Y@STEP, not '%s'", text.c_str());
        o.taps.push_back(tap);
    }
    for (const std::string& text : keys) {
        Key key;
        if (!ParseKey(text, key)) return line.Fail("--key takes KEY@STEP with KEY one of up, down, left, right, return, esc, pause, not '%s'", text.c_str());
        o.keys.push_back(key);
    }

    // Checked before anything loads, so a missing --out never opens a window.
    if (mode == "render" && o.out.empty()) return line.Fail("render needs --out OUT.png");

    KW::Layout layout(nullptr, nullptr, nullptr);
    // Runs the set-up and updates for the chosen mode, then hands the layout to that mode. The
    // result of the mode becomes the exit code.
    for (const Mode& m : kModes) {
        if (mode != m.name) continue;
        if (!RunLayout(cmd, o, m.draws, layout)) return 1;
        return m.run(cmd, o, layout);
    }
    return 1;
}

}  // namespace kwtool
