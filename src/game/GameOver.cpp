// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/GameOver.h"

#include <cstdio>
#include <cstdlib>

#include "core/GameManager.h"
#include "data/Settings.h"
#include "foundation/Log.h"
#include "foundation/Utf8.h"
#include "game/Highscores.h"
#include "game/Landscape.h"
#include "game/LeaderBoardHandler.h"
#include "game/PlayerData.h"
#include "layout/Layout.h"
#include "layout/LayoutAnimation.h"
#include "layout/Locale.h"
#include "layout/LocaleManager.h"
#include "online/Leaderboards.h"
#include "online/ReplayUpload.h"
#include "online/SocialHook.h"

namespace Pipwhirl {

namespace {
const char* const kNameVariable = "entry_name";
const char* const kNameField = "name_field";
// What an entry without a name is called.
const char* const kNoName = "You";

// The text with blanks cut from both ends (a flap key still held at the
// burst types a blank into the field).
KW::TString Trimmed(const char* text) {
    while (*text == ' ') ++text;
    KW::TString out(text);
    uint32_t n = out.Length();
    while (n > 0 && out.c_str()[n - 1] == ' ') --n;
    out.SetLength(n);
    return out;
}
}  // namespace

GameOver::GameOver(PlayerData* player) : MenuState(State_GameOver, true), player(player) {
    settings->RegisterValue(kPlayerNameSetting, nullptr);
    sub_states.RegisterState(new Highscores());
}

bool GameOver::Enter() {
    LoadStdLayouts("layout_enter_sub.xml", "layout_gameover.xml", "layout_exit_sub_fast.xml", nullptr, nullptr);
    PlayerData& data = player ? *player : PlayerData::Access();
    // The setting cannot change during a game (the pause menu has no
    // difficulty), so it is the difficulty the game was played on; a damaged
    // value counts as the default, as it did for the landscape.
    difficulty = ClampDifficulty(atoi(settings->Get("difficulty").c_str()));
    LeaderBoardHandler& scores = LeaderBoardHandler::Access();
    const DifficultyLevel level = static_cast<DifficultyLevel>(difficulty);
    const uint64_t best_before = scores.BestOwnScore(level);
    entry_rank = scores.CheckAndAddNewHiscore(level, data.score);
    new_best = data.score > best_before;
    ShowScores(data.score, best_before);
    // The game went to the score server when it ended, before this dialog
    // opened.
    submission = scores.TakeUnshownSubmission();
    shown_outcome = -1;
    SetText("verify", "");
    ShowVerdict();
    entry_name.Clear();
    if (entry_rank >= 1 && entry_rank <= Highscores::kRows) AskForName();
    return true;
}

void GameOver::ShowScores(uint64_t score, uint64_t best_before) {
    char text[24];
    snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(score));
    SetText("score", text);
    KW::TString best;
    const uint64_t best_now = new_best ? score : best_before;
    KW::FormatLocaleText(best, KW::LocaleManager::Access().GetByNameDirect("best_score").c_str(),
                               {static_cast<long long>(best_now)});
    SetText("best", best.c_str());
    SetInt("new_best", new_best ? 1 : 0);
}

// Opens the name field on the new entry, with the name it was entered under.
void GameOver::AskForName() {
    const KW::Leaderboard_TableEntry* entry = nullptr;
    if (leaderboards)
        if (KW::Leaderboard_Table* table = leaderboards->GetTableByID(uint32_t(difficulty)))
            entry = table->GetEntryByRank(entry_rank, true);
    entry_name = entry ? entry->name.c_str() : "";
    // Prefilled with the name the entry got, unless that is the stand-in.
    SetText(kNameVariable, entry_name.Equals(kNoName) ? "" : entry_name.c_str());
    SetInt("name_prompt", 1);
    KW::Layout_Animation* animation = MainLayout() ? MainLayout()->CurrentAnimation() : nullptr;
    if (KW::Layout_AnimationItem* field = animation ? animation->GetAnimationItemByName(kNameField) : nullptr) {
        animation->SetFocusedItem(field);
        animation->ShowKeyboard(field, true);
    }
}

// Gives the entry the name in the field once the player has finished
// typing it; an empty field keeps the name the entry had.
void GameOver::KeepName() {
    if (entry_rank == 0 || !MainLayout() || MainLayout()->IsEditing()) return;
    KW::TString name(GetText(kNameVariable));
    KW::Utf8Truncate(name, kPlayerNameMax);
    name = Trimmed(name.c_str());
    if (name.Empty()) {
        SetText(kNameVariable, entry_name.Equals(kNoName) ? "" : entry_name.c_str());
        return;
    }
    if (name.Equals(entry_name)) return;
    if (!LeaderBoardHandler::Access().RenameEntry(static_cast<DifficultyLevel>(difficulty), entry_rank, name.c_str()))
        return;
    entry_name = name;
    settings->Set(kPlayerNameSetting, name.c_str());
    if (leaderboards) leaderboards->SetPlayerName(name.c_str());
}

void GameOver::ShowVerdict() {
    KW::ReplayVerdict verdict;
    if (!submission || !game_manager->GetLeaderboards().GetSubmissionVerdict(submission, verdict)) return;
    if (int(verdict.outcome) == shown_outcome) return;
    shown_outcome = int(verdict.outcome);
    KW::TString text;
    LeaderBoardHandler::BuildVerdictText(verdict, text);
    SetText("verify", text.c_str());
    // Said on stderr as well, for a player who wonders why a game is not on
    // the web page.
    if (verdict.outcome == KW::ReplayVerdict::Outcome_Refused)
        KW::LogWarning("the score server did not count the game: %s", verdict.reason.c_str());
    else if (verdict.outcome == KW::ReplayVerdict::Outcome_Failed)
        KW::LogWarning("the game could not be verified: %s", verdict.reason.c_str());
    else if (verdict.outcome == KW::ReplayVerdict::Outcome_Verified)
        KW::LogNotice("the score server verified the game: score %u, rank %u", verdict.score, verdict.rank);
}

void GameOver::Update() {
    KW::GameState::Update();
    ShowVerdict();
    if (!MainLayout()) return;
    KeepName();
    if (!EventsAllowed()) return;
    if (TakeEvent("back_click")) {
        game_manager->ChangeToState(State_Title);
    } else if (TakeEvent("hiscores_click")) {
        if (Highscores* table = static_cast<Highscores*>(sub_states.FindState(State_Highscores)))
            table->MarkEntry(difficulty, entry_rank);
        sub_states.ChangeToState(State_Highscores);
    } else if (TakeEvent("play_click") || TakeEvent("field_return")) {
        // Return in the name field keeps the name (KeepName above) and
        // starts the next game at once, as it does without a name to ask.
        if (parent) parent->SubStates().ChangeToState(State_TryAgain);
    } else if (TakeEvent("facebook_click")) {
        if (social_hook) LeaderBoardHandler::Access().Post(*social_hook);
    }
}

void GameOver::Exit() {
    // Leaving while still typing keeps what was typed.
    if (MainLayout()) {
        MainLayout()->ExitEditMode();
        KeepName();
    }
    MenuState::Exit();
}

}  // namespace Pipwhirl
