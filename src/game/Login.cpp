// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Login.h"

#include "data/Settings.h"
#include "game/LeaderBoardHandler.h"
#include "layout/LocaleManager.h"
#include "online/Leaderboards.h"

namespace Pipwhirl {

namespace {
const char* const kMailVariable = "email";
const char* const kErrorVariable = "login_error";

// The locale text that tells the player why a login failed (none for a
// login or logout that worked).
const char* FailureText(LoginResult result) {
    switch (result) {
        case Login_NoName: return "login_no_name";
        case Login_BadMail: return "login_bad_mail";
        case Login_NoServer: return "login_no_server";
        case Login_NoAnswer: return "login_no_answer";
        case Login_Done:
        case Login_LoggedOut: break;
    }
    return nullptr;
}
}  // namespace

Login::Login() : MenuState(State_Login, true) { settings->RegisterValue(kPlayerNameSetting, nullptr); }

bool Login::Enter() {
    LoadDialogLayouts("layout_login.xml");
    name_before = settings->Get(kPlayerNameSetting);
    mail_before = settings->Get(KW::kOnlineScoreMail);
    SetText(kPlayerNameSetting, name_before.c_str());
    SetText(kMailVariable, mail_before.c_str());
    SetText(kErrorVariable, "");
    return true;
}

void Login::Update() {
    KW::GameState::Update();
    if (!MainLayout()) return;
    settings->Set(kPlayerNameSetting, GetText(kPlayerNameSetting));
    settings->Set(KW::kOnlineScoreMail, GetText(kMailVariable));
    if (!EventsAllowed()) return;
    if (TakeEvent("cancel_click")) {
        settings->Set(kPlayerNameSetting, name_before.c_str());
        settings->Set(KW::kOnlineScoreMail, mail_before.c_str());
        Close();
    } else if (TakeEvent("back_click")) {
        LeaderBoardHandler& handler = LeaderBoardHandler::Access();
        const char* failure = FailureText(handler.LogInAsAsked(*settings));
        // A failed registration forgets the address; the field keeps it, so
        // the player can mend it and try again.
        settings->Set(KW::kOnlineScoreMail, GetText(kMailVariable));
        if (!failure) {
            Close();
            return;
        }
        SetText(kErrorVariable, KW::LocaleManager::Access().GetByNameDirect(failure).c_str());
    }
}

}  // namespace Pipwhirl
