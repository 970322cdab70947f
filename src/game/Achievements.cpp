// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Achievements.h"

#include <cstdio>

#include "core/GameManager.h"
#include "foundation/TString.h"
#include "layout/Locale.h"
#include "layout/LocaleManager.h"
#include "online/Leaderboards.h"
#include "game/AchievementHandler.h"

namespace Pipwhirl {

Achievements::Achievements() : MenuState(State_Achievements, true) {
    // Registers all achievements with the score tables as soon as this state is constructed, using
    // the manager from the base state.
    AchievementHandler::Access().RegisterAchievements(*game_manager);
}

bool Achievements::Enter() {
    LoadDialogLayouts("layout_achievements.xml");
    unsigned reached = 0;
    // Sixteen bytes hold "won" plus the two digits of ids up to 19 and the NUL.
    char name[16];
    for (uint32_t id = 0; id < AchievementHandler::kCount; ++id) {
        // Without score tables, every achievement shows as not won.
        KW::Leaderboard_Achievement* achievement = leaderboards ? leaderboards->GetAchievementByID(id) : nullptr;
        bool won = achievement && achievement->achieved;
        // The bool adds 1 for each achievement won, giving the count shown in the summary.
        reached += won;
        snprintf(name, sizeof name, "won%u", id);
        // The layout gets one flag per achievement, "won0" to "won19", as 1.0 or 0.0.
        SetFloat(name, won ? 1.0f : 0.0f);
    }
    // The translator's text gets the two counts and nothing else to format.
    KW::TString text;
    KW::FormatLocaleText(text, KW::LocaleManager::Access().GetByNameDirect("unlocked").c_str(),
                               {static_cast<long long>(reached), static_cast<long long>(AchievementHandler::kCount)});
    SetText("unlocked", text.c_str());
    return true;
}

void Achievements::Update() {
    // The base state's update runs first and every frame, even when no events are handled.
    KW::GameState::Update();
    if (!MainLayout() || !EventsAllowed()) return;
    // The else makes one frame act on at most one of the two clicks, and the back click wins.
    if (TakeEvent("back_click")) Close();
    else if (TakeEvent("showcenter_click") && leaderboards) leaderboards->OpenScoreTablePage(1, -1);
}

}  // namespace Pipwhirl
