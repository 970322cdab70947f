// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::AchievementHandler: the game's twenty achievements.
//
// The engine's score tables know achievements only by id and name; this
// handler registers them, answers whether one is reached from the player's
// counters, shows the unlock message in the running state's main layout and
// hands an unlocked achievement to the social network. The unlock message is
// refused while a state switch is pending, so the engine offers it again
// next frame and it is shown in the state that follows.
#pragma once

#include <cstdint>

namespace KW {
class SocialHook;
class GameManager;
class Leaderboard_Achievement;
}  // namespace KW

namespace Pipwhirl {

class PlayerData;

class AchievementHandler {
public:
    static constexpr uint32_t kCount = 20;

    // The game's instance, reading the game's player data.
    static AchievementHandler& Access();
    explicit AchievementHandler(PlayerData* player) : player(player) {}

    // Registers the achievements with the manager's score tables and
    // installs the condition checker and the message listener.
    void RegisterAchievements(KW::GameManager& manager);
    bool OnCheckAchievementCondition(KW::Leaderboard_Achievement* achievement);
    // False (try again later) when no state can show the message now.
    bool OnTriggerAchievementMessage(KW::Leaderboard_Achievement* achievement);
    // Posts the achievement of the last unlock message, once.
    void Post(KW::SocialHook& social_hook);

    // "Play5Times" ... for ids 0 .. 19, null past them.
    static const char* Name(uint32_t id);
    KW::Leaderboard_Achievement* WaitingForPost() const { return to_post; }

private:
    KW::GameManager* manager = nullptr;
    PlayerData* player;
    KW::Leaderboard_Achievement* to_post = nullptr;
};

}  // namespace Pipwhirl
