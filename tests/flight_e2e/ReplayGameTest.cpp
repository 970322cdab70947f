// SPDX-License-Identifier: GPL-3.0-or-later
// pipwhirl --replay plays recorded games back in its window and says how
// each ended; with --record it writes them again, and kwtool fly replays
// that file to the same ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "game/Replay.h"
#include "kwtool/ToolRun.h"

namespace {

// Runs the game with its own storage; output collected like kwtool's.
ToolRun Game(const std::vector<std::string>& args) {
    std::vector<std::string> all = {PIPWHIRL_GAME, "--storage", std::string(getenv("PIPWHIRL_STORAGE_DIR"))};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(all);
}

std::string Temp(const char* name) { return std::string(getenv("PIPWHIRL_STORAGE_DIR")) + "/" + name; }

std::vector<std::string> Summaries(const std::string& out) {
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = out.find("summary ", at)) != std::string::npos) {
        size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end;
    }
    return lines;
}

}  // namespace

TEST(ReplayInTheGame, PlaysBackRecordsAgainAndKwtoolAgrees) {
    // Two short games: taps now and then, a pause, varied frame times.
    std::vector<Pipwhirl::ReplayGame> games(2);
    for (unsigned g = 0; g < 2; ++g) {
        games[g].difficulty = uint8_t(g * 2);
        games[g].seed = 77 + g;
        for (uint32_t k = 0; k < 240; ++k) {
            Pipwhirl::FlightInput in;
            in.dt = (k % 3 == 0) ? 0.025f : 1.0f / 60.0f;
            in.flags = uint8_t((k % 35 < 2) ? Pipwhirl::Input_Flap : 0);
            if (k == 100) in.flags |= Pipwhirl::Input_PauseClick;
            games[g].frames.push_back(in);
        }
    }
    const std::string played = Temp("played.rep"), again = Temp("again.rep");
    ASSERT_TRUE(Pipwhirl::SaveReplay(played.c_str(), games));

    ToolRun game = Game({"--replay", played, "--record", again});
    ASSERT_EQ(game.status, 0) << game.err;
    const std::vector<std::string> shown = Summaries(game.out);
    ASSERT_EQ(shown.size(), 2u) << game.out;

    ToolRun tool = Kwtool({"fly", "--replay", again, "--every", "100000"});
    EXPECT_EQ(tool.status, 0) << tool.err;
    EXPECT_EQ(Summaries(tool.out), shown);

    std::vector<Pipwhirl::ReplayGame> recorded;
    std::string error;
    ASSERT_TRUE(Pipwhirl::LoadReplay(again.c_str(), recorded, error)) << error;
    ASSERT_EQ(recorded.size(), 2u);
    for (unsigned g = 0; g < 2; ++g) {
        EXPECT_EQ(recorded[g].seed, games[g].seed);
        EXPECT_EQ(recorded[g].difficulty, games[g].difficulty);
        EXPECT_EQ(recorded[g].frames.size(), games[g].frames.size());
    }
}

TEST(ReplayInTheGame, DamagedReplayIsRefusedWithOneLine) {
    const std::string path = Temp("damaged.rep");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("PWREPLAY\x01\x00\x00\x00\x05", f);
    fclose(f);
    ToolRun game = Game({"--replay", path});
    EXPECT_EQ(game.status, 1);
    EXPECT_EQ(game.err.find("pipwhirl: "), 0u) << game.err;
    EXPECT_EQ(std::count(game.err.begin(), game.err.end(), '\n'), 1) << game.err;
}
