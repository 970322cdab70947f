// SPDX-License-Identifier: GPL-3.0-or-later
// Loading large player files: a settings.dat of 100,000 settings and a
// leaderboards.dat naming 100,000 achievements, each against reading (and
// for the protected file decoding) the same bytes, measured in the same run.
// Both are read as the game and kwtool read them; the ratio shows what the
// stores add to the raw read, and stays flat as the count grows when every
// name and id is found in constant time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/Files.h"
#include "data/Paths.h"
#include "data/Settings.h"
#include "data/TextCrypt.h"
#include "online/Leaderboards.h"

namespace {

// A scratch storage directory holding one file.
struct Scratch {
    explicit Scratch(const char* file) : name(file) {
        char pattern[] = "/tmp/pipwhirl-bench-XXXXXX";
        if (mkdtemp(pattern)) dir = pattern;
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Storage, dir.c_str());
    }
    ~Scratch() {
        std::remove((dir + "/" + name).c_str());
        std::remove(dir.c_str());
    }
    bool Write(const KW::TString& text) const {
        return KW::SaveFile(name.c_str(), reinterpret_cast<const unsigned char*>(text.c_str()),
                            unsigned(text.Length()), KW::PathID_Storage);
    }
    std::string dir, name;
};

// Achievement ids far from their registration index, as a file from a later
// version (or a hostile one) would name them.
uint32_t AchievementId(int64_t i) { return uint32_t(7 * i + 1000); }

void WriteSettings(const Scratch& scratch, int64_t count) {
    KW::TString text("<settings>");
    for (int64_t i = 0; i < count; ++i) text.ConcatPrintf("<extra_setting_%lld value=\"%lld\"/>", (long long)i, (long long)i);
    text.Append("</settings>");
    scratch.Write(text);
}

void WriteAchievements(const Scratch& scratch, int64_t count) {
    KW::TString text("<leaderboard>");
    for (int64_t i = 0; i < count; ++i) text.ConcatPrintf("<achievement value=\"%u\"/>", AchievementId(i));
    text.Append("<player value=\"Pip\"/></leaderboard>");
    KW::TextCrypt::EnCrypt(text, true);
    scratch.Write(text);
}

void BM_SettingsLoad(benchmark::State& state) {
    Scratch scratch(KW::settings_file_name);
    WriteSettings(scratch, state.range(0));
    for (auto _ : state) {
        KW::Settings settings;
        if (!settings.Load() || settings.Count() < uint32_t(state.range(0))) state.SkipWithError("load");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor: the same bytes read into memory.
void BM_SettingsRawRead(benchmark::State& state) {
    Scratch scratch(KW::settings_file_name);
    WriteSettings(scratch, state.range(0));
    for (auto _ : state) {
        KW::TString text;
        if (!KW::LoadFile(KW::settings_file_name, text, KW::PathID_Storage)) state.SkipWithError("io");
        benchmark::DoNotOptimize(text.c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// As kwtool scores show reads a file: every achievement it names is
// registered, then the file is loaded into those tables.
void BM_AchievementsLoad(benchmark::State& state) {
    Scratch scratch(KW::LeaderboardsXML::file_name);
    WriteAchievements(scratch, state.range(0));
    for (auto _ : state) {
        KW::Leaderboards boards(nullptr);
        for (int64_t i = 0; i < state.range(0); ++i) boards.RegisterAchievement(AchievementId(i), "", "", "");
        if (!KW::LeaderboardsXML(boards).Load() || !boards.AchievementAt(uint32_t(state.range(0) - 1))->achieved)
            state.SkipWithError("load");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor: the same bytes read and decoded.
void BM_AchievementsRawRead(benchmark::State& state) {
    Scratch scratch(KW::LeaderboardsXML::file_name);
    WriteAchievements(scratch, state.range(0));
    for (auto _ : state) {
        KW::TString text;
        if (!KW::LoadFile(KW::LeaderboardsXML::file_name, text, KW::PathID_Storage) || !KW::TextCrypt::DeCrypt(text))
            state.SkipWithError("io");
        benchmark::DoNotOptimize(text.c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SettingsLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsRawRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AchievementsLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AchievementsRawRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
