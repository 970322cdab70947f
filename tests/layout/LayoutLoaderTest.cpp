// SPDX-License-Identifier: GPL-3.0-or-later
// Reading layout files: value syntax, element contexts, branch nesting,
// end tags, and files that are broken or reuse a layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <malloc.h>
#include <string>

#include "data/TempDir.h"
#include "foundation/Hash.h"
#include "foundation/Log.h"
#include "layout/Layout.h"
#include "render/RAL.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
// Set only when the build runs under AddressSanitizer, whose allocator replaces malloc; HeapInUse
// then asks the sanitizer for its byte count instead of mallinfo2.
#define LAYOUT_TEST_ASAN 1
#endif
#endif

using namespace KW;

namespace {

// Each test gets a fresh Layout built with three null arguments, and the helpers below reach into
// it by name.
class LayoutLoaderTest : public ::testing::Test {
protected:
    // Wraps the body in a layout_file root, so tests write only the inner elements. The text is
    // copied into a TString and passed with select_main. The loader's result is returned
    // unchanged.
    bool Load(const std::string& body, bool select_main = true) {
        TString text(("<layout_file>" + body + "</layout_file>").c_str());
        return LayoutFromXML::LoadFromString(&layout, text, select_main);
    }
    Layout_Item* Item(const char* name) { return layout.GetItemByName(name); }
    // Looks the name up in one animation, the first by default; tests assert non-null where a miss
    // would matter.
    Layout_AnimationItem* AnimItem(const char* name, uint32_t animation = 0) {
        return layout.AnimationAt(animation)->GetAnimationItemByName(name);
    }
    Layout layout{nullptr, nullptr, nullptr};
};

// Checks how one value string becomes numbers and bindings: "$name" binds a component to the hash
// of the name without the dollar, "#rrggbbaa" is split into bytes over 255, and spaces and
// semicolons separate components as commas do.
TEST_F(LayoutLoaderTest, ValueSyntax) {
    ASSERT_TRUE(Load(R"(<item id="a">
        <position value="10,$ypos"/>
        <color value="#ff000080"/>
        <scale value=""/>
        <alpha value=""/>
        <size value=" 4; 5 ;6"/>
        <anchor value="$ax"/>
        <rotation value="$turn"/>
        <uv value="0.5"/>
      </item>)"));
    // Record copies never carry bindings: they stay in the base values.
    const Layout_Values& v = Item("a")->base_values;
    // The binding for ypos lives only in base_values; the declared copy holds no variable.
    EXPECT_EQ(Item("a")->declared_values.Position()[1].variable, 0u);
    EXPECT_FLOAT_EQ(v.Position()[0].value, 10);
    EXPECT_EQ(v.Position()[0].variable, 0u);
    EXPECT_EQ(v.Position()[1].variable, GenerateHashFromString("ypos"));
    EXPECT_FLOAT_EQ(v.Color()[0].value, 1);
    EXPECT_FLOAT_EQ(v.Color()[1].value, 0);
    // The alpha byte 0x80 is 128, so 128 / 255.
    EXPECT_FLOAT_EQ(v.Color()[3].value, 128.0f / 255.0f);
    // An empty scale still marks the property as given, while an empty alpha below leaves its bit
    // clear; the two cases behave differently.
    EXPECT_TRUE(v.IsSet(ValueBit_Scale));  // empty scale: bit set, number kept
    EXPECT_FLOAT_EQ(v.Scale(), 1);
    EXPECT_FALSE(v.IsSet(ValueBit_Alpha));  // empty alpha: ignored entirely
    // " 4; 5 ;6" reads as 4, 5, 6.
    EXPECT_FLOAT_EQ(v.Size()[1].value, 5);
    EXPECT_FLOAT_EQ(v.Size()[2].value, 6);
    EXPECT_EQ(v.Anchor()[0].variable, GenerateHashFromString("ax"));
    EXPECT_EQ(v.Property(LayoutProperty_Rotation)->variable, GenerateHashFromString("turn"));
    // Components not given keep their defaults.
    EXPECT_FLOAT_EQ(v.UV()[0].value, 0.5f);
    EXPECT_FLOAT_EQ(v.UV()[2].value, 1);
    // Exactly seven bits are set; alpha is missing because its value was empty.
    EXPECT_EQ(v.mask, uint32_t(ValueBit_Position | ValueBit_Color | ValueBit_Scale | ValueBit_Size | ValueBit_Anchor | ValueBit_Rotation | ValueBit_UV));
}

// Only whole words count as true: "J" and "TRUE" do, "truex" does not, and an empty value is
// false.
TEST_F(LayoutLoaderTest, BooleansAndFlags) {
    struct Case {
        const char* value;
        bool focus;
    } cases[] = {{"1", true}, {"yes", true}, {"J", true}, {"TRUE", true}, {"truex", false},
                 {"0", false}, {"", false}, {"no", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case loads into the same layout, which starts afresh every time.
        ASSERT_TRUE(Load(std::string("<item id=\"b\"><url value=\"https://x\"/></item><animation id=\"main\">"
                                     "<item value=\"b\"><can_focus value=\"") + c.value +
                         "\"/><no_touches/></item><item value=\"c\"><keep_touch/><eat_touches/></item></animation>"));
        Layout_AnimationItem* b = AnimItem("b");
        EXPECT_EQ(b->HasFlag(AnimationItemFlag_CanFocus), c.focus);
        // The url in the item's declaration alone makes it clickable; it has no on_click.
        EXPECT_TRUE(b->HasFlag(AnimationItemFlag_Clickable));  // an item with a url
        // no_touches clears TakesTouches even though the item is clickable.
        EXPECT_FALSE(b->HasFlag(AnimationItemFlag_TakesTouches));
        // "c" has no declared item, yet keep_touch and eat_touches give it exactly these three
        // flags.
        EXPECT_EQ(AnimItem("c")->flags, uint32_t(AnimationItemFlag_TakesTouches | AnimationItemFlag_CanFocus | AnimationItemFlag_Clickable));
    }
}

// Keys written straight into an item fill an implicit unconditional branch; "if" opens an explicit
// one that nests what it contains until its end tag.
TEST_F(LayoutLoaderTest, ImplicitBranchesAreClosedBySiblingsExplicitOnesNest) {
    ASSERT_TRUE(Load(R"(<animation id="main"><item value="x">
        <key value="0"/><key value="1"/>
        <if id="mode" value="a"><key value="0"/>
          <ifnot id="sub" value="b"><key value="2"/></ifnot>
        </if>
        <side_key value="0.5"/>
      </item></animation>)"));
    LayoutBranchSet& top = AnimItem("x")->Branches();
    // Three at the top: the implicit branch with keys 0 and 1, the "mode" branch, and the one
    // side_key opened.
    ASSERT_EQ(top.Count(), 3u);
    EXPECT_FALSE(top.At(0)->IsConditional());
    EXPECT_EQ(top.At(0)->KeyCount(), 2u);
    LayoutBranch* mode = top.At(1);
    EXPECT_EQ(mode->variable, GenerateHashFromString("mode"));
    // Key 2 belongs to the nested ifnot branch, so "mode" holds just its own key 0.
    EXPECT_EQ(mode->KeyCount(), 1u);
    ASSERT_EQ(mode->Nested().Count(), 1u);
    EXPECT_EQ(mode->Nested().At(0)->comparison, LayoutComparison_IfNot);
    EXPECT_EQ(mode->Nested().At(0)->Parent(), mode);
    // After the explicit branch closed, side_key opens a new implicit one.
    EXPECT_FLOAT_EQ(top.At(2)->side_time, 0.5f);
    // The "if" became a sibling of the implicit branch, not its child.
    EXPECT_EQ(top.At(0)->Nested().Count(), 0u);
}

// An item with an id inside an animation declares a layout item and an animation item at once;
// group members are layout items too.
TEST_F(LayoutLoaderTest, ItemsInsideAnimationsAndGroups) {
    ASSERT_TRUE(Load(R"(<animation id="intro"><item id="declared"><position value="3,4"/></item>
        <item value="declared"><key value="0"><alpha value="1"/></key></item></animation>
        <group id="g"><item id="m1"/><item id="m2"><text value="hello"/></item><position value="7"/></group>
        <animation><item value="m1"/></animation>)"));
    // declared, g, m1 and m2.
    ASSERT_EQ(layout.ItemCount(), 4u);
    EXPECT_FLOAT_EQ(Item("declared")->declared_values.Position()[1].value, 4);
    ASSERT_NE(AnimItem("declared"), nullptr);
    EXPECT_EQ(AnimItem("declared")->item, Item("declared"));
    Layout_Item* g = Item("g");
    ASSERT_TRUE(g->IsGroup());
    ASSERT_EQ(g->group_items->Count(), 2u);
    EXPECT_STREQ(Item("m2")->text.c_str(), "hello");
    EXPECT_FLOAT_EQ(g->declared_values.Alpha(), 1);  // groups are visible by default
    // After a member's end tag, later properties go back to the group, so 7 lands on the group.
    EXPECT_FLOAT_EQ(g->declared_values.Position()[0].value, 7);  // back to the group after a member
    // The second animation has no id and is named main; with select_main it becomes the next
    // animation.
    EXPECT_EQ(layout.AnimationAt(1)->NameHash(), HashConst("main"));  // unnamed: main
    EXPECT_EQ(layout.NextAnimation(), layout.AnimationAt(1));
}

// Zoom 0.5 moves each side of the 400 x 200 rectangle out by 100 and 50, to 600 x 300 around the
// same centre; an offset of 10,20 shifts it by -10,-20.
TEST_F(LayoutLoaderTest, CoordinateRectangle) {
    struct Case {
        const char* elements;
        float left, top, right, bottom;
    } cases[] = {
        {"<coords value=\"0,0,400,200\"/><coords_zoom value=\"1\"/>", 0, 0, 400, 200},
        {"<coords value=\"0,0,400,200\"/><coords_zoom value=\"0.5\"/>", -100, -50, 500, 250},
        {"<coords value=\"0,0,400,200\"/><coords_offset value=\"10,20\"/>", -10, -20, 390, 180},
        // Empty rectangles are refused: the one before stays.
        {"<coords value=\"5,5,5,100\"/>", 0, 0, 480, 320},
        {"<coords value=\"0,0,400,200\"/><coords_zoom value=\"2\"/>", 0, 0, 400, 200},
        {"<coords value=\"1,2\"/>", 0, 0, 480, 320},
    };
    // Every case loads afresh, so a refused rectangle leaves the default 0,0,480,320.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elements);
        ASSERT_TRUE(Load(c.elements));
        const float* r = layout.Coords();
        EXPECT_FLOAT_EQ(r[0], c.left);
        EXPECT_FLOAT_EQ(r[1], c.top);
        EXPECT_FLOAT_EQ(r[2], c.right);
        EXPECT_FLOAT_EQ(r[3], c.bottom);
    }
}

// The vertex uv is divided by the uv scale, component by component. A zero, missing or empty
// component counts as 1: "4" gives 0.25 and 1, "0,2" gives 1 and 0.5.
TEST_F(LayoutLoaderTest, VerticesAndUvScale) {
    struct Case {
        const char* scale;
        float u, v;
    } cases[] = {{"4,8", 0.25f, 0.125f}, {"0", 1, 1}, {"4", 0.25f, 1}, {"", 1, 1}, {"0,2", 1, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        ASSERT_TRUE(Load(std::string("<item id=\"shape\"><vertex_uv_scale value=\"") + c.scale +
                         "\"/><vertex_uv value=\"1,1\"/><vertex_color value=\"#00ff00ff\"/>"
                         "<vertex_offset value=\"1,1,0\"/><vertex value=\"2,3\"/></item>"));
        Layout_Item* shape = Item("shape");
        ASSERT_EQ(shape->VertexCount(), 1u);
        const Layout_Vertex& vx = shape->Vertices()[0];
        EXPECT_FLOAT_EQ(vx.uv[0].value, c.u);
        EXPECT_FLOAT_EQ(vx.uv[1].value, c.v);
        // The vertex 2,3 plus the offset 1,1 gives 3,4.
        EXPECT_FLOAT_EQ(vx.position[0].value, 3);
        EXPECT_FLOAT_EQ(vx.position[1].value, 4);
        // "#00ff00ff" gives red 0 and green 1.
        EXPECT_FLOAT_EQ(vx.color[0].value, 0);
        EXPECT_FLOAT_EQ(vx.color[1].value, 1);
    }
}

TEST_F(LayoutLoaderTest, NinePatchFrame) {
    ASSERT_TRUE(Load(R"(<item id="frame"><size value="100,50"/><vertex_uv_scale value="64,32"/>
        <stretchable_pic value="8,4,8,4,1,0"/></item>)"));
    Layout_Item* frame = Item("frame");
    // Eight patches of two triangles each, 48 vertices.
    ASSERT_EQ(frame->VertexCount(), 8u * 6u);  // no centre patch
    // The bottom-right patch (the eighth) ends at the frame's far corner.
    const Layout_Vertex& corner = frame->Vertices()[7 * 6 + 5];
    // The expected corner is 108, 54, written as sums of the borders and the size.
    EXPECT_FLOAT_EQ(corner.position[0].value, 8 + 100 + 8 - 8);
    EXPECT_FLOAT_EQ(corner.position[1].value, 4 + 50 + 4 - 4);
    // Divided by the uv scale 64,32, the far corner reaches uv 1,1.
    EXPECT_FLOAT_EQ(corner.uv[0].value, 1);
    EXPECT_FLOAT_EQ(corner.uv[1].value, 1);
    // The second vertex of the first patch sits at the bottom of the top border: 4 texture units
    // over a texture height of 32.
    EXPECT_FLOAT_EQ(frame->Vertices()[1].uv[1].value, 4.0f / 32.0f);
}

// Covers file-level variables, a curve given before the animation, twenty events, and most
// elements a key can hold.
TEST_F(LayoutLoaderTest, KeysEventsAndAssignments) {
    std::string clicks;
    for (int i = 0; i < 20; ++i) clicks += "<on_click id=\"n" + std::to_string(i) + "\" value=\"1\"/>";
    ASSERT_TRUE(Load(R"(<setvar id="title" value="+5"/><setvar id="plain" value="hello"/>
        <interpolation value="sin"/>
        <animation id="main"><item value="x">)" + clicks + R"(
          <click_sound value="tick"/><on_inside id="in" value="1"/>
          <key value="0.5"><setvar id="a" value="$b"/><modvar id="c" value="+1"/><time_offset value="-2"/>
            <time_offset value="-1"/><sound value="boom"/><music value="$song"/><wait_for id="w" value="go"/>
            <change_animation value="other"/><callback value="cb"/><to_front/><smooth_time value="0.2"/>
            <picture value="*pic"/></key>
          <modvar id="outside" value="1"/>
        </item></animation>)"));
    // "+5" applied to a fresh variable gives 5, written with six decimals.
    EXPECT_STREQ(layout.GetVariable("title").c_str(), "5.000000");  // evaluated like any assignment
    EXPECT_STREQ(layout.FindVariable(GenerateHashFromString("plain"))->default_value.c_str(), "hello");
    Layout_AnimationItem* x = AnimItem("x");
    // All twenty on_click events are kept.
    EXPECT_EQ(x->events.Count(), 20u);  // every event of the file is kept
    EXPECT_EQ(x->event_sounds[LayoutEvent_OnClick], GenerateHashFromString("tick"));
    ASSERT_EQ(x->Branches().Count(), 1u);
    LayoutBranch* branch = x->Branches().At(0);
    EXPECT_EQ(branch->events.Count(), 20u);  // copied when the branch was made; on_inside lacked a name
    Layout_Key* key = branch->Key(0);
    EXPECT_EQ(key->curve, kCurveSin);
    // Only the setvar and modvar inside the key; the modvar written after the key's end tag is not
    // among them.
    ASSERT_EQ(key->AssignmentCount(), 2u);
    // A setvar with no operator is stored with "=" in front; the modvar keeps its "+1" as written.
    EXPECT_STREQ(key->Assignment(0)->value.c_str(), "=$b");
    EXPECT_STREQ(key->Assignment(1)->value.c_str(), "+1");
    // Time offsets add up: -2 and -1 give -3.
    EXPECT_FLOAT_EQ(key->time_offset, -3);
    EXPECT_EQ(key->sound, GenerateHashFromString("boom"));
    EXPECT_STREQ(key->music.c_str(), "$song");
    EXPECT_TRUE(key->waits);
    EXPECT_EQ(key->wait_variable, GenerateHashFromString("w"));
    EXPECT_STREQ(key->wait_value.c_str(), "go");
    EXPECT_STREQ(key->animation_switch.c_str(), "other");
    EXPECT_STREQ(key->callback.c_str(), "cb");
    EXPECT_TRUE(key->to_front);
    EXPECT_FLOAT_EQ(key->smooth_time, 0.2f);
    // The leading '*' is dropped.
    EXPECT_STREQ(key->values.picture_override.c_str(), "pic");
}

// Three hundred variables are all kept. allow_return takes effect only for items after it.
TEST_F(LayoutLoaderTest, ManyVariablesAndKeptLineBreaks) {
    std::string vars;
    for (int i = 0; i < 300; ++i) vars += "<setvar id=\"v" + std::to_string(i) + "\" value=\"" + std::to_string(i) + "\"/>";
    ASSERT_TRUE(Load(vars + "<item id=\"a\"><text value=\"one\ntwo\"/></item><allow_return value=\"1\"/>"
                            "<item id=\"b\"><text value=\"one\ntwo\"/></item>"));
    EXPECT_EQ(layout.VariableCount(), 300u);
    EXPECT_STREQ(layout.GetVariable("v299").c_str(), "299");
    // Before allow_return, the line break in the text became a space.
    EXPECT_STREQ(Item("a")->text.c_str(), "one two");
    EXPECT_STREQ(Item("b")->text.c_str(), "one\ntwo");
}

// A section whose os value does not match is skipped whole, animations included; the expectations
// assume a desktop build.
TEST_F(LayoutLoaderTest, ConditionalSectionsSkipElements) {
    ASSERT_TRUE(Load(R"(<item id="a"/><os value="!desktop"><item id="b"/><animation id="hidden"/></os>
        <os value="desktop"><item id="c"/></os>)"));
    EXPECT_NE(Item("a"), nullptr);
    EXPECT_EQ(Item("b"), nullptr);
    EXPECT_NE(Item("c"), nullptr);
    EXPECT_EQ(layout.AnimationCount(), 0u);
}

// Loads a file that sets coords, speed, input mode, an item, an animation and a variable, then
// updates it. A second load without select_main must undo all of it.
TEST_F(LayoutLoaderTest, LoadingIntoAUsedLayoutStartsAfresh) {
    ASSERT_TRUE(Load(R"(<coords value="0,0,100,100"/><overscan/><anim_speed value="2"/><instant_input/>
        <item id="old"/><animation id="main"><item value="old"/></animation><setvar id="v" value="1"/>)"));
    // The update compiles the layout and moves time on, so the reset to 0 below can be seen.
    layout.Update(0.5f, nullptr);
    ASSERT_TRUE(layout.IsCompiled());
    ASSERT_TRUE(Load(R"(<item id="new"/><animation id="other"><item value="new"/></animation>)", false));
    EXPECT_EQ(layout.ItemCount(), 1u);
    EXPECT_EQ(Item("old"), nullptr);
    EXPECT_EQ(layout.AnimationCount(), 1u);
    EXPECT_EQ(layout.VariableCount(), 0u);
    // main was not selected and nothing has updated since, so no animation is current.
    EXPECT_EQ(layout.CurrentAnimation(), nullptr);
    EXPECT_FLOAT_EQ(layout.Coords()[2], 480);
    EXPECT_FALSE(layout.GetFill());
    EXPECT_FLOAT_EQ(layout.GetTime(), 0);
    EXPECT_TRUE(layout.IsCompiled());  // compiled again for the new file
    EXPECT_EQ(AnimItem("new")->item, Item("new"));
}

// Truncated, unbalanced, misplaced and out-of-range inputs are loaded one after another into the
// same layout. Each is then updated three times.
TEST_F(LayoutLoaderTest, BrokenAndHostileFiles) {
    std::string nested;
    for (int i = 0; i < 3000; ++i) nested += "<if id=\"v\" value=\"1\">";
    const char* texts[] = {
        "",
        "not xml at all",
        "<layout_file><item id=\"a\"><position value=\"1,2\"",  // cut off
        "<layout_file></item></key></if></group></animation><key value=\"1\"/><on_click id=\"x\"/></layout_file>",
        "<layout_file><animation><item value=\"a\"><if id=\"v\"></if></if></if><key value=\"1\"/></item></animation>",
        // A declaration closed inside a key leaves no property target.
        ("<layout_file><animation><item value=\"a\"><key value=\"0\"><item id=\"d\"/><master_alpha value=\"1\"/>"
         "<alpha value=\"1\"/></key></item></animation>"),
        "<layout_file><item id=\"a\"><stretchable_pic value=\"1e30,1e30,-5,0,0,1\"/><vertex_uv_scale value=\"1e-40\"/></item>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TString copy(text);
        // The result is ignored: the test asks only that loading and updating return.
        LayoutFromXML::LoadFromString(&layout, copy, true);
        for (int i = 0; i < 3; ++i) layout.Update(0.1f, nullptr);
    }
    // Branches nested deeper than any real file are dropped, not followed
    // until the stack runs out.
    ASSERT_TRUE(Load("<animation><item value=\"a\">" + nested + "<key value=\"1\"/></item></animation>"));
    for (int i = 0; i < 3; ++i) layout.Update(0.1f, nullptr);
    // After 0.3 s of updates the animation still counts as running.
    EXPECT_FALSE(layout.IsAnimationFinished());

    // A failed load from a path empties the layout even though it held the nested file before.
    EXPECT_FALSE(LayoutFromXML::Load(&layout, "/nonexistent/layout.xml", true));
    EXPECT_EQ(layout.ItemCount(), 0u);
    EXPECT_TRUE(layout.IsEmpty());
    EXPECT_FALSE(LayoutFromXML::Load(&layout, nullptr, true));
}

// Heap bytes in use, from whichever allocator the build runs on.
size_t HeapInUse() {
#ifdef LAYOUT_TEST_ASAN
    // The sanitizer's count of bytes currently allocated.
    return __sanitizer_get_current_allocated_bytes();
#else
    // glibc's figures: uordblks is bytes in use in the arena and hblkhd bytes in mmapped blocks;
    // together they are the heap in use.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Adds up the animation items of every animation.
uint32_t AnimationItemCount(const Layout& layout) {
    uint32_t n = 0;
    for (uint32_t a = 0; a < layout.AnimationCount(); ++a) n += layout.AnimationAt(a)->ItemCount();
    return n;
}

// The fuzz targets' inputs in the source tree (the test runner names it).
std::string CorpusFile(const char* name) {
    // Falls back to the current directory when the variable is unset.
    const char* tree = getenv("PIPWHIRL_SOURCE_DIR");
    return std::string(tree ? tree : ".") + "/fuzz/corpus/layout/" + name;
}

// Runaway macros found by fuzzing: a few hundred bytes made 100,000
// animation items and hundreds of megabytes. A file of a few hundred bytes
// now makes no more than the smallest budget holds, and the layout keeps
// about that much heap.
TEST(LayoutBudget, RunawayMacrosStayWithinTheSmallestBudget) {
    // For each corpus file, the heap is measured before and after the load while the layout is
    // alive. The item count must fit the smallest budget and the heap kept must stay within twice
    // it.
    for (const char* name : {"runaway-animation-items.xml", "many-stretchable-pics.xml"}) {
        SCOPED_TRACE(name);
        const size_t before = HeapInUse();
        Layout layout(nullptr, nullptr, nullptr);
        ASSERT_TRUE(LayoutFromXML::Load(&layout, CorpusFile(name).c_str(), true));
        const size_t kept = HeapInUse() - before;
        EXPECT_LE(AnimationItemCount(layout), kLayoutMinObjectBytes / sizeof(Layout_AnimationItem));
        EXPECT_LE(kept, 2 * kLayoutMinObjectBytes);
        // The cut-down layout must still update.
        for (int i = 0; i < 3; ++i) layout.Update(0.1f, nullptr);
    }
}

// The budget grows with the file: animation items written out one by one
// all load, while the same count from a few bytes of macros is cut at the
// smallest budget.
TEST(LayoutBudget, WrittenOutFilesLoadWhole) {
    // Three times as many items as the smallest budget holds, so a long file passes only if its
    // budget grows with its size.
    const uint32_t wanted = uint32_t(3 * kLayoutMinObjectBytes / sizeof(Layout_AnimationItem));
    const std::string item =
        "<item value=\"x\"><key value=\"0\"><position value=\"10,20,0\"/><scale value=\"1.5\"/>"
        "<alpha value=\"1\"/></key><key value=\"1.5\"><position value=\"110,220,0\"/><scale value=\"1\"/>"
        "<alpha value=\"0\"/></key><tutorial_id value=\"none\"/></item>\n";
    std::string written = "<layout_file><item id=\"x\"/><animation id=\"main\">";
    for (uint32_t i = 0; i < wanted; ++i) written += item;
    written += "</animation></layout_file>";
    std::string macros = "#define I " + item + "#enddef\n#define J IIII#enddef\n#define K JJJJ#enddef\n"
                         "<layout_file><item id=\"x\"/><animation id=\"main\">";
    for (uint32_t i = 0; i < wanted / 16 + 1; ++i) macros += "K";
    macros += "</animation></layout_file>";
    Layout layout(nullptr, nullptr, nullptr);
    TString text(written.c_str());
    ASSERT_TRUE(LayoutFromXML::LoadFromString(&layout, text, true));
    EXPECT_EQ(AnimationItemCount(layout), wanted);
    // Reloading into the same layout starts afresh.
    text = macros.c_str();
    ASSERT_TRUE(LayoutFromXML::LoadFromString(&layout, text, true));
    // The macro text is short, so its budget stays near the smallest, a third of wanted: fewer
    // than half load, but not none.
    EXPECT_LT(AnimationItemCount(layout), wanted / 2);
    EXPECT_GT(AnimationItemCount(layout), 0u);
}

// A file that cannot be read leaves an empty layout and says why, once,
// with its path; the next load of the same file stays quiet.
TEST_F(LayoutLoaderTest, FailedFilesSayWhyOnce) {
    // Three ways a path fails: it does not exist, it is empty, or it is a directory.
    TempDir dir;
    dir.Write("empty.xml", "");
    mkdir((dir / "folder.xml").c_str(), 0700);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"missing.xml", "No such file or directory"},
        {"empty.xml", "the file is empty"},
        {"folder.xml", "it is a directory, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        // The layout holds an item first, so the failed load can be seen to empty it.
        ASSERT_TRUE(Load(R"(<item id="old"/>)"));
        LayoutFromXML loader;
        // A loader instance keeps the reason, which error() returns.
        EXPECT_FALSE(loader.Load(layout, path.c_str(), true));
        EXPECT_STREQ(loader.error(), c.reason);
        EXPECT_EQ(layout.ItemCount(), 0u);
        // Two static loads of the same path should print exactly one line on stderr; the second
        // stays quiet.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(LayoutFromXML::Load(&layout, path.c_str(), true));
        EXPECT_FALSE(LayoutFromXML::Load(&layout, path.c_str(), true));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(program_invocation_short_name) +
                                                              ": cannot load the layout '" + path + "': " + c.reason +
                                                              "\n");
    }
    // Forgets the paths already reported, so the once-only message starts over.
    KW::ForgetLoadFailures();
}

}  // namespace
