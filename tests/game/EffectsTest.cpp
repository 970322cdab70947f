// SPDX-License-Identifier: GPL-3.0-or-later
// Debris pools, floating texts and the parallax backdrop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Seen through a perspective whose clip x is x / -z: texts cut by the left
// or right edge or the top move in by the margin (each at its own depth), a
// text covering an older one rises above it (or, at the top, goes below
// it), others stay, and a second pass moves nothing.
TEST(FloatingTexts, ArrangeKeepsTextsInsideTheViewAndApart) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -1, 0};
    const float margin = 0.02f;
    KW::FloatingTexts texts(nullptr, nullptr, 10);
    auto spawn = [&](float x, float y, float z, float width) {
        KW::FloatingText* t = texts.Spawn("Checkpoint!", {x, y, z});
        t->width = width;
    };
    spawn(-130, -50, -100, 60);  // 0: past the left edge
    spawn(80, -50, -100, 60);    // 1: past the right edge
    spawn(-250, 40, -200, 40);   // 2: past the left edge, twice as far
    spawn(-10, 0, -100, 40);     // 3: in the middle
    spawn(-10, 0, -100, 40);     // 4: right on 3
    spawn(-15, 5, -100, 40);     // 5: on 3 and, once lifted, on 4
    spawn(-10, -30, -100, 20);   // 6: clear of all
    spawn(60, 95, -100, 30);     // 7: past the top
    spawn(55, 90, -100, 30);     // 8: on 7, which is at the top
    texts.Arrange(identity, perspective, margin, 1.0f - margin);
    struct Want {
        unsigned index;
        float x, y;
    } wants[] = {
        {0, -98, -50}, {1, 38, -50}, {2, -196, 40}, {3, -10, 0}, {6, -10, -30}, {7, 60, 80}, {8, 55, 61},
    };
    for (const Want& w : wants) {
        EXPECT_NEAR(texts.At(w.index).position.x, w.x, 1e-3f) << w.index;
        EXPECT_NEAR(texts.At(w.index).position.y, w.y, 1e-3f) << w.index;
    }
    // A line at scale 1 is 18 units high without a font; a gap of 0.01 clip
    // units is one world unit at this depth.
    EXPECT_NEAR(texts.At(4).position.y, 19.0f, 1e-3f);
    EXPECT_NEAR(texts.At(5).position.y, 38.0f, 1e-3f);
    EXPECT_FLOAT_EQ(texts.At(4).position.x, -10.0f);

    std::vector<KW::Vector3D<float>> before;
    for (unsigned i = 0; i < texts.Count(); ++i) before.push_back(texts.At(i).position);
    texts.Update(0.1f);  // all rise alike
    texts.Arrange(identity, perspective, margin, 1.0f - margin);
    for (unsigned i = 0; i < texts.Count(); ++i) {
        EXPECT_NEAR(texts.At(i).position.x, before[i].x, 1e-3f) << i;
        EXPECT_NEAR(texts.At(i).position.y, before[i].y + 0.1f * texts.velocity.y, 1e-3f) << i;
    }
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
