// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Welcome.h"

#include "core/Settings.h"
#include "online/SocialHook.h"
#include "online/Leaderboards.h"
#include "game/LeaderBoardHandler.h"
#include "game/Login.h"

namespace Pipwhirl {

Welcome::Welcome() : MenuState(State_Welcome, true) {
    settings->RegisterValue("username", nullptr);
    settings->RegisterValue("useonlinescores", nullptr);
    sub_states.RegisterState(new Login());
}

bool Welcome::Enter() {
    LoadDialogLayouts("layout_welcome.xml");
    return true;
}

void Welcome::Update() {
    KW::GameState::Update();
    if (!MainLayout()) return;
    SetInt("usefb_state", social_hook && social_hook->IsLoggedIn() ? 1 : 0);
    bool online_wanted = IsEventTrue(GetText("useonlinescores_state"));
    if (EventsAllowed()) {
        if (TakeEvent("usefb_click")) {
            if (social_hook) social_hook->ToggleLogin();
        } else if (TakeEvent("useonlinescores_click")) {
            if (online_wanted) {
                sub_states.ChangeToState(State_Login);
            } else {
                settings->Set(KW::kOnlineScoreMail, "");
                LeaderBoardHandler::Access().UpdateLoginStatusBySettings(*settings);
            }
        } else if (TakeEvent("back_click")) {
            Close();
        }
    }
    SetInt("useonlinescores_state", leaderboards && leaderboards->IsConnectedToOnlineService() ? 1 : 0);
}

void Welcome::Exit() {
    LeaderBoardHandler::Access().UpdateLoginStatusBySettings(*settings);
    MenuState::Exit();
}

}  // namespace Pipwhirl
