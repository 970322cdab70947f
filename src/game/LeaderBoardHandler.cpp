// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/LeaderBoardHandler.h"

#include <cstring>

#include "core/GameManager.h"
#include "data/Settings.h"
#include "foundation/TString.h"
#include "foundation/Utf8.h"
#include "game/Replay.h"
#include "layout/Locale.h"
#include "layout/LocaleManager.h"
#include "online/Leaderboards.h"
#include "online/ReplayUpload.h"
#include "online/ScoreService.h"
#include "online/SocialHook.h"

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

const char* const kUserName = kPlayerNameSetting;

// What the score server takes for an address: something, an '@', a dot
// somewhere after it, no blanks. The server decides the rest.
bool LooksLikeMail(const char* mail) {
    const char* at = strchr(mail, '@');
    if (!at || at == mail || strpbrk(mail, " \t") || strchr(at + 1, '@')) return false;
    const char* dot = strrchr(at, '.');
    return dot && dot > at + 1 && dot[1] != 0;
}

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

uint32_t LeaderBoardHandler::CheckAndAddNewHiscore(DifficultyLevel difficulty, unsigned int score) {
    if (!leaderboards) return 0;
    KW::Leaderboard_Table* table = leaderboards->GetTableByID(uint32_t(difficulty));
    // A game without a point is no score: the tables keep none (their
    // reader drops such entries).
    if (!table || score == 0) return 0;
    post_table = table;
    post_score = score;
    // The name the player gave last, where the scores keep theirs when the
    // setting has none (a file from before names were asked for).
    if (manager && !manager->GetSettings()->Get(kUserName).Empty())
        leaderboards->SetPlayerName(manager->GetSettings()->Get(kUserName).c_str());
    KW::Leaderboard_Score entry = KW::Leaderboard_Score::FromUnsigned(score);
    // The rank the score takes, found the way the table inserts it; the
    // entry there is the new one unless the table refused a duplicate.
    KW::Leaderboard_Score probe = entry;
    const uint32_t rank = table->IsHighscore(probe);
    leaderboards->EnterScore(uint32_t(difficulty), entry, nullptr, false);
    const KW::Leaderboard_TableEntry* made = table->GetEntryByRank(rank, true);
    return made && entry.date == 0 && made->score.value == entry.value ? rank : 0;
}

uint64_t LeaderBoardHandler::BestOwnScore(DifficultyLevel difficulty) const {
    const KW::Leaderboard_Table* table = leaderboards ? leaderboards->GetTableByID(uint32_t(difficulty)) : nullptr;
    if (!table) return 0;
    // Best first: the first entry a player made is the best.
    for (const KW::Leaderboard_TableEntry* entry : table->local_entries)
        if (entry->score.date != KW::Leaderboard_Score::kDefaultDate) return entry->score.value;
    return 0;
}

bool LeaderBoardHandler::RenameEntry(DifficultyLevel difficulty, uint32_t rank, const char* name) {
    KW::Leaderboard_Table* table = leaderboards ? leaderboards->GetTableByID(uint32_t(difficulty)) : nullptr;
    KW::Leaderboard_TableEntry* entry = table ? table->GetEntryByRank(rank, true) : nullptr;
    if (!entry) return false;
    KW::TString cut(name ? name : "");
    KW::Utf8Truncate(cut, kPlayerNameMax);
    if (entry->name.Equals(cut)) return true;
    entry->Set(entry->score, cut.c_str(), table->name_length_limit);
    leaderboards->SetModified(true);
    return true;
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

void LeaderBoardHandler::SubmitFinishedGame(KW::Leaderboards& boards, const ReplayGame& game) {
    // A game left before its end, or one without a score, has nothing to
    // rank; its replay would only be refused.
    if (game.result.game_over < 0 || game.result.score == 0 || !boards.IsConnectedToOnlineService()) return;
    if (uint32_t number = boards.SubmitReplay(EncodeReplay({game}))) unshown_submission = number;
}

uint32_t LeaderBoardHandler::TakeUnshownSubmission() {
    uint32_t number = unshown_submission;
    unshown_submission = 0;
    return number;
}

void LeaderBoardHandler::BuildVerdictText(const KW::ReplayVerdict& verdict, KW::TString& out) {
    const KW::Locale& locale = KW::LocaleManager::Access();
    out.Clear();
    switch (verdict.outcome) {
    case KW::ReplayVerdict::Outcome_Pending:
        out = locale.GetByNameDirect("verifying");
        break;
    case KW::ReplayVerdict::Outcome_Verified:
        if (verdict.rank)
            KW::FormatLocaleText(out, locale.GetByNameDirect("verified_rank").c_str(),
                                 {static_cast<long long>(verdict.rank)});
        else
            out = locale.GetByNameDirect("verified");
        break;
    case KW::ReplayVerdict::Outcome_Refused: {
        // Each reason the game knows has a text of its own ("refused_
        // mismatch"); one from a newer server reads as a plain refusal.
        KW::TString name("refused_");
        name += verdict.reason.c_str();
        out = locale.GetByNameDirect(name.c_str());
        if (out.Empty()) out = locale.GetByNameDirect("refused");
        break;
    }
    case KW::ReplayVerdict::Outcome_Failed:
        out = locale.GetByNameDirect(verdict.busy ? "verify_busy" : "verify_failed");
        break;
    }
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

LoginResult LeaderBoardHandler::LogInAsAsked(KW::Settings& settings) {
    const KW::TString& name = settings.Get(kUserName);
    const KW::TString& mail = settings.Get(KW::kOnlineScoreMail);
    if (mail.Empty()) {
        Login(false, settings);
        return Login_LoggedOut;
    }
    if (name.Empty()) return Login_NoName;
    if (!LooksLikeMail(mail.c_str())) return Login_BadMail;
    if (KW::ScoreServiceURL().Empty()) return Login_NoServer;
    Login(true, settings);
    return IsLoggedIn() ? Login_Done : Login_NoAnswer;
}

}  // namespace Pipwhirl
