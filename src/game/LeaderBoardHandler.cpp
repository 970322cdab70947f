// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/LeaderBoardHandler.h"

#include "core/GameManager.h"
#include "core/Settings.h"
#include "foundation/TString.h"
#include "layout/Locale.h"
#include "layout/LocaleManager.h"
#include "online/SocialHook.h"
#include "online/Leaderboards.h"

namespace Pipwhirl {

namespace {

struct TableInfo {
    const char* name;
    const char* online_id;
};

// Indexed by difficulty, which is also the table id.
constexpr TableInfo kTables[LeaderBoardHandler::kTableCount] = {
    {"Easy", "PipwhirlEasy"},
    {"Normal", "PipwhirlNormal"},
    {"Hard", "PipwhirlHard"},
};

constexpr KW::Leaderboard_DefaultEntry kDefaultEntries[] = {
    {"Marlow", 10000}, {"Fenna", 9000}, {"Kestrel", 8000}, {"Quill", 7000}, {"Lune", 6000},
    {"Petra", 5000},   {"Ismo", 4000},  {"Vesna", 3000},   {"Orrin", 2000}, {"Tobin", 1000},
};

const char* const kUserName = "username";

}  // namespace

LeaderBoardHandler& LeaderBoardHandler::Access() {
    static LeaderBoardHandler instance;
    return instance;
}

void LeaderBoardHandler::RegisterLeaderboards(KW::GameManager& game) {
    manager = &game;
    RegisterLeaderboards(game.GetLeaderboards());
}

void LeaderBoardHandler::RegisterLeaderboards(KW::Leaderboards& boards) {
    if (leaderboards == &boards && boards.TableCount() >= kTableCount) return;
    leaderboards = &boards;
    post_table = nullptr;
    for (uint32_t id = 0; id < kTableCount; ++id) {
        if (boards.GetTableByID(id)) continue;
        KW::Leaderboard_Table* table = boards.RegisterTable(id, kTables[id].name, kTables[id].online_id,
                                                            KW::Leaderboard_ScoreFormat_Int64, kNameLengthLimit);
        if (table) table->FillWithDefaults(kDefaultEntries, uint32_t(sizeof kDefaultEntries / sizeof *kDefaultEntries));
    }
}

void LeaderBoardHandler::CheckAndAddNewHiscore(DifficultyLevel difficulty, unsigned int score) {
    if (!leaderboards) return;
    if (!leaderboards->GetTableByID(uint32_t(difficulty))) return;
    post_table = leaderboards->GetTableByID(uint32_t(difficulty));
    post_score = score;
    KW::Leaderboard_Score entry = KW::Leaderboard_Score::FromUnsigned(score);
    leaderboards->EnterScore(uint32_t(difficulty), entry, nullptr, false);
}

void LeaderBoardHandler::Post(KW::SocialHook& social_hook) {
    if (!post_table) return;
    KW::TString text;
    BuildHiscoreText(text, post_score);
    social_hook.ClearPostState();
    social_hook.Publish("%fb_app_desc", "%fb_hiscore_title", text.c_str(), "%fb_link_url", "%fb_icon_hiscore");
    post_table = nullptr;
}

void LeaderBoardHandler::BuildHiscoreText(KW::TString& out, unsigned int score) {
    // The translator's text gets the score and nothing else to format.
    KW::FormatLocaleText(out, KW::LocaleManager::Access().GetByNameDirect("fb_hiscore_text").c_str(),
                               {static_cast<long long>(score)});
}

bool LeaderBoardHandler::IsLoggedIn() const { return leaderboards && leaderboards->IsConnectedToOnlineService(); }

void LeaderBoardHandler::UpdateLoginStatusBySettings(KW::Settings& settings) {
    if (!leaderboards) return;
    Login(!settings.Get(KW::kOnlineScoreMail).Empty() && !settings.Get(kUserName).Empty(), settings);
}

void LeaderBoardHandler::Login(bool on, KW::Settings& settings) {
    if (!leaderboards) return;
    if (on) {
        const KW::TString& name = settings.Get(kUserName);
        const KW::TString& mail = settings.Get(KW::kOnlineScoreMail);
        // Logged in as someone else (the login dialog changed the name or
        // the address) counts as a new login.
        if (leaderboards->IsConnectedToOnlineService() && leaderboards->GetPlayerName().Equals(name) &&
            leaderboards->GetOnlineMail().Equals(mail))
            return;
        leaderboards->SetOnlinePlayerName(KW::TString(name), KW::TString(mail));
    } else if (!leaderboards->GetOnlineMail().Empty()) {
        leaderboards->SetOnlinePlayerName(KW::TString(leaderboards->GetPlayerName()), KW::TString());
    }
}

}  // namespace Pipwhirl
