// SPDX-License-Identifier: GPL-3.0-or-later
// leaderboards.dat load and save with 1,000 and 10,000 entries, against the
// same protected bytes written and read back without the score tables (the
// file and protection floor), measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/Files.h"
#include "data/Paths.h"
#include "data/TextCrypt.h"
#include "foundation/RandomMT.h"
#include "online/Leaderboards.h"

namespace {

struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/pipwhirl-bench-XXXXXX";
        if (mkdtemp(pattern)) dir = pattern;
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Storage, dir.c_str());
    }
    ~Scratch() {
        std::remove((dir + "/leaderboards.dat").c_str());
        std::remove((dir + "/copy.dat").c_str());
        std::remove(dir.c_str());
    }
    std::string dir;
};

void Register(KW::Leaderboards& boards) {
    for (uint32_t id = 0; id < 3; ++id)
        boards.RegisterTable(id, "Table", ("Online" + std::to_string(id)).c_str(), KW::Leaderboard_ScoreFormat_Int64, 64);
}

// count entries spread over three tables, with names and scores as players
// make them (many equal scores, as in short games).
void Fill(KW::Leaderboards& boards, int count) {
    KW::RandomMT random(7);
    char name[32];
    for (int i = 0; i < count; ++i) {
        snprintf(name, sizeof name, "Player %u", random.Rand() % 5000);
        KW::Leaderboard_Score score = KW::Leaderboard_Score::FromSigned(int64_t(random.Rand() % 200000));
        boards.GetTableByID(uint32_t(i % 3))->InsertScore(score, name);
    }
}

// Writes a leaderboards.dat of count entries into the scratch storage.
void WriteFile(int count) {
    KW::Leaderboards boards(nullptr);
    Register(boards);
    Fill(boards, count);
    KW::LeaderboardsXML(boards).Save();
}

void BM_LeaderboardsLoadSave(benchmark::State& state) {
    Scratch scratch;
    WriteFile(int(state.range(0)));
    for (auto _ : state) {
        KW::Leaderboards boards(nullptr);
        Register(boards);
        if (!KW::LeaderboardsXML(boards).Load() || !KW::LeaderboardsXML(boards).Save()) state.SkipWithError("io");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor: read the file, decode it, encode it again and write it.
void BM_ProtectedFileRoundTrip(benchmark::State& state) {
    Scratch scratch;
    WriteFile(int(state.range(0)));
    for (auto _ : state) {
        KW::TString text;
        if (!KW::LoadFile("leaderboards.dat", text, KW::PathID_Storage) || !KW::TextCrypt::DeCrypt(text) ||
            !KW::TextCrypt::EnCrypt(text, true) ||
            !KW::SaveFile("copy.dat", reinterpret_cast<const unsigned char*>(text.c_str()), unsigned(text.Length()),
                          KW::PathID_Storage, KW::SaveFile_Private))
            state.SkipWithError("io");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LeaderboardsLoadSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtectedFileRoundTrip)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
