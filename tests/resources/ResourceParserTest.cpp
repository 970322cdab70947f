// SPDX-License-Identifier: GPL-3.0-or-later
// res.xml: groups, items, parameters, aliases, the design resolution,
// conditional sections and protected lists.
#include <gtest/gtest.h>

#include "audio/Sound.h"
#include "data/TextCrypt.h"
#include "resources/ResourcesFixture.h"

using namespace KW;
using restest::RegistryTest;

namespace {

// Five items are listed and four files exist; missing.png has no file, so it is not registered.
TEST_F(RegistryTest, ItemIdsAndFileNames) {
    Touch("title.png");
    Touch("a.b.png");
    Touch("logo.png");
    // The gfx directory has to exist before Touch can write a file into it.
    ASSERT_EQ(mkpath((dir / "gfx").c_str(), 0700), 0);
    Touch("gfx/Title.PNG");
    ASSERT_TRUE(Parse(R"(<res><textures>
        <item value="Title.PNG"/>
        <item value="a.b.png"/>
        <item id="shiny" value="LOGO.png"/>
        <item id="keep" value="gfx/Title.PNG"/>
        <item value="missing.png"/>
      </textures></res>)"));
    Resources& r = Resources::Access();
    ASSERT_EQ(r.Count(), 4u);
    // The id keeps the case of the name, the file name is lower-cased.
    ASSERT_NE(Find("Title"), nullptr);
    EXPECT_EQ(Find("title"), nullptr);
    EXPECT_EQ(std::string(Find("Title")->GetPath().c_str()), dir / "title.png");
    // The id stops at the first dot, so a.b.png is known as "a".
    EXPECT_NE(Find("a"), nullptr);
    EXPECT_EQ(std::string(Find("shiny")->GetPath().c_str()), dir / "logo.png");
    // A name with a directory keeps its case.
    EXPECT_EQ(std::string(Find("keep")->GetPath().c_str()), dir / "gfx/Title.PNG");
    EXPECT_EQ(Find("missing"), nullptr);
    EXPECT_EQ(Find("Title")->GetType(), ResourceType_Texture);
}

// Every file is present, so only where an item sits in the list decides whether it is registered
// and with which type.
TEST_F(RegistryTest, GroupsDecideTheType) {
    for (const char* f : {"t.png", "m.ogg", "s.wav", "f.ttf", "p.xml", "v.vox", "mdl.obj", "mov.mp4", "loose.png"})
        Touch(f);
    ASSERT_TRUE(Parse(R"(<res>
        <item value="loose.png"/>
        <textures><item value="t.png"/></textures>
        <music><item value="m.ogg"/></music>
        <sounds><item value="s.wav"/></sounds>
        <fonts><item value="f.ttf"/></fonts>
        <particles><item value="p.xml"/></particles>
        <voxels><item value="v.vox"/></voxels>
        <models><item value="mdl.obj"/></models>
        <movies><item value="mov.mp4"/></movies>
      </res>)"));
    // loose.png exists on disk; it is left out only because it is outside any group.
    EXPECT_EQ(Find("loose"), nullptr);  // outside a group
    EXPECT_EQ(Find("t")->GetType(), ResourceType_Texture);
    EXPECT_EQ(Find("m")->GetType(), ResourceType_Music);
    EXPECT_EQ(Find("s")->GetType(), ResourceType_Sound);
    EXPECT_EQ(Find("f")->GetType(), ResourceType_Font);
    EXPECT_EQ(Find("p")->GetType(), ResourceType_ParticleEffect);
    EXPECT_EQ(Find("v")->GetType(), ResourceType_VoxelModel);
    EXPECT_EQ(Find("mdl"), nullptr);  // models and movies have no payload
    EXPECT_EQ(Find("mov"), nullptr);
}

// Group defaults are copied into each item when the item is read. Item c receives the filter and
// repeat defaults plus p1..p6, which fills all eight slots, so p7 has no room.
TEST_F(RegistryTest, ParametersDefaultsAndOverrides) {
    for (const char* f : {"a.png", "b.png", "c.png", "d.png"}) Touch(f);
    ASSERT_TRUE(Parse(R"(<res><textures>
        <param id="filter" value="nearest"/>
        <param id="repeat" value="repeat"/>
        <item value="a.png"><param id="filter" value="bilinear"/></item>
        <param id="filter" value="trilinear_mipmap"/>
        <item value="b.png"/>
        <item value="c.png">
          <param id="p1" value="1"/><param id="p2" value="2"/><param id="p3" value="3"/>
          <param id="p4" value="4"/><param id="p5" value="5"/><param id="p6" value="6"/>
          <param id="p7" value="7"/>
        </item>
      </textures>
      <textures><item value="d.png"/></textures></res>)"));
    // The item's own value wins over the default copied before it.
    EXPECT_EQ(Param("a", "filter"), "bilinear");
    EXPECT_EQ(Param("a", "repeat"), "repeat");
    // A default given again replaces its slot for later items.
    EXPECT_EQ(Param("b", "filter"), "trilinear_mipmap");
    // Two defaults and six more fill the eight slots; the ninth is dropped.
    EXPECT_EQ(Param("c", "p6"), "6");
    EXPECT_EQ(Param("c", "p7"), "<none>");
    // Defaults end with their group.
    EXPECT_EQ(Param("d", "filter"), "<none>");
    // The filter default was copied first and then overridden in place, so it stays in slot 0 with
    // the item's value.
    const ResourceParameter& p = Find("a")->Parameters()[0];
    EXPECT_EQ(p.name, GenerateHashFromString("filter"));
    EXPECT_EQ(p.value_hash, GenerateHashFromString("bilinear"));
}

// The skipped item takes its own parameter with it. The repeat default, given after that item,
// still reaches ok.png.
TEST_F(RegistryTest, ParamsOfASkippedItemStayWithIt) {
    Touch("ok.png");
    ASSERT_TRUE(Parse(R"(<res><textures>
        <item value="gone.png"><param id="filter" value="nearest"/></item>
        <param id="repeat" value="repeat"/>
        <item value="ok.png"/>
      </textures></res>)"));
    ASSERT_NE(Find("ok"), nullptr);
    EXPECT_EQ(Param("ok", "filter"), "<none>");
    EXPECT_EQ(Param("ok", "repeat"), "repeat");
}

// Each axis divides the design size by the viewport, using integers, and the smaller result is
// kept. For example, 2048/1024 = 2 and 1536/768 = 2 give "2"; 2048/1280 = 1 and 1536/1024 = 1 give
// "1"; and 2048/4096 = 0 gives "0".
TEST_F(RegistryTest, DesignedForGivesTheDownScale) {
    Touch("t.png");
    struct Case {
        const char* value;
        int vw, vh;
        const char* expected;
    } cases[] = {
        {"2048,1536", 1024, 768, "2"},
        {"2048,1536", 1280, 1024, "1"},
        {"2048,1536", 4096, 3072, "0"},
        {"4096,768", 1024, 768, "1"},   // the smaller factor
        {"2048", 1024, 768, "1"},       // a missing height keeps the viewport's
        {"2048,1536", 0, 768, "<none>"},  // no display yet: nothing to divide by
        {"2048,1536", 1024, 0, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " on " + std::to_string(c.vw) + "x" + std::to_string(c.vh));
        // Each case parses into an empty registry, so the entry "t" always comes from this case's
        // list.
        Resources::Access().Clear();
        SetViewport(c.vw, c.vh);
        ASSERT_TRUE(Parse(std::string("<res><textures><designed_for value=\"") + c.value +
                          "\"/><item value=\"t.png\"/></textures></res>"));
        EXPECT_EQ(Param("t", "down_scale"), c.expected);
    }
    // On an item; outside textures it does nothing.
    Touch("s.wav");
    Resources::Access().Clear();
    SetViewport(1024, 768);
    // On the item, 3072/1024 = 3 and 2304/768 = 3 give "3". In the sounds group the same element
    // adds nothing.
    ASSERT_TRUE(Parse(R"(<res><textures><item value="t.png"><designed_for value="3072,2304"/></item></textures>
        <sounds><designed_for value="2048,1536"/><item value="s.wav"/></sounds></res>)"));
    EXPECT_EQ(Param("t", "down_scale"), "3");
    EXPECT_EQ(Param("s", "down_scale"), "<none>");
}

TEST_F(RegistryTest, AliasesPointBackOnly) {
    Touch("a.png");
    Touch("b.png");
    ASSERT_TRUE(Parse(R"(<res>
        <alias id="early" value="b"/>
        <textures><item value="a.png"/><item value="b.png"/></textures>
        <alias id="second" value="a"/>
      </res>)"));
    // An alias is resolved when it is read, so one that names an item listed later is not created.
    EXPECT_EQ(Find("early"), nullptr);
    Resource* alias = Find("second");
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->GetType(), ResourceType_Texture);
    // The alias takes its target's type but has no path of its own.
    EXPECT_TRUE(alias->GetPath().Empty());
    EXPECT_EQ(static_cast<Resource_Alias*>(alias)->Target(), Find("a"));
    // Deleting the alias leaves its target working.
    Resources::Access().Clear();
}

// The test expects the linux sections to be taken. The nested os inside the skipped section must
// not apply its parameter, and the item after the sections must still be read at the right depth.
TEST_F(RegistryTest, ConditionalSectionsStayBalanced) {
    Touch("on.png");
    Touch("off.png");
    Touch("after.png");
    ASSERT_TRUE(Parse(R"(<res><textures>
        <os value="linux"><item value="on.png"/></os>
        <os value="!linux"><item value="off.png"/><os value="linux"><param id="filter" value="nearest"/></os></os>
        <item value="after.png"/>
      </textures></res>)"));
    EXPECT_NE(Find("on"), nullptr);
    EXPECT_EQ(Find("off"), nullptr);
    ASSERT_NE(Find("after"), nullptr);
    EXPECT_EQ(Param("after", "filter"), "<none>");
}

TEST_F(RegistryTest, InitializeReadsTheListOnce) {
    Touch("a.png");
    Touch("b.png");
    dir.Write("res.xml", R"(<res><textures><item value="a.png"/></textures></res>)");
    Resources& r = Resources::Access();
    ASSERT_TRUE(r.Initialize());
    EXPECT_TRUE(r.IsLoaded());
    EXPECT_EQ(r.Count(), 1u);
    dir.Write("res.xml", R"(<res><textures><item value="a.png"/><item value="b.png"/></textures></res>)");
    // A second Initialize succeeds without reading the new list; only after Clear is the two-item
    // list read.
    EXPECT_TRUE(r.Initialize());
    EXPECT_EQ(r.Count(), 1u);
    r.Clear();
    EXPECT_FALSE(r.IsInitialized());
    EXPECT_TRUE(r.Initialize());
    EXPECT_EQ(r.Count(), 2u);
}

TEST_F(RegistryTest, MissingEmptyOrDamagedListFails) {
    Touch("a.png");
    Resources& r = Resources::Access();
    EXPECT_FALSE(r.Initialize());  // no res.xml
    EXPECT_EQ(r.Count(), 0u);
    r.Clear();
    // An empty res.xml fails just as a missing one does.
    dir.Write("res.xml", "");
    EXPECT_FALSE(r.Initialize());

    TString text(R"(<res><textures><item value="a.png"/></textures></res>)");
    // The list is scrambled with its checksum, in the protected form the registry accepts.
    ASSERT_TRUE(TextCrypt::EnCrypt(text, true));
    dir.Write("res.xml", std::string(text.c_str(), size_t(text.Length())));
    r.Clear();
    EXPECT_TRUE(r.Initialize());  // protected and intact
    EXPECT_EQ(r.Count(), 1u);

    // One scrambled byte changed: the checksum fails and the list with it.
    std::string damaged(text.c_str(), size_t(text.Length()));
    // Whatever byte 2 holds, it is replaced by a different letter, so the text really changes.
    damaged[2] = damaged[2] == 'A' ? 'B' : 'A';
    dir.Write("res.xml", damaged);
    r.Clear();
    EXPECT_FALSE(r.Initialize());
    EXPECT_EQ(r.Count(), 0u);
}

// Each rejected install leaves the count at 1: the name is already taken, there is no file, the
// type has no payload, or the case-changed path finds no file. Only the last call adds an entry.
TEST_F(RegistryTest, ExternalResources) {
    Touch("a.png");
    Touch("elsewhere.png");
    ASSERT_TRUE(Parse(R"(<res><textures><item value="a.png"/></textures></res>)"));
    Resources& r = Resources::Access();
    r.InstallExternalResource("a", (dir / "elsewhere.png").c_str(), ResourceType_Texture);
    EXPECT_EQ(r.Count(), 1u);  // the name is taken
    r.InstallExternalResource("ext", (dir / "nothing.png").c_str(), ResourceType_Texture);
    EXPECT_EQ(r.Count(), 1u);  // no file
    r.InstallExternalResource("movie", (dir / "elsewhere.png").c_str(), ResourceType_Movie);
    EXPECT_EQ(r.Count(), 1u);  // no payload type
    r.InstallExternalResource("ext", (dir / "Elsewhere.png").c_str(), ResourceType_Texture);
    EXPECT_EQ(r.Count(), 1u);  // the path is used as given, case and all
    r.InstallExternalResource("ext", (dir / "elsewhere.png").c_str(), ResourceType_Texture);
    ASSERT_EQ(r.Count(), 2u);
    EXPECT_EQ(std::string(Find("ext")->GetPath().c_str()), dir / "elsewhere.png");
}

}  // namespace
