// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "data/Settings.h"
#include "foundation/Closure.h"
#include "game/GameRecords.h"
#include "game/PlayerData.h"
#include "online/Leaderboards.h"

using Pipwhirl::PlayerData;

namespace {

// Each test gets a fresh Settings store, GameRecords over it with no leaderboards, and a
// PlayerData over those records. SetUp starts a game, so every test begins from NewGame's state
// with one game already counted.
struct Fixture : ::testing::Test {
    KW::Settings settings;
    // Members are built in declaration order, so settings exists before records takes its address,
    // and records exists before player takes its address.
    Pipwhirl::GameRecords records{&settings, nullptr};
    PlayerData player{&records};
    void SetUp() override { player.NewGame(); }
};

using PlayerDataRules = Fixture;

// Without the chain flag the bonus is chain / 8, so chain 15 with 1 point gives 2. With the flag
// the whole chain is added, so 1 + 7 gives 8. The score stops at 199999999, so 199999990 + 20
// (which would be 200000010) is held there.
TEST_F(PlayerDataRules, ScoreAddsTheChainBonusAndIsCapped) {
    struct Case {
        uint32_t chain, start, points;
        bool withChain;
        uint32_t expected;
    } cases[] = {
        {15, 0, 1, false, 2},   // chain / 8 = 1
        {7, 0, 1, false, 1},    // chain / 8 = 0
        {7, 0, 1, true, 8},     // the centre voxel of a coin: 1 + chain
        {0, 199999990, 20, false, 199999999},
        {3, 199999999, 4000000000u, true, 199999999},  // no wrap on huge sums
    };
    // All cases share one player, so chain and score are set directly and leftovers from the
    // previous case do not matter.
    for (const Case& c : cases) {
        player.coin_chain = c.chain;
        player.score = c.start;
        player.AddScore(c.points, c.withChain);
        EXPECT_EQ(player.score, c.expected) << "chain " << c.chain << " start " << c.start;
    }
}

// Each label must follow the last one (7 is followed by 0) within three seconds of the previous
// coin. The gaps here are 1.0 s and 2.9 s, both inside that window.
TEST_F(PlayerDataRules, CoinsInLabelOrderWithinThreeSecondsChain) {
    player.AddCoin(3);
    player.Update(1.0f);
    player.AddCoin(4);
    player.Update(2.9f);
    player.AddCoin(5);
    EXPECT_EQ(player.coin_chain, 3u);
    player.AddCoin(7);  // skipped label 6: a new chain
    EXPECT_EQ(player.coin_chain, 1u);
    player.AddCoin(0);  // 7 wraps to 0
    EXPECT_EQ(player.coin_chain, 2u);
    // 3.01 s after the coin labelled 0 is past the window, so label 1 starts a new chain of one
    // even though it follows in order.
    player.Update(3.01f);
    player.AddCoin(1);  // too late
    EXPECT_EQ(player.coin_chain, 1u);
    // Every AddCoin call counts, chained or not, so six calls give six coins.
    EXPECT_EQ(player.coins, 6u);
    EXPECT_EQ(player.checkpoints_since_coin, 0u);
}

// The argument names the mushroom. The same one again while its power runs returns false and adds
// a little time (3.6 to 3.8 s). A different one returns true and restarts the 4 s power.
TEST_F(PlayerDataRules, MushroomsExtendWhileGrowingAndCountWhenSmall) {
    EXPECT_TRUE(player.CollectMushroom(7));
    EXPECT_EQ(player.mushrooms, 1u);
    player.mushroom_timer = 3.6f;  // more of the same mushroom: a little longer
    EXPECT_FALSE(player.CollectMushroom(7));
    EXPECT_FLOAT_EQ(player.mushroom_timer, 3.8f);
    EXPECT_EQ(player.mushrooms, 1u);

    // With the power nearly gone and size 1.5, the new mushroom counts. At full size 2.0 it only
    // renews the timer.
    player.mushroom_timer = 0.5f;  // another mushroom as the power ends
    player.size = 1.5f;
    EXPECT_TRUE(player.CollectMushroom(8));
    EXPECT_FLOAT_EQ(player.mushroom_timer, 4.0f);
    EXPECT_EQ(player.mushrooms, 2u);

    player.mushroom_timer = 2.0f;  // still big: renews the power, does not count
    player.size = 2.0f;
    EXPECT_TRUE(player.CollectMushroom(9));
    EXPECT_FLOAT_EQ(player.mushroom_timer, 4.0f);
    EXPECT_EQ(player.mushrooms, 2u);
}

// A whole mushroom (167 voxels), bitten voxel by voxel over a few frames,
// gives 4 s and at most 1 s more; the next mushroom has its own power.
TEST_F(PlayerDataRules, OneMushroomGivesAtMostFiveSeconds) {
    struct Case {
        const char* name;
        unsigned bites_per_frame;
    } cases[] = {{"all in one frame", 167}, {"a few per frame", 4}, {"one per frame", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.NewGame();
        float elapsed = 0.0f;
        bool first = true;
        // Bites are spread over frames of 1/60 s, and 167 bites per frame eats the whole mushroom
        // in a single frame.
        for (unsigned bitten = 0; bitten < 167; bitten += c.bites_per_frame) {
            for (unsigned b = 0; b < c.bites_per_frame; ++b) {
                EXPECT_EQ(player.CollectMushroom(30), first);
                first = false;
            }
            // The timer plus the time already flown is what this mushroom has given so far. It
            // must never pass 4 s plus the 1 s of extensions.
            EXPECT_LE(player.mushroom_timer + elapsed, 5.0f + 1e-5f);
            player.Update(1.0f / 60.0f);
            elapsed += 1.0f / 60.0f;
        }
        // Once every voxel is bitten, the extensions add up to the full second, within 0.02 s.
        EXPECT_NEAR(player.mushroom_timer + elapsed, 5.0f, 0.02f) << "the extensions are all used";
        // Running the timer down ends the power. What is left of mushroom 30 then neither restarts
        // nor counts, and the bird is back at size 1.
        player.Update(player.mushroom_timer);
        EXPECT_FALSE(player.CollectMushroom(30)) << "what is left of it, once the power ran out";
        EXPECT_LE(player.mushroom_timer, 0.0f);
        EXPECT_EQ(player.size, 1.0f);
        EXPECT_TRUE(player.CollectMushroom(31));
        EXPECT_FLOAT_EQ(player.mushroom_timer, 4.0f);
        EXPECT_EQ(player.mushrooms, 2u);
    }
}

TEST_F(PlayerDataRules, GrowthCurveFollowsTheMushroomTimer) {
    player.mushroom_timer = 4.0f;
    player.Update(0.1f);
    EXPECT_FLOAT_EQ(player.size, 1.3f);
    for (int i = 0; i < 10; ++i) player.Update(0.1f);
    EXPECT_FLOAT_EQ(player.size, 2.0f);  // capped
    player.mushroom_timer = 1.25f;
    player.Update(0.5f);  // last second: size follows the timer down
    EXPECT_FLOAT_EQ(player.size, 1.75f);
    player.Update(1.0f);
    EXPECT_FLOAT_EQ(player.size, 1.0f);
}

// Each hill collision costs 0.06 energy unless the mushroom timer is above zero. Twenty more
// collisions take it to 0 and no lower.
TEST_F(PlayerDataRules, EnergyPerCollisionAndFlower) {
    player.HillCollision();
    EXPECT_FLOAT_EQ(player.energy, 0.94f);
    player.mushroom_timer = 0.1f;  // the power makes terrain harmless
    player.HillCollision();
    EXPECT_FLOAT_EQ(player.energy, 0.94f);
    player.mushroom_timer = 0.0f;
    for (int i = 0; i < 20; ++i) player.HillCollision();
    EXPECT_EQ(player.energy, 0.0f);

    // Energy tops up to exactly 1.0 and no higher. An uncounted flower returns false and leaves
    // the flower count alone, while a counted one adds a flower and zeroes
    // checkpoints_since_flower.
    player.energy = 0.995f;
    EXPECT_FALSE(player.CollectFlower(false));
    EXPECT_EQ(player.energy, 1.0f);
    EXPECT_EQ(player.flowers, 0u);
    player.checkpoints_since_flower = 4;
    EXPECT_TRUE(player.CollectFlower(true));
    EXPECT_EQ(player.flowers, 1u);
    EXPECT_EQ(player.checkpoints_since_flower, 0u);
}

// NewGame clears the round's values, including a pending restart and the checkpoint count. It
// keeps the records pointer and adds one to games played, stored as text under played_counter.
TEST_F(PlayerDataRules, NewGameResetsAndCountsTheGame) {
    player.score = 50;
    player.energy = 0.2f;
    player.new_game_requested = true;
    player.FlownThroughCheckPoint();
    player.NewGame();
    EXPECT_EQ(player.score, 0u);
    EXPECT_EQ(player.energy, 1.0f);
    EXPECT_EQ(player.mushroom_timer, -1.0f);
    EXPECT_EQ(player.checkpoints, 0u);
    EXPECT_FALSE(player.new_game_requested);
    EXPECT_EQ(player.games_played, 2u);  // SetUp counted the first
    EXPECT_EQ(settings.Get("played_counter"), KW::TString("2"));
    EXPECT_EQ(player.records, &records);
}

// ParseCounter reads leading digits only, so "12x" gives 12. Empty, signed or non-digit text gives
// 0, and anything past the 32-bit range stops at 4294967295.
TEST(PlayerDataCounter, StoredCountersAreReadAsUnsignedAndSaturate) {
    struct Case {
        const char* text;
        uint32_t expected;
    } cases[] = {{"41", 41}, {"", 0}, {"-5", 0}, {"abc", 0}, {"12x", 12},
                 {"4294967295", 4294967295u}, {"99999999999999999999", 4294967295u}};
    for (const Case& c : cases) EXPECT_EQ(Pipwhirl::ParseCounter(c.text), c.expected) << c.text;

    KW::Settings settings;
    Pipwhirl::GameRecords records(&settings, nullptr);
    PlayerData player(&records);
    // The stored counter is already at its top, so NewGame's increment leaves it there.
    settings.Set("played_counter", "4294967295");
    player.NewGame();
    EXPECT_EQ(player.games_played, 4294967295u);  // stays at the top, no wrap to 0
}

}  // namespace

namespace {

// Records which achievements the score tables were asked about.
struct AskedIds {
    // Ids are kept in the order the leaderboards asked about them. Check returns false so nothing
    // is granted, and later actions ask about the same ids afresh.
    std::vector<uint32_t> ids;
    bool Check(KW::Leaderboard_Achievement* a) {
        ids.push_back(a->id);
        return false;
    }
};

// Twenty achievements are registered so every id the game asks about exists. The checker records
// each condition check instead of deciding it.
TEST(PlayerDataAchievements, EachRuleChecksItsRange) {
    KW::Settings settings;
    KW::Leaderboards boards(&settings);
    for (uint32_t id = 0; id < 20; ++id) boards.RegisterAchievement(id, "a", "d", "o");
    AskedIds asked;
    KW::ClosureDispMethod_1R<AskedIds, KW::Leaderboard_Achievement*, bool> checker(&asked, &AskedIds::Check);
    boards.SetConditionChecker(&checker);
    Pipwhirl::GameRecords records(&settings, &boards);
    PlayerData player(&records);

    // The cases run in sequence on one player. The chained coin (label 1 after 0) asks about 5 and
    // 6 before the ids a first coin asks about.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"new game", [&] { player.NewGame(); }, {0, 1}},
        {"first coin", [&] { player.AddCoin(0); }, {2, 3, 4}},
        {"chained coin", [&] { player.AddCoin(1); }, {5, 6, 2, 3, 4}},
        {"counted flower", [&] { player.CollectFlower(true); }, {7, 8}},
        {"uncounted flower", [&] { player.CollectFlower(false); }, {}},
        {"checkpoint", [&] { player.FlownThroughCheckPoint(); }, {9, 10, 11, 12}},
        {"mushroom", [&] { player.CollectMushroom(1); }, {13}},
        {"per frame", [&] { player.CheckAchievementsPerFrame(); }, {14, 15, 16, 17, 18, 19}},
    };
    // Clearing before each action keeps earlier actions' ids out of the comparison, so an
    // uncounted flower must ask about nothing.
    for (Case& c : cases) {
        asked.ids.clear();
        c.act();
        EXPECT_EQ(asked.ids, c.ids) << c.what;
    }
}

}  // namespace
