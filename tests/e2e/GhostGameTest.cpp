// SPDX-License-Identifier: GPL-3.0-or-later
// A game played beside the ghost of a best run: the real program with a
// best run on Normal in its storage plays on to game over, says nothing
// about the ghost, and the game it recorded plays back headless (without a
// ghost) to the very result it reached, frame by frame; the better best run
// stays.
#include "../rules/FixtureReplay.h"
#include "GameTest.h"
#include "game/Replay.h"

namespace {

class GhostGameTest : public GameTest {};

TEST_F(GhostGameTest, AGamePlayedBesideAGhostGoesOnAndEndsAsWithout) {
    std::vector<Pipwhirl::ReplayGame> fixture;
    std::string error;
    const char* fixtures = getenv("PIPWHIRL_TEST_FIXTURES");
    ASSERT_TRUE(LoadFixtureReplay(std::string(fixtures ? fixtures : ".") + "/flight.replay", fixture, error)) << error;
    ASSERT_EQ(fixture.at(1).difficulty, 1);
    const std::string best = Pipwhirl::EncodeReplay({fixture[1]});
    ASSERT_EQ(mkdir((dir.path + "/storage").c_str(), 0700), 0);
    dir.Write("storage/ghost_normal.replay", best);

    Launch({"--record", dir / "played.replay"});
    ToTitle();
    FlyToGameOver();
    std::vector<Pipwhirl::ReplayGame> played;
    for (double start = Now(); Now() - start < kScreenTimeout && played.empty(); Pause(0.05))
        Pipwhirl::LoadReplay((dir / "played.replay").c_str(), played, error);
    ASSERT_EQ(played.size(), 1u) << error;
    Until("the title menu after the game", [this] { Key("Escape"); }, TitleMenu);
    Click(887, 656);
    EXPECT_EQ(WaitForExit(game), 0);

    const std::string log = GameLog();
    EXPECT_EQ(log.find("ghost"), std::string::npos) << log;
    ToolRun fly = Kwtool({"fly", "--replay", dir / "played.replay", "--every", "1000000"});
    EXPECT_EQ(fly.status, 0) << fly.out << fly.err;
    EXPECT_NE(fly.out.find("summary frames=" + std::to_string(played[0].result.frames) +
                           " score=" + std::to_string(played[0].result.score) + " "),
              std::string::npos)
        << fly.out;
    ASSERT_LT(played[0].result.score, fixture[1].result.score);
    EXPECT_EQ(dir.Read("storage/ghost_normal.replay"), best) << "a worse game does not replace the best run";
}

}  // namespace
