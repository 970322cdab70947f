// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Welcome.h"

#include "data/Settings.h"
#include "game/LeaderBoardHandler.h"
#include "game/Login.h"
#include "online/Leaderboards.h"
#include "online/SocialHook.h"

namespace Pipwhirl {

namespace {
// "1": greet at every start; "0": never again; empty: not decided yet (the
// first start greets, and the choice defaults to "don't show again").
const char* const kShowWelcome = "show_welcome";
}  // namespace

// Registers the settings the dialog reads and writes, and Login as its sub state, which the
// online-scores switch opens when it is turned on.
Welcome::Welcome() : MenuState(State_Welcome, true) {
    settings->RegisterValue(kPlayerNameSetting, nullptr);
    settings->RegisterValue("useonlinescores", nullptr);
    settings->RegisterValue(kShowWelcome, nullptr);
    sub_states.RegisterState(new Login());
}

// Only an explicit "0" stops the greeting; "1" and an empty, undecided value both greet.
bool Welcome::ShowsAtStart(const KW::Settings& settings) { return !settings.Get(kShowWelcome).Equals("0"); }

bool Welcome::Enter() {
    LoadDialogLayouts("layout_welcome.xml");
    // The "don't show again" box is ticked unless the setting is exactly "1", so an undecided
    // (empty) setting opens with it ticked.
    SetInt("dont_show_state", settings->Get(kShowWelcome).Equals("1") ? 0 : 1);
    return true;
}

void Welcome::Update() {
    KW::GameState::Update();
    if (!MainLayout()) return;
    SetInt("usefb_state", social_hook && social_hook->IsLoggedIn() ? 1 : 0);
    // Read before the events are handled: turning the switch on opens Login, turning it off clears
    // the stored online mail and refreshes the login status.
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
        } else if (TakeEvent("dont_show_click")) {
            settings->Set(kShowWelcome, IsEventTrue(GetText("dont_show_state")) ? "0" : "1");
        }
    }
    // Overwritten every frame after the events, so the switch shows whether the leaderboards are
    // connected, whatever was clicked.
    SetInt("useonlinescores_state", leaderboards && leaderboards->IsConnectedToOnlineService() ? 1 : 0);
}

void Welcome::Exit() {
    // Closed without touching the switch, the first greeting is the last.
    if (MainLayout()) settings->Set(kShowWelcome, IsEventTrue(GetText("dont_show_state")) ? "0" : "1");
    // Runs on every exit, even without a layout, so the login status follows whatever Login or the
    // switch left in the settings.
    LeaderBoardHandler::Access().UpdateLoginStatusBySettings(*settings);
    MenuState::Exit();
}

}  // namespace Pipwhirl
