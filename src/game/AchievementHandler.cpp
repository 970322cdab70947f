// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/AchievementHandler.h"

#include "core/GameManager.h"
#include "foundation/Closure.h"
#include "foundation/Hash.h"
#include "foundation/TString.h"
#include "layout/Layout.h"
#include "layout/LocaleManager.h"
#include "online/SocialHook.h"
#include "online/Leaderboards.h"
#include "game/PlayerData.h"

namespace Pipwhirl {

namespace {

// An achievement is reached when its counter is above the threshold.
struct AchievementRule {
    const char* name;
    // A pointer to a PlayerData member, so one rule table can read any of the player's counters.
    uint32_t PlayerData::*counter;
    // The rule is reached when the counter is strictly greater than this value. For example,
    // Collect100Coins needs coins > 99, so 100 coins.
    uint32_t above;
};

// In id order: the player data asks for checks by these ids.
constexpr AchievementRule kRules[AchievementHandler::kCount] = {
    {"Play5Times", &PlayerData::games_played, 5},
    {"Play25Times", &PlayerData::games_played, 25},
    {"Collect100Coins", &PlayerData::coins, 99},
    {"Collect1000Coins", &PlayerData::coins, 999},
    {"Collect10000Coins", &PlayerData::coins, 9999},
    {"CollectAllCoinsIn500Meters", &PlayerData::coin_chain, 49},
    {"CollectAllCoinsIn1000Meters", &PlayerData::coin_chain, 99},
    {"Collect25Flowers", &PlayerData::flowers, 24},
    {"Collect50Flowers", &PlayerData::flowers, 49},
    {"Fly500Meters", &PlayerData::checkpoints, 9},
    {"Fly5000Meters", &PlayerData::checkpoints, 99},
    {"Fly1000MetersWithoutCoin", &PlayerData::checkpoints_since_coin, 9},
    {"Fly1000MetersWithoutFlower", &PlayerData::checkpoints_since_flower, 24},
    {"Grow50Times", &PlayerData::mushrooms, 49},
    {"Get9999Points", &PlayerData::score, 9998},
    {"Get99999Points", &PlayerData::score, 99998},
    {"Get999999Points", &PlayerData::score, 999998},
    {"Get9999999Points", &PlayerData::score, 9999998},
    {"Get99999999Points", &PlayerData::score, 99999998},
    {"Get199999999Points", &PlayerData::score, 199999998},
};

using Callback = KW::ClosureDispMethod_1R<AchievementHandler, KW::Leaderboard_Achievement*, bool>;

// Hashes of the layout variable names, computed at compile time and used as keys for
// SetVariableText.
constexpr uint32_t kShowUnlockHash = KW::HashConst("showunlock");
constexpr uint32_t kUnlockDescHash = KW::HashConst("unlockdesc");
constexpr uint32_t kUnlockNameHash = KW::HashConst("unlockname");

}  // namespace

AchievementHandler& AchievementHandler::Access() {
    // Built on the first call and bound to the game's PlayerData from then on.
    static AchievementHandler instance(&PlayerData::Access());
    return instance;
}

// Ids of kCount and above give null.
const char* AchievementHandler::Name(uint32_t id) { return id < kCount ? kRules[id].name : nullptr; }

void AchievementHandler::RegisterAchievements(KW::GameManager& game) {
    // Kept so that OnTriggerAchievementMessage can find the running state later. Until this is
    // called, that method refuses every message.
    manager = &game;
    KW::Leaderboards& boards = game.GetLeaderboards();
    for (uint32_t id = 0; id < kCount; ++id) {
        // For example, rule Play5Times is registered as "aid_Play5Times" with description key
        // "aid_desc_Play5Times". The name text is also passed as the last argument.
        KW::TString name("aid_"), description("aid_desc_");
        name += kRules[id].name;
        description += kRules[id].name;
        boards.RegisterAchievement(id, name.c_str(), description.c_str(), name.c_str());
    }
    // Both closures bind this handler, so the score tables call back into its two methods.
    Callback checker(this, &AchievementHandler::OnCheckAchievementCondition);
    Callback listener(this, &AchievementHandler::OnTriggerAchievementMessage);
    boards.SetConditionChecker(&checker);
    boards.SetMessageListener(&listener);
}

bool AchievementHandler::OnCheckAchievementCondition(KW::Leaderboard_Achievement* achievement) {
    // A missing achievement, no player data, or an id past the rule table reads as not reached.
    if (!achievement || !player || achievement->id >= kCount) return false;
    const AchievementRule& rule = kRules[achievement->id];
    // The counter is picked through the rule's member pointer.
    return player->*rule.counter > rule.above;
}

bool AchievementHandler::OnTriggerAchievementMessage(KW::Leaderboard_Achievement* achievement) {
    // Refusing while a state change is pending lets the engine offer the message again, so the
    // state that follows can show it.
    if (!manager || manager->IsChangePending()) return false;
    KW::GameState* state = manager->Current();
    if (!state || !state->MainLayout()) return false;
    // Remembered so that a later Post publishes this achievement.
    to_post = achievement;
    KW::Layout* layout = state->MainLayout();
    // Sets the showunlock variable to zero as text.
    layout->SetVariableText(kShowUnlockHash, "0.000000");
    // The banner names the achievement and says below, smaller, what it
    // took. Locale texts are stored as they are, never evaluated.
    const KW::LocaleManager& locale = KW::LocaleManager::Access();
    // The stored name and description are locale keys ("aid_..." and "aid_desc_..."). Their
    // translated texts fill the banner's two variables.
    layout->SetVariableText(kUnlockNameHash, locale.GetByNameDirect(achievement->name.c_str()).c_str());
    layout->SetVariableText(kUnlockDescHash, locale.GetByNameDirect(achievement->description.c_str()).c_str());
    return true;
}

void AchievementHandler::Post(KW::SocialHook& social_hook) {
    if (!to_post) return;
    const KW::LocaleManager& locale = KW::LocaleManager::Access();
    social_hook.ClearPostState();
    // The "%fb_..." arguments are passed as they stand; only the name and description are
    // translated here.
    social_hook.Publish("%fb_app_desc", locale.GetByNameDirect(to_post->name.c_str()).c_str(),
                     locale.GetByNameDirect(to_post->description.c_str()).c_str(), "%fb_link_url",
                     "%fb_icon_medal");
    // Cleared so that each unlock message is posted at most once.
    to_post = nullptr;
}

}  // namespace Pipwhirl
