// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Highscores.h"

#include <cstdio>
#include <cstdlib>

#include "core/GameManager.h"
#include "data/Settings.h"
#include "foundation/TString.h"
#include "game/LeaderBoardHandler.h"
#include "online/Leaderboards.h"

namespace Pipwhirl {

namespace {
// The online time range the table shows (1: all time).
constexpr KW::Leaderboard_Mode kOnlineMode = 1;
// The time range passed to SetLeaderboardMode while the local list is shown.
constexpr KW::Leaderboard_Mode kLocalMode = 0;
}  // namespace

Highscores::Highscores() : MenuState(State_Highscores, true) {
    // The leaderboards are registered when the state is constructed, before any Enter.
    LeaderBoardHandler::Access().RegisterLeaderboards(*game_manager);
}

bool Highscores::Enter() {
    LoadDialogLayouts("layout_highscores.xml");
    // Over the game the dialog darkens the flight; over the title it does not.
    if (!parent || parent->ID() != State_Title) SetFloat("blackfade", 0.0f);
    // The difficulty tab starts on the stored difficulty setting. A non-numeric setting gives 0
    // through atoi.
    SetInt("dif_state", atoi(settings->Get("difficulty").c_str()));
    // Reset so that FillCount counts from this Enter. The Fill below makes it 1.
    fill_count = 0;
    Fill();
    return true;
}

void Highscores::Fill() {
    ++fill_count;
    // Records what is shown, so that Update can tell when the tab or the switch changes.
    shown_online = IsEventTrue(GetText("online_state"));
    shown_table = atoi(GetText("dif_state"));
    // Without leaderboards the rows keep whatever text they already had.
    if (!leaderboards) return;
    leaderboards->SetLeaderboardMode(shown_online ? kOnlineMode : kLocalMode);
    // A negative or unknown table id falls back to table 0.
    KW::Leaderboard_Table* table = shown_table >= 0 ? leaderboards->GetTableByID(uint32_t(shown_table)) : nullptr;
    if (!table) table = leaderboards->GetTableByID(0);
    char name[16], score[16], place[16], player[16];
    KW::TString text;
    // Ranks are 1-based and the variable names 0-based: rank 1 fills name0, score0, rank0 and
    // player0.
    for (uint32_t rank = 1; rank <= kRows; ++rank) {
        snprintf(name, sizeof name, "name%u", rank - 1);
        snprintf(score, sizeof score, "score%u", rank - 1);
        snprintf(place, sizeof place, "rank%u", rank - 1);
        snprintf(player, sizeof player, "player%u", rank - 1);
        KW::Leaderboard_TableEntry* entry = table ? table->GetEntryByRank(rank, !shown_online) : nullptr;
        // All four texts of a missing or placeholder entry are emptied, so rows from the
        // previously shown table do not linger.
        if (!entry || entry->placeholder) {
            for (const char* variable : {name, score, place, player}) SetText(variable, "");
            continue;
        }
        text.Printf("%u.  %s", rank, entry->name.c_str());
        SetText(name, text.c_str());
        text.Printf("%u.", rank);
        SetText(place, text.c_str());
        SetText(player, entry->name.c_str());
        // Emptied first because ConcatToString appends to the text.
        text = "";
        entry->score.ConcatToString(text, table->format);
        SetText(score, text.c_str());
    }
    // The mark shows only on the local list of the marked table, for ranks 1 to kRows. marked_row
    // is 0-based, so rank 3 gives row 2.
    const bool marked = !shown_online && table && int(table->id) == marked_table && marked_rank >= 1 &&
                        marked_rank <= kRows;
    SetInt("marked_row", marked ? int(marked_rank) - 1 : -1);
    // Kept so that Update can notice when the online count changes.
    shown_online_count = table ? table->OnlineCount() : 0;
}

void Highscores::MarkEntry(int table_id, uint32_t rank) {
    // Rank 0 also clears the table id, so no table matches.
    marked_table = rank > 0 ? table_id : -1;
    marked_rank = rank;
}

void Highscores::Exit() {
    // Clearing the mark here makes it last for a single opening of the dialog.
    MarkEntry(-1, 0);
    MenuState::Exit();
}

void Highscores::Update() {
    KW::GameState::Update();
    if (!MainLayout()) return;
    if (EventsAllowed()) {
        if (TakeEvent("back_click")) {
            Close();
            return;
        }
        if (TakeEvent("showcenter_click") && leaderboards) leaderboards->OpenScoreTablePage(uint32_t(shown_table), 0);
    }
    bool online = IsEventTrue(GetText("online_state"));
    int table_id = atoi(GetText("dif_state"));
    KW::Leaderboard_Table* table =
        leaderboards ? leaderboards->GetTableByID(table_id >= 0 ? uint32_t(table_id) : 0) : nullptr;
    // A change in the online entry count counts as a reply arriving, but only while the online
    // list is shown.
    bool reply_arrived = online && table && table->OnlineCount() != shown_online_count;
    if (online != shown_online || table_id != shown_table || reply_arrived) Fill();
}

}  // namespace Pipwhirl
