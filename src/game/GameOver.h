// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::GameOver: the flight's dialog when the energy is used up. It
// enters the score into the table of the difficulty the game was played on,
// shows it beside the player's best on that difficulty ("New best!" with a
// fanfare when this game beat it) and offers another game, the high scores
// and the way back to the title.
//
// A game that made the top ten of the table asks for the name to stand
// beside it: the field opens ready for typing, prefilled with the last name
// used (Return keeps it, typing replaces it). The score is in the table from
// the start under that name, so nothing is lost whatever the player does
// next; a changed name renames the entry when the editing ends and becomes
// the player's name (the setting "username") for the games after. Return in
// the field is Play again: one press keeps the name and starts the next
// game.
//
// When the game went to the score server, a line under the score follows
// it: "verifying..." until the server's verdict arrives, then the verified
// rank or why the game was not counted.
#pragma once

#include <cstdint>

#include "foundation/TString.h"
#include "game/MenuState.h"

namespace Pipwhirl {

class PlayerData;

class GameOver : public MenuState {
public:
    // The flight's player data (the game's own when null).
    explicit GameOver(PlayerData* player = nullptr);
    bool Enter() override;
    void Update() override;
    void Exit() override;

    // For tests and tools: the rank of the entry this game made (0 none),
    // and whether it beat the best score before it.
    uint32_t EntryRank() const { return entry_rank; }
    bool NewBest() const { return new_best; }

private:
    void ShowScores(uint64_t score, uint64_t best_before);
    void AskForName();
    void KeepName();
    // Updates the verification line when the verdict changed.
    void ShowVerdict();

    PlayerData* player;
    int difficulty = 0;
    uint32_t entry_rank = 0;
    bool new_best = false;
    // The name the entry carries now.
    KW::TString entry_name;
    uint32_t submission = 0;  // the game's number at the score server, 0 for none
    int shown_outcome = -1;   // the outcome the line shows, -1 for none
};

}  // namespace Pipwhirl
