// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool fly: the real flight headless, and replays of recorded games.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "FlightFixture.h"
#include "data/Settings.h"
#include "data/TempDir.h"
#include "game/Replay.h"
#include "kwtool/ToolRun.h"

using namespace Pipwhirl;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::regex kFrameLine(
    R"(frame=(\d+) t=\d+\.\d{4} y=(-?\d+\.\d{4}) v=-?\d+\.\d{4} x=\d+\.\d{4} energy=\d\.\d{4} score=\d+ coins=\d+ )"
    R"(size=\d\.\d{4} alive=[01] sections=\d+)");
const std::regex kEventLine(R"(event frame=(\d+) (hit energy=\d\.\d{4}|died|gameover|pickup (coin|flower|mushroom|bomb|checkpoint)))");
const std::regex kSummary(R"(summary frames=(\d+) score=(\d+) energy=(\d\.\d{4}) hits=(\d+) died=(-?\d+) gameover=(-?\d+))");

}  // namespace

TEST(KwtoolFly, FliesUntilTheGameOverFrameAndSaysWhatHappened) {
    ToolRun a = Kwtool({"fly", "--events", "--flap-frames", "0,40,80", "--seconds", "30", "--every", "30"});
    ASSERT_EQ(a.status, 0) << a.err;
    std::vector<std::string> lines = Lines(a.out);
    ASSERT_FALSE(lines.empty());
    int died = -1, game_over = -1, frames_seen = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, kFrameLine)) {
            EXPECT_EQ((std::stoi(m[1]) + 1) % 30, 0) << lines[i];
            if (frames_seen++ == 0) {
                EXPECT_EQ(m[1], "29");
            }
        } else {
            ASSERT_TRUE(std::regex_match(lines[i], m, kEventLine)) << lines[i];
            if (m[2] == "died") died = std::stoi(m[1]);
            if (m[2] == "gameover") game_over = std::stoi(m[1]);
        }
    }
    std::smatch s;
    ASSERT_TRUE(std::regex_match(lines.back(), s, kSummary)) << lines.back();
    ASSERT_GE(died, 0) << "without flapping the bird runs out of energy within 30 s";
    EXPECT_EQ(game_over - died, 181);
    EXPECT_EQ(std::stoi(s[1]), game_over + 1) << "it stops after the frame that opens the game-over dialog";
    EXPECT_EQ(std::stoi(s[5]), died);
    EXPECT_EQ(std::stoi(s[6]), game_over);
    EXPECT_EQ(s[3], "0.0000");

    // The same taps give the same flight.
    ToolRun b = Kwtool({"fly", "--events", "--flap-frames", "0,40,80", "--seconds", "30", "--every", "30"});
    EXPECT_EQ(a.out, b.out);
    // Ten seconds of nothing: the game waits for its first tap.
    ToolRun idle = Kwtool({"fly"});
    ASSERT_EQ(idle.status, 0);
    EXPECT_NE(idle.out.find("frame=599 t=10.0000 y=60.0000 v=0.0000 x=0.0000 energy=1.0000"), std::string::npos)
        << idle.out;
    EXPECT_NE(idle.out.find("summary frames=600 score=0 energy=1.0000 hits=0 died=-1 gameover=-1"),
              std::string::npos);
}

// A bird that flaps once and then lies on the floor eats whatever low
// mushroom it meets, but no mushroom keeps it alive for long: on every
// difficulty it runs out of energy and the game ends within 40 s.
TEST(KwtoolFly, ABirdLyingOnTheFloorLosesWithinFortySeconds) {
    for (const char* difficulty : {"0", "1", "2"}) {
        SCOPED_TRACE(difficulty);
        ToolRun r = Kwtool({"fly", "--difficulty", difficulty, "--seconds", "40", "--flap-frames", "0", "--every",
                            "100000"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch s;
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_FALSE(lines.empty());
        ASSERT_TRUE(std::regex_match(lines.back(), s, kSummary)) << lines.back();
        EXPECT_GE(std::stoi(s[6]), 0) << "the game is over";
    }
}

TEST(KwtoolFly, RefusesBadArgumentsWithOneLine) {
    const std::vector<std::vector<std::string>> bad = {
        {"fly", "--flap-frames", "1,,2"}, {"fly", "--difficulty", "3"},     {"fly", "--every", "0"},
        {"fly", "--seconds", "-1"},       {"fly", "--replay", "/nonexistent/replay"},
        {"fly", "--replay", "x", "--seed", "2"},
        {"fly", "--replay", "x", "--record", "y"},
        {"fly", "--record", "/nonexistent/dir/game.replay"},
    };
    for (const auto& args : bad) {
        ToolRun r = Kwtool(args);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("kwtool fly: ", 0), 0u) << r.err;
    }
}

// A game kwtool records is the game the game would have recorded: it plays
// back to its checksums and end, and a changed input is named by the frames
// where the game first drifts.
TEST(KwtoolFly, RecordsTheGameItFliesAndReplayNamesWhereAGameDrifts) {
    TempDir dir;
    const std::string path = dir / "flown.replay";
    ToolRun flown = Kwtool({"fly", "--difficulty", "2", "--seed", "5", "--seconds", "30", "--flap-frames",
                            "0,30,60,90,130,170,200,240", "--every", "100000", "--record", path});
    ASSERT_EQ(flown.status, 0) << flown.err;
    std::vector<ReplayGame> games;
    std::string error;
    ASSERT_TRUE(LoadReplay(path.c_str(), games, error)) << error;
    ASSERT_EQ(games.size(), 1u);
    const ReplayGame& game = games[0];
    EXPECT_EQ(game.difficulty, 2);
    EXPECT_EQ(game.checksums.size(), game.frames.size() / FlightRules::kChecksumInterval);
    ASSERT_GT(game.frames.size(), 200u);
    EXPECT_TRUE(game.frames[130].flags & Input_Flap);
    const std::vector<std::string> lines = Lines(flown.out);
    std::smatch s;
    ASSERT_TRUE(std::regex_match(lines.back(), s, kSummary)) << lines.back();
    EXPECT_EQ(std::stoul(s[1]), game.result.frames);
    EXPECT_EQ(std::stoul(s[2]), game.result.score);

    ToolRun again = Kwtool({"fly", "--replay", path, "--every", "100000"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Lines(again.out).back(), lines.back());

    // The flap of frame 130 let go: the third interval (frames 120-179) is
    // the first to differ.
    games[0].frames[130].flags &= uint8_t(~Input_Flap);
    ASSERT_TRUE(SaveReplay(path.c_str(), games));
    ToolRun drifted = Kwtool({"fly", "--replay", path, "--every", "100000"});
    EXPECT_EQ(drifted.status, 1);
    EXPECT_EQ(drifted.err,
              "kwtool fly: game 1 of the replay drifted from the recording in frames 120-179 (checksum 3)\n");
}

// Games recorded as they were played (varied frame times, pauses, a dialog,
// a quality change) replay to exactly the same end.
class ReplayTest : public test::FlightTest {};

TEST_F(ReplayTest, ReplayOfARecordedGameEndsExactlyAsTheGameDid) {
    char path[] = "/tmp/flight-replay-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ReplayRecorder recorder(path);
    flight->SetRecorder(&recorder);
    const float times[] = {1.0f / 60.0f, 0.033f, 0.008f, 0.05f, 0.0123f, 0.0f, 0.021f};
    std::vector<GameResult> played;
    for (int game = 0; game < 2; ++game) {
        KW::Settings::Access().Set("difficulty", game == 0 ? "2" : "0");
        flight->TryAgain();
        for (uint32_t k = 0; k < 20000 && flight->Rules().GameOverFrame() < 0; ++k) {
            FlightInput in;
            in.dt = times[(k * 7 + unsigned(game)) % 7];
            in.quality = uint8_t(flight->Rules().Quality());
            if (k % 37 < 2) in.flags |= Input_Flap;
            if (k == 200) in.flags |= Input_PauseClick;
            if (k > 300 && k < 320) {
                in.flags |= Input_Dialog;
                in.quality = 1;
            }
            flight->Step(in, false);
        }
        ASSERT_GE(flight->Rules().GameOverFrame(), 0);
        played.push_back(flight->Rules().Result());
    }
    flight->SetRecorder(nullptr);
    ASSERT_TRUE(recorder.Written());

    ToolRun r = Kwtool({"fly", "--replay", path, "--events", "--every", "1000000"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> summaries;
    for (const std::string& line : Lines(r.out))
        if (line.rfind("summary ", 0) == 0) summaries.push_back(line);
    ASSERT_EQ(summaries.size(), 2u) << r.out;
    for (size_t g = 0; g < 2; ++g) {
        char expected[200];
        snprintf(expected, sizeof expected, "summary frames=%u score=%u energy=%.4f hits=%u died=%d gameover=%d",
                 played[g].frames, played[g].score, double(played[g].energy), played[g].hits, played[g].died,
                 played[g].game_over);
        EXPECT_EQ(summaries[g], expected);
    }
    EXPECT_GT(played[0].score + played[1].score, 0u);

    // A damaged file and one of another version are refused with one line.
    std::vector<Pipwhirl::ReplayGame> games;
    std::string error;
    ASSERT_TRUE(LoadReplay(path, games, error)) << error;
    FILE* f = fopen(path, "r+b");
    ASSERT_TRUE(f);
    fseek(f, 8, SEEK_SET);
    fputc(99, f);  // the format version
    fclose(f);
    ToolRun foreign = Kwtool({"fly", "--replay", path});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_NE(foreign.err.find("another version"), std::string::npos) << foreign.err;
    ASSERT_EQ(truncate(path, 100), 0);
    EXPECT_FALSE(LoadReplay(path, games, error));
    EXPECT_TRUE(games.empty());

    // The version named in the message comes from the file: a newline or a
    // terminal escape in it must not reach the one line.
    static const char kForeign[] = "PWREPLAY\1\0\0\0\x0b" "1.0\n\x1b[2Jxx" "\0\0\0\0";
    f = fopen(path, "wb");
    ASSERT_TRUE(f);
    fwrite(kForeign, 1, sizeof kForeign - 1, f);
    fclose(f);
    EXPECT_FALSE(LoadReplay(path, games, error));
    EXPECT_NE(error.find("another version (1.0??[2Jxx"), std::string::npos) << error;
    unlink(path);
}
