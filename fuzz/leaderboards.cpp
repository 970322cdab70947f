// SPDX-License-Identifier: GPL-3.0-or-later
// leaderboards.dat and score-service replies: whatever the bytes, reading
// must not crash, and what was read must survive a save and a new read.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data/TextCrypt.h"
#include "online/Leaderboards.h"

namespace {

// Every store in this test is registered the same way and in the same order. That lets TableAt(t)
// and AchievementAt(i) in one store stand for the same table or achievement in another, and the
// loops below index the second store by the first store's counts.
void Register(KW::Leaderboards& boards) {
    boards.RegisterTable(0, "Easy", "PipwhirlEasy", KW::Leaderboard_ScoreFormat_Int64, 64);
    boards.RegisterTable(1, "Normal", "PipwhirlNormal", KW::Leaderboard_ScoreFormat_Int64, 64);
    boards.RegisterTable(2, "Hard", "PipwhirlHard", KW::Leaderboard_ScoreFormat_UInt32, 8);
    boards.RegisterAchievement(0, "a", "b", "aid_a");
    boards.RegisterAchievement(1, "c", "d", "aid_c");
}

// Aborting, rather than returning, makes libFuzzer keep the input as a crash when any property
// fails.
void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KW::TString text(reinterpret_cast<const char*>(data), uint32_t(size));

    KW::Leaderboards first(nullptr);
    Register(first);
    // Whether the load succeeds is not checked: whatever part of the bytes it accepts is what must
    // survive the round trip.
    KW::LeaderboardsXML(first).LoadFromString(text);
    KW::TString written;
    // What the first store holds is written out as text and read into the second store, which
    // started out registered identically.
    KW::LeaderboardsXML::BuildText(first, written);
    KW::Leaderboards second(nullptr);
    Register(second);
    KW::LeaderboardsXML(second).LoadFromString(written);
    for (uint32_t t = 0; t < first.TableCount(); ++t) {
        KW::Leaderboard_Table* a = first.TableAt(t);
        KW::Leaderboard_Table* b = second.TableAt(t);
        Check(a->LocalCount() == b->LocalCount());
        // Ranks are 1-based here, so the loop covers 1 through LocalCount inclusive.
        for (uint32_t rank = 1; rank <= a->LocalCount(); ++rank) {
            const KW::Leaderboard_TableEntry* x = a->GetEntryByRank(rank, true);
            const KW::Leaderboard_TableEntry* y = b->GetEntryByRank(rank, true);
            Check(x->score.value == y->score.value && x->score.date == y->score.date && x->hash == y->hash &&
                  strcmp(x->name.c_str(), y->name.c_str()) == 0);
        }
        // This is a lookup in the other list, which may be empty or shorter than one entry; it
        // must not crash, and its result is not used.
        a->GetEntryByRank(1, false);
    }
    for (uint32_t i = 0; i < first.AchievementCount(); ++i)
        Check(first.AchievementAt(i)->achieved == second.AchievementAt(i)->achieved);
    Check(strcmp(first.GetPlayerName().c_str(), second.GetPlayerName().c_str()) == 0);
    Check(strcmp(first.GetOnlineMail().c_str(), second.GetOnlineMail().c_str()) == 0);

    // As a reply it may only touch the online lists.
    KW::Leaderboards replied(nullptr);
    Register(replied);
    replied.SetLeaderboardMode(1);
    KW::LeaderboardsXML(replied).LoadReply(text);
    for (uint32_t t = 0; t < replied.TableCount(); ++t) {
        KW::Leaderboard_Table* table = replied.TableAt(t);
        // A reply may fill only the online lists, so every local list stays at zero entries.
        Check(table->LocalCount() == 0);
        // The loop runs one rank past OnlineCount, so a lookup just beyond the end of the list is
        // exercised as well.
        for (uint32_t rank = 1; rank <= table->OnlineCount() + 1; ++rank) table->GetEntryByRank(rank, false);
    }
    // Loading a reply must leave the player's name and mail untouched, and they were empty after
    // registration.
    Check(replied.GetPlayerName().Empty() && replied.GetOnlineMail().Empty());

    // And as a protected file.
    if (KW::TextCrypt::DeCrypt(text)) {
        KW::Leaderboards decoded(nullptr);
        Register(decoded);
        KW::LeaderboardsXML(decoded).LoadFromString(text);
    }
    return 0;
}
