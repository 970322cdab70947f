// SPDX-License-Identifier: GPL-3.0-or-later
// Texture payloads through the registry with a real GL context: res.xml
// parameters reach the texture, sleep drops the GL texture, wake-up builds
// it again from the file, purge forgets it.
#include <gtest/gtest.h>

#include <SDL_opengl.h>

#include "render/GLTestWindow.h"
#include "render/ImageFixtures.h"
#include "render/Texture.h"
#include "resources/ResourcesFixture.h"

using namespace KW;

namespace {

class TexturePayload : public kwtest::GLTestWindow {
protected:
    restest::ScratchRegistry registry;

    static std::vector<unsigned char> Solid(unsigned w, unsigned h, unsigned char r, unsigned char a) {
        std::vector<unsigned char> p;
        for (unsigned i = 0; i < w * h; ++i) p.insert(p.end(), {r, 0, 0, a});
        return p;
    }

    static unsigned Id(const char* name) { return GenerateHashFromString(name); }
};

TEST_F(TexturePayload, ParametersLoadSleepWakeAndPurge) {
    RAL::supports_non_pot_textures = 1;
    registry.dir.Write("half.png", fixtures::MakeRGBAPNG(2, 2, Solid(2, 2, 200, 128)));
    ASSERT_TRUE(registry.Parse(R"(<res><textures>
        <param id="filter" value="nearest"/>
        <item value="half.png"><param id="premultiply" value="true"/></item>
      </textures></res>)"));
    Resources& r = Resources::Access();
    Texture2D* t = r.Acquire<Texture2D>(Id("half"));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsCreated());
    EXPECT_EQ(t->GetFilter(), RAL::Filter_Nearest);
    EXPECT_TRUE(t->IsPremultiplied());
    EXPECT_EQ(t->GetId(), Id("half"));
    uint32_t first = t->GetHandle();

    r.Sleep();
    EXPECT_FALSE(t->IsCreated());
    EXPECT_FALSE(glIsTexture(first));
    ASSERT_TRUE(r.WakeUp());
    ASSERT_TRUE(t->IsCreated());
    // Re-created from the file with the same settings: premultiplied again
    // from the stored bytes, not twice.
    std::vector<unsigned char> px(2 * 2 * 4);
    glBindTexture(GL_TEXTURE_2D, t->GetHandle());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, RAL::current_texture_id);
    EXPECT_EQ(px[0], (200 * 129) >> 8);
    EXPECT_EQ(px[3], 128);

    // LoadPayload of a loaded entry only wakes it.
    Resource* entry = r.Find(Id("half"));
    EXPECT_TRUE(r.Load(entry));
    EXPECT_EQ(entry->GetPayload(), t);

    t->Release();
    r.PurgeUnused();
    EXPECT_EQ(entry->GetPayload(), nullptr);
    t = r.Acquire<Texture2D>(Id("half"));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsCreated());
    t->Release();
}

TEST_F(TexturePayload, DesignResolutionShrinksTheUpload) {
    RAL::supports_non_pot_textures = 1;
    registry.dir.Write("big.png", fixtures::MakeRGBAPNG(256, 256, Solid(256, 256, 9, 255)));
    registry.dir.Write("small.png", fixtures::MakeRGBAPNG(100, 100, Solid(100, 100, 9, 255)));
    registry.SetViewport(1024, 768);  // the list is read for this display
    ASSERT_TRUE(registry.Parse(R"(<res><textures><designed_for value="2048,1536"/>
        <item value="big.png"/><item value="small.png"/></textures></res>)"));
    Texture2D* big = Resources::Access().Acquire<Texture2D>(Id("big"));
    Texture2D* small = Resources::Access().Acquire<Texture2D>(Id("small"));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(big->GetDownScale(), 2u);
    EXPECT_EQ(big->GetStoredWidth(), 128u);
    EXPECT_EQ(big->GetWidth(), 256u);  // the image size stays what was decoded
    EXPECT_EQ(small->GetStoredWidth(), 100u);
    big->Release();
    small->Release();
}

TEST_F(TexturePayload, UndecodableImageNeverLoads) {
    registry.dir.Write("junk.png", "not an image at all");
    ASSERT_TRUE(registry.Parse(R"(<res><textures><item value="junk.png"/></textures></res>)"));
    Resources& r = Resources::Access();
    EXPECT_EQ(r.Acquire<Texture2D>(Id("junk")), nullptr);
    EXPECT_EQ(r.Acquire<Texture2D>(Id("junk")), nullptr);
    EXPECT_EQ(r.Find(Id("junk"))->GetPayload(), nullptr);
}

}  // namespace
