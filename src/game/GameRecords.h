// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::GameRecords: what the player's files keep of the games, for the
// player data of the rules: the number of games played in the setting
// "played_counter", and the achievements in the score tables.
#pragma once

#include <cstdint>

#include "game/PlayerData.h"

namespace KW {
class Leaderboards;
class Settings;
}  // namespace KW

namespace Pipwhirl {

class GameRecords : public PlayerRecords {
public:
    // Registers "played_counter" with the settings. Either may be null (no
    // counter kept, no achievement checked).
    GameRecords(KW::Settings* settings, KW::Leaderboards* leaderboards);

    uint32_t CountGame() override;
    void CheckAchievements(uint32_t first, uint32_t last) override;

private:
    KW::Settings* settings;
    KW::Leaderboards* leaderboards;
};

// Reads a counter stored as text: digits only count, anything else (a sign,
// garbage, an empty text) reads as 0, and values past 2^32 - 1 saturate.
uint32_t ParseCounter(const char* text);

}  // namespace Pipwhirl
