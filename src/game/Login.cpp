// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Login.h"

#include "core/Settings.h"
#include "online/Leaderboards.h"
#include "game/LeaderBoardHandler.h"

namespace Pipwhirl {

namespace {
const char* const kUserName = "username";
const char* const kMailVariable = "email";
}  // namespace

Login::Login() : MenuState(State_Login, true) { settings->RegisterValue(kUserName, nullptr); }

bool Login::Enter() {
    LoadDialogLayouts("layout_login.xml");
    SetText(kUserName, settings->Get(kUserName).c_str());
    SetText(kMailVariable, settings->Get(KW::kOnlineScoreMail).c_str());
    return true;
}

void Login::Update() {
    KW::GameState::Update();
    if (!MainLayout()) return;
    if (EventsAllowed() && TakeEvent("back_click")) {
        Close();
        return;
    }
    settings->Set(kUserName, GetText(kUserName));
    settings->Set(KW::kOnlineScoreMail, GetText(kMailVariable));
}

void Login::Exit() {
    LeaderBoardHandler::Access().UpdateLoginStatusBySettings(*settings);
    MenuState::Exit();
}

}  // namespace Pipwhirl
