// SPDX-License-Identifier: GPL-3.0-or-later
// The ghost of the best run without a window: its track is where the run's
// bird flew and ends where the run did, its files keep the best finished
// game of each difficulty (0600, replaced only by a better one), and a file
// that cannot give a ghost is skipped with one line on stderr.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../rules/FixtureReplay.h"
#include "FlightFixture.h"
#include "data/TempDir.h"
#include "game/Ghost.h"
#include "game/PlayerData.h"
#include "game/Replay.h"

using namespace Pipwhirl;

namespace {

class GhostTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseDataDir(test::GameDataDir());
        std::string error;
        ASSERT_TRUE(assets.Load(nullptr, error)) << error;
        ASSERT_TRUE(LoadFixtureReplay(SourcePath("tests/fixtures/flight.replay"), fixture, error)) << error;
        ASSERT_EQ(fixture[0].difficulty, 0);
        storage_before = KW::PathBuilder::Access().PeekPrefix(KW::PathID_Storage).c_str();
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Storage, dir.path.c_str());
    }
    void TearDown() override { KW::PathBuilder::Access().SetPrefix(KW::PathID_Storage, storage_before.c_str()); }

    // A finished game on Easy that flaps every `every` frames.
    ReplayGame BlindGame(unsigned every) {
        PlayerData player;
        FlightRules rules(player, assets);
        ReplayRecorder recorder(nullptr);
        rules.SetRecorder(&recorder);
        rules.SetNextGame(0, 4, 11);
        rules.NewGame();
        FlightInput in;
        in.dt = FlightRules::kStep;
        for (unsigned f = 0; f < 20000 && rules.GameRunning(); ++f) {
            in.flags = f % every == 0 ? Input_Flap : 0;
            rules.Step(in);
        }
        return recorder.Games().back();
    }

    std::string Stored(int difficulty) { return dir.Read(GhostRuns::FileName(difficulty)); }

    TempDir dir;
    std::string storage_before;
    LandscapeAssets assets;
    std::vector<ReplayGame> fixture;
};

}  // namespace

TEST_F(GhostTest, TrackIsWhereTheRunFlewAndEndsWhereItDied) {
    const ReplayGame& game = fixture[0];
    GhostTrack track;
    std::string error;
    ASSERT_TRUE(track.Build(assets, game, error)) << error;

    // The same game played here: after each frame the bird is where the
    // track says at that flight time.
    PlayerData player;
    FlightRules rules(player, assets);
    rules.SetNextGame(game.difficulty, game.quality, game.seed);
    rules.NewGame();
    unsigned compared = 0;
    for (size_t f = 0; f < game.frames.size() && rules.Alive(); ++f) {
        rules.Step(game.frames[f]);
        if (f % 397 != 0 || !rules.Alive()) continue;
        const GhostSample here = SampleOf(rules);
        GhostSample pose;
        float opacity = 0.0f;
        ASSERT_TRUE(track.PoseAt(here.time, pose, opacity)) << "frame " << f;
        EXPECT_EQ(opacity, 1.0f);
        EXPECT_FLOAT_EQ(pose.distance, here.distance) << "frame " << f;
        EXPECT_FLOAT_EQ(pose.height, here.height) << "frame " << f;
        EXPECT_FLOAT_EQ(pose.size, here.size) << "frame " << f;
        ++compared;
    }
    EXPECT_GE(compared, 5u);
    // It ends with the last frame the bird was alive, and fades there.
    EXPECT_FLOAT_EQ(track.EndTime(), player.play_time);
    GhostSample pose;
    float opacity = 0.0f;
    ASSERT_TRUE(track.PoseAt(track.EndTime() + GhostTrack::kFadeSeconds / 2, pose, opacity));
    EXPECT_NEAR(opacity, 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(pose.distance, track.Samples().back().distance) << "it stays where the run ended";
    EXPECT_FALSE(track.PoseAt(track.EndTime() + GhostTrack::kFadeSeconds, pose, opacity));
    // Between two samples it is between them.
    const GhostSample& a = track.Samples()[100];
    const GhostSample& b = track.Samples()[101];
    ASSERT_TRUE(track.PoseAt(0.5f * (a.time + b.time), pose, opacity));
    EXPECT_NEAR(pose.distance, 0.5f * (a.distance + b.distance), 1e-3f);

    // A game altered after it was recorded gives no ghost.
    ReplayGame altered = game;
    for (size_t f = 200; f < 260; ++f) altered.frames[f].flags ^= Input_Flap;
    GhostTrack none;
    EXPECT_FALSE(none.Build(assets, altered, error));
    EXPECT_TRUE(none.Empty());
    EXPECT_NE(error.find("drifted"), std::string::npos) << error;
}

TEST_F(GhostTest, BestFinishedGameIsKeptPrivateAndReplacedOnlyByABetterOne) {
    const ReplayGame& best = fixture[0];
    ReplayGame worse;
    for (unsigned every = 36; every < 60 && worse.result.score == 0; ++every) worse = BlindGame(every);
    ASSERT_GT(worse.result.score, 0u);
    ASSERT_LT(worse.result.score, best.result.score);
    ReplayGame unfinished = best;
    unfinished.result.game_over = -1;
    {
        GhostRuns runs(nullptr);
        runs.Want(0);
        runs.Settle(0);
        EXPECT_EQ(runs.Track(0), nullptr) << "no file, no ghost";
        EXPECT_FALSE(runs.Offer(unfinished)) << "a game left before its end is no run";
        EXPECT_TRUE(Stored(0).empty());
        EXPECT_TRUE(runs.Offer(worse));
        EXPECT_EQ(Stored(0), EncodeReplay({worse}));
        struct stat st;
        ASSERT_EQ(stat((dir / GhostRuns::FileName(0)).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(runs.Offer(best));
        EXPECT_FALSE(runs.Offer(worse));
        EXPECT_FALSE(runs.Offer(best)) << "a tie does not replace the best";
        EXPECT_EQ(Stored(0), EncodeReplay({best}));
        runs.Settle(0);
        ASSERT_NE(runs.Track(0), nullptr);
        EXPECT_EQ(runs.Track(1), nullptr) << "each difficulty has its own";
    }
    // The next start reads it back.
    GhostRuns again(nullptr);
    testing::internal::CaptureStderr();
    again.Want(0);
    again.Settle(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(again.BestScore(0), best.result.score);
    ASSERT_NE(again.Track(0), nullptr);
    EXPECT_GT(again.Track(0)->EndTime(), 40.0f);
    EXPECT_FALSE(again.Offer(worse));
}

// Files that give no ghost: each is skipped with one line, the games go on
// without a ghost, the file stays as it was until a better game replaces it.
TEST_F(GhostTest, FilesThatGiveNoGhostAreSkippedWithOneLine) {
    std::string other_version = EncodeReplay({fixture[0]});
    other_version[8] ^= 0x40;  // the format version
    ReplayGame wrong_result = fixture[0];
    wrong_result.result.score += 1;
    const struct {
        const char* what;
        std::string bytes;
        const char* said;
    } cases[] = {
        {"damaged", EncodeReplay({fixture[0]}).substr(0, 5000), "is damaged"},
        {"not a replay", "garbage\n", "is not a replay"},
        {"another version", other_version, "another version"},
        {"another difficulty", EncodeReplay({fixture[1]}), "no finished game on Easy"},
        {"two games", EncodeReplay({fixture[0], fixture[0]}), "no finished game on Easy"},
        {"another result", EncodeReplay({wrong_result}), "ended differently"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write(GhostRuns::FileName(0), c.bytes);
        GhostRuns runs(nullptr);
        testing::internal::CaptureStderr();
        runs.Want(0);
        runs.Settle(0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(runs.Track(0), nullptr);
        EXPECT_EQ(Stored(0), c.bytes);
        // A later best replaces it.
        EXPECT_TRUE(runs.Offer(fixture[0]));
        EXPECT_EQ(Stored(0), EncodeReplay({fixture[0]}));
    }
}
