// SPDX-License-Identifier: GPL-3.0-or-later
// The flight's rules headless: committed games replay to the checksums and
// ends they were recorded with (whichever compiler built the rules), drift
// is caught in the interval where it starts, replay files keep their
// checksums, and the bomb's directions are the circle's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FixtureReplay.h"
#include "data/TempDir.h"
#include "game/Debris.h"
#include "game/PlayerData.h"
#include "game/Replay.h"

using namespace Pipwhirl;

namespace {

// The committed games (recorded by the gcc build) and the game's own data.
class ReplayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(assets.Load(SourcePath("assets").c_str(), error)) << error;
        ASSERT_TRUE(LoadFixtureReplay(SourcePath("tests/fixtures/flight.replay"), games, error)) << error;
        ASSERT_GE(games.size(), 2u);
        rules = std::make_unique<FlightRules>(player, assets);
        ASSERT_TRUE(rules->Ready()) << rules->error();
    }

    LandscapeAssets assets;
    std::vector<ReplayGame> games;
    PlayerData player;
    std::unique_ptr<FlightRules> rules;
};

}  // namespace

TEST_F(ReplayFixture, RecordedGamesPlayAgainToTheirChecksumsAndEnd) {
    for (size_t g = 0; g < games.size(); ++g) {
        // Long games with bombs, mushrooms and deaths, so the checksums
        // cover all of the rules.
        ASSERT_GE(games[g].checksums.size(), 20u) << "game " << g + 1;
        const ReplayCheck check = CheckReplayGame(*rules, games[g]);
        EXPECT_TRUE(check.Agrees()) << "game " << g + 1 << " " << check.Describe();
        EXPECT_GE(games[g].result.game_over, 0) << "game " << g + 1;
    }
    // Played on rules of its own, the last game agrees as well: nothing of
    // an earlier game leaks into the next.
    EXPECT_EQ(PlayReplayGame(assets, games.back()), games.back().result);
}

TEST_F(ReplayFixture, DriftIsNamedByTheFirstIntervalThatDiffers) {
    const ReplayGame& original = games[0];
    ASSERT_GT(original.frames.size(), 700u);
    struct Case {
        const char* what;
        void (*change)(ReplayGame&);
        int32_t drift;
        bool same_result;
    };
    const Case cases[] = {
        // The flap let go (or pressed) in frame 300 changes the flight from
        // there: the sixth checksum (frames 300-359) is the first to differ.
        {"input", [](ReplayGame& g) { g.frames[300].flags ^= Input_Flap; }, 5, false},
        {"checksum", [](ReplayGame& g) { g.checksums[3] ^= 1u; }, 3, true},
        {"result", [](ReplayGame& g) { g.result.score += 1; }, -1, false},
        // More checksums than the game takes: the first missing one differs.
        {"extra checksum", [](ReplayGame& g) { g.checksums.push_back(0); }, -2, true},
    };
    for (const Case& c : cases) {
        ReplayGame game = original;
        c.change(game);
        const ReplayCheck check = CheckReplayGame(*rules, game);
        const int32_t drift = c.drift == -2 ? int32_t(original.checksums.size()) : c.drift;
        EXPECT_EQ(check.drift, drift) << c.what;
        EXPECT_EQ(check.same_result, c.same_result) << c.what;
        EXPECT_FALSE(check.Agrees()) << c.what;
        EXPECT_FALSE(check.Describe().empty()) << c.what;
    }
    EXPECT_EQ(CheckReplayGame(*rules, games[0]).Describe(), "");
    // The message names the frames of the interval.
    ReplayGame changed = original;
    changed.frames[300].flags ^= Input_Flap;
    EXPECT_EQ(CheckReplayGame(*rules, changed).Describe(),
              "drifted from the recording in frames 300-359 (checksum 6)");
}

TEST(ReplayFormat, ChecksumsRoundTripAndTheirCountIsBounded) {
    ReplayGame game;
    game.seed = 77;
    game.frames.resize(130);
    for (FlightInput& in : game.frames) in.dt = 1.0f / 60.0f;
    game.checksums = {0xDEADBEEFu, 7u};
    game.result.frames = 130;
    TempDir dir;
    const std::string path = dir / "a.replay";
    ASSERT_TRUE(SaveReplay(path.c_str(), {game}));
    std::string bytes = dir.Read("a.replay");
    std::vector<ReplayGame> read;
    std::string error;
    ASSERT_TRUE(ReadReplay(bytes.data(), bytes.size(), "a", read, error)) << error;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].checksums, game.checksums);
    EXPECT_EQ(read[0].frames.size(), 130u);

    // 130 frames hold two whole intervals: a third checksum is damage.
    game.checksums.push_back(1u);
    ASSERT_TRUE(SaveReplay(path.c_str(), {game}));
    bytes = dir.Read("a.replay");
    EXPECT_FALSE(ReadReplay(bytes.data(), bytes.size(), "a", read, error));
    EXPECT_EQ(error, "the replay a is damaged");
    EXPECT_TRUE(read.empty());
}

TEST(TurnDirection, FollowsTheCircleInEveryQuarter) {
    for (float u : {0.0f, 0.01f, 0.125f, 0.2499999f, 0.25f, 0.3f, 0.5f, 0.625f, 0.75f, 0.8f, 0.9999999f}) {
        float c = 2.0f, s = 2.0f;
        TurnDirection(u, c, s);
        const double a = 2.0 * M_PI * double(u);
        EXPECT_NEAR(c, std::cos(a), 1e-6) << u;
        EXPECT_NEAR(s, std::sin(a), 1e-6) << u;
    }
}
