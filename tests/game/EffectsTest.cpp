// SPDX-License-Identifier: GPL-3.0-or-later
// Debris pools, floating texts and the parallax backdrop.
#include <gtest/gtest.h>

#include <string>

#include "game/Debris.h"
#include "game/ParallaxBackground.h"
#include "render/FloatingTexts.h"

using namespace Pipwhirl;

TEST(Debris, PoolsAreRingsThatComeRoundAfterTheirSize) {
    DebrisPools pools;
    KW::RandomMT random(1);
    const uint8_t colour[4] = {10, 20, 30, 255};
    auto chunk = [&] { return pools.Chunk(random, {1.0f, 2.0f, 3.0f}, colour, 0.5f, 1.0f, 2.0f, 20.0f); };
    TerrainDebris* first = chunk();
    EXPECT_EQ(first->half_size, 0.5f);
    EXPECT_EQ(first->colour[1], 20);
    for (uint32_t i = 1; i < TerrainDebris::kPoolSize; ++i) delete chunk();
    TerrainDebris* again = chunk();
    EXPECT_EQ(again, first);
    delete again;

    BirdDieVoxel* a = pools.BirdFragment(random, {3.0f, 5.0f, 0.0f}, colour);
    BirdDieVoxel* b = pools.BirdFragment(random, {4.0f, 5.0f, 0.0f}, colour);
    EXPECT_EQ(b, a + 1) << "consecutive slots of one pool";
    delete a;
    delete b;
}

TEST(Debris, MotionFollowsSpinAndAge) {
    KW::DynamicVoxel::anim_factor = 0.5f;
    TerrainDebris m;
    m.spin = 100.0f;
    m.vertical_speed = 40.0f;
    m.depth_speed = 20.0f;
    m.Update();
    EXPECT_FLOAT_EQ(m.angle, 50.0f);
    EXPECT_FLOAT_EQ(m.position.y, 20.0f);
    EXPECT_FLOAT_EQ(m.position.z, 10.0f);
    EXPECT_FLOAT_EQ(m.vertical_speed, 30.0f) << "it falls as it spins";

    BirdDieVoxel d;
    d.velocity = {10.0f, 0.0f, 0.0f};
    d.age = 0.0f;
    d.Update();
    EXPECT_FLOAT_EQ(d.position.x, 0.0f) << "a new fragment has not aged yet";
    d.Update();
    EXPECT_FLOAT_EQ(d.position.x, 2.5f);
    EXPECT_FLOAT_EQ(d.age, 1.0f);
}

TEST(FloatingTexts, FullSetDropsTheOldestAndLongTextsAreCut) {
    KW::FloatingTexts texts(nullptr, "font", 16);
    EXPECT_FALSE(texts.HasFont());
    for (int i = 0; i < 17; ++i) texts.Spawn(std::to_string(i).c_str(), {0, 0, 0});
    ASSERT_EQ(texts.Count(), 16u);
    EXPECT_STREQ(texts.At(0).text, "1");
    EXPECT_STREQ(texts.At(15).text, "16");
    const std::string forty(40, 'x');
    EXPECT_EQ(texts.Spawn(forty.c_str(), {0, 0, 0})->length, 32u);
    EXPECT_STREQ(texts.Spawn(nullptr, {0, 0, 0})->text, "");
    texts.Render();  // no font: nothing to draw, nothing to crash
    EXPECT_EQ(KW::FloatingTexts(nullptr, nullptr, 0).Capacity(), KW::FloatingTexts::kDefaultCapacity);
}

TEST(FloatingTexts, TemplateTextIsOpaqueForHalfASecondThenFadesOut) {
    KW::FloatingTexts texts(nullptr, nullptr, 4);
    texts.Spawn("7", {0, 0, 0});
    const float dt = 0.05f;
    int frames = 0;
    while (texts.Count() == 1 && frames < 100) {
        texts.Update(dt);
        ++frames;
        const float t = frames * dt;
        if (texts.Count() == 0) break;
        const float alpha = texts.At(0).colour[3];
        if (t < 0.5f - 1e-4f) {
            EXPECT_GE(alpha, 1.0f) << "at " << t;
        } else if (t > 0.5f + 1e-4f) {
            EXPECT_LT(alpha, 1.0f) << "at " << t;
        }
    }
    EXPECT_NEAR(frames * dt, 0.75f, dt + 1e-4f);
    EXPECT_FLOAT_EQ(KW::FloatingText::anim_factor, dt);
}

TEST(ParallaxBackground, OffsetsWrapAboveOneAndNegativeLiftIsIgnored) {
    ParallaxBackground bg(nullptr, true);
    EXPECT_FALSE(bg.HasBandTexture());
    struct Case {
        float start, amount, band0;
    } cases[] = {{1.2f, 0.0f, 0.2f}, {1.0f, 0.0f, 1.0f}, {0.5f, 0.75f, 0.25f}};
    for (const Case& c : cases) {
        bg.SetOffset(0, c.start);
        bg.Update(c.amount);
        EXPECT_NEAR(bg.Offset(0), c.band0, 1e-6) << c.start << " + " << c.amount;
    }
    bg.Reset();
    bg.Update(0.4f);
    EXPECT_NEAR(bg.Offset(2), 0.2f, 1e-6) << "the third band drifts at half speed";
    EXPECT_NEAR(bg.BandU(0), 0.1f + 0.4f, 1e-6);
}
