// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/GameOver.h"

#include <cstdio>
#include <cstdlib>

#include "core/GameManager.h"
#include "core/Settings.h"
#include "online/SocialHook.h"
#include "game/Highscores.h"
#include "game/Landscape.h"
#include "game/LeaderBoardHandler.h"
#include "game/PlayerData.h"

namespace Pipwhirl {

GameOver::GameOver(PlayerData* player) : MenuState(State_GameOver, true), player(player) {
    sub_states.RegisterState(new Highscores());
}

bool GameOver::Enter() {
    LoadStdLayouts("layout_enter_sub.xml", "layout_gameover.xml", "layout_exit_sub_fast.xml", nullptr, nullptr);
    PlayerData& data = player ? *player : PlayerData::Access();
    // The setting cannot change during a game (the pause menu has no
    // difficulty), so it is the difficulty the game was played on; a damaged
    // value counts as the default, as it did for the landscape.
    int difficulty = ClampDifficulty(atoi(settings->Get("difficulty").c_str()));
    LeaderBoardHandler::Access().CheckAndAddNewHiscore(static_cast<DifficultyLevel>(difficulty), data.score);
    char text[16];
    snprintf(text, sizeof text, "%u", data.score);
    SetText("score", text);
    return true;
}

void GameOver::Update() {
    KW::GameState::Update();
    if (!MainLayout() || !EventsAllowed()) return;
    if (TakeEvent("back_click")) {
        game_manager->ChangeToState(State_Title);
    } else if (TakeEvent("hiscores_click")) {
        sub_states.ChangeToState(State_Highscores);
    } else if (TakeEvent("play_click")) {
        if (parent) parent->SubStates().ChangeToState(State_TryAgain);
    } else if (TakeEvent("facebook_click")) {
        if (social_hook) LeaderBoardHandler::Access().Post(*social_hook);
    }
}

}  // namespace Pipwhirl
