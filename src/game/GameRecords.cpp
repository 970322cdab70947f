// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/GameRecords.h"

#include "core/GameManager.h"
#include "data/Settings.h"
#include "online/Leaderboards.h"

namespace Pipwhirl {

namespace {

const char* const kPlayedCounter = "played_counter";

}  // namespace

uint32_t ParseCounter(const char* text) {
    uint64_t value = 0;
    // Stops at the first non-digit, so "12x" reads 12, and a null text reads 0; the 64-bit sum
    // lets the overflow check run before any wrap.
    for (const char* p = text; p && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + uint64_t(*p - '0');
        // For example, "4294967296" reaches 4294967296, which is past UINT32_MAX, so it returns
        // UINT32_MAX.
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    return uint32_t(value);
}

GameRecords::GameRecords(KW::Settings* settings, KW::Leaderboards* leaderboards)
    : settings(settings), leaderboards(leaderboards) {
    if (settings) settings->RegisterValue(kPlayedCounter, "0");
}

uint32_t GameRecords::CountGame() {
    uint32_t played = settings ? ParseCounter(settings->Get(kPlayedCounter).c_str()) : 0;
    // A saturated counter stays at UINT32_MAX instead of wrapping to 0.
    if (played != UINT32_MAX) played += 1;
    if (settings) settings->Set(kPlayedCounter, unsigned(played));
    return played;
}

void GameRecords::CheckAchievements(uint32_t first, uint32_t last) {
    if (leaderboards) leaderboards->CheckAchievementConditions(first, last);
}

PlayerData& PlayerData::Access() {
    KW::GameManager& manager = KW::GameManager::Access();
    // Function-local statics are built on the first call; records is built before instance, which
    // is given its address, and later calls return the same object.
    static GameRecords records(manager.GetSettings(), &manager.GetLeaderboards());
    static PlayerData instance(&records);
    return instance;
}

}  // namespace Pipwhirl
