// SPDX-License-Identifier: GPL-3.0-or-later
// The longest frame around a save against the longest frame without one.
//
// A finished game of a player with all 20 achievements and full score
// tables (ENTRIES entries in each of the three) is entered, and the frames
// of the next second are timed: the longest of them is the figure. The
// baseline is the longest of a second of frames with nothing to save, in
// the same run; the third figure writes the same files on the frame, as
// the game did before saving moved to the writer thread. The frames update
// the game manager (where saves start) with a state that does nothing, so
// what differs between the figures is the saving alone. The files go to a
// scratch directory on the disk of /tmp (or TMPDIR), synced as in the game.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>

#include "core/GameManager.h"
#include "core/GameState.h"
#include "data/Files.h"
#include "data/Paths.h"
#include "data/Settings.h"
#include "game/AchievementHandler.h"
#include "game/LeaderBoardHandler.h"
#include "online/Leaderboards.h"

namespace {

constexpr int kFramesTimed = 60;  // one second at 60 Hz

class IdleState : public KW::GameState {
public:
    IdleState() : KW::GameState(1) {}
};

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

struct Scratch {
    Scratch() {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pipwhirl-bench-save-XXXXXX";
        if (mkdtemp(&pattern[0])) dir = pattern;
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Storage, dir.c_str());
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Persistent, dir.c_str());
    }
    ~Scratch() {
        if (!dir.empty()) nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    std::string dir;
};

// The game manager of a player who has played for long: every achievement,
// ENTRIES scores in each table, a settings store as the game has it.
KW::GameManager& LongPlayedGame(int64_t entries) {
    KW::GameManager::Destroy();
    KW::GameManager& manager = KW::GameManager::Access();
    manager.SetFixedFrameTime(1.0 / 60.0);
    Pipwhirl::LeaderBoardHandler::Access().RegisterLeaderboards(manager);
    Pipwhirl::AchievementHandler::Access().RegisterAchievements(manager);
    manager.RegisterState(new IdleState);
    manager.Update();  // the first update loads (nothing) and enters the state
    KW::Leaderboards& boards = manager.GetLeaderboards();
    for (uint32_t i = 0; i < boards.AchievementCount(); ++i) boards.ManuallyTriggerAchievement(boards.AchievementAt(i)->id);
    for (uint32_t table = 0; table < 3; ++table)
        for (int64_t i = boards.GetTableByID(table)->LocalCount(); i < entries; ++i) {
            KW::Leaderboard_Score score = KW::Leaderboard_Score::FromUnsigned(uint32_t(100 + 7 * i));
            boards.EnterScore(table, score, "Marlow", false);
        }
    KW::Settings::Access().Set("played_counter", unsigned(entries));
    manager.SaveEverything();
    return manager;
}

// Ends a game as the game over dialog does: a score entered, the counter
// of games played up by one.
void EndAGame(KW::GameManager& manager, uint32_t score) {
    KW::Leaderboard_Score entry = KW::Leaderboard_Score::FromUnsigned(score);
    manager.GetLeaderboards().EnterScore(1, entry, nullptr, false);
    KW::Settings& settings = KW::Settings::Access();
    settings.Set("played_counter", unsigned(atoi(settings.Get("played_counter").c_str()) + 1));
}

double TimeFrame(KW::GameManager& manager) {
    auto start = std::chrono::steady_clock::now();
    manager.Update();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum Kind { NoSave, SaveOffTheFrame, SaveOnTheFrame };

void LongestFrame(benchmark::State& state, Kind kind) {
    Scratch scratch;
    KW::GameManager& manager = LongPlayedGame(state.range(0));
    uint32_t score = 1;
    double longestOfAll = 0;
    for (auto _ : state) {
        // Settled: nothing of the last round waits.
        manager.Writer().Flush();
        for (int i = 0; i < 20; ++i) manager.Update();
        manager.Writer().Flush();

        double longest = 0;
        for (int frame = 0; frame < kFramesTimed; ++frame) {
            if (frame == 0 && kind != NoSave) EndAGame(manager, score++);
            double seconds;
            if (frame == 0 && kind == SaveOnTheFrame) {
                // What the frame cost before: both files written in it.
                auto start = std::chrono::steady_clock::now();
                KW::LeaderboardsXML(manager.GetLeaderboards()).Save();
                KW::Settings::Access().Save();
                manager.Update();
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            } else {
                seconds = TimeFrame(manager);
            }
            if (seconds > longest) longest = seconds;
        }
        state.SetIterationTime(longest);
        if (longest > longestOfAll) longestOfAll = longest;
    }
    manager.Writer().Flush();
    state.counters["longest_ms"] = longestOfAll * 1e3;
    state.counters["file_kb"] =
        double(KW::GetFileSize(KW::PathBuilder::Access().BuildCPath(KW::LeaderboardsXML::file_name,
                                                                     KW::PathID_Storage).c_str())) / 1024.0;
    KW::GameManager::Destroy();
}

void BM_LongestFrameWithoutSave(benchmark::State& state) { LongestFrame(state, NoSave); }
void BM_LongestFrameAroundSave(benchmark::State& state) { LongestFrame(state, SaveOffTheFrame); }
void BM_LongestFrameSavingOnTheFrame(benchmark::State& state) { LongestFrame(state, SaveOnTheFrame); }

}  // namespace

BENCHMARK(BM_LongestFrameWithoutSave)->ArgName("entries")->Arg(10)->Arg(1000)->UseManualTime()->Iterations(30)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongestFrameAroundSave)->ArgName("entries")->Arg(10)->Arg(1000)->UseManualTime()->Iterations(30)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongestFrameSavingOnTheFrame)->ArgName("entries")->Arg(10)->Arg(1000)->UseManualTime()->Iterations(30)
    ->Unit(benchmark::kMicrosecond);
