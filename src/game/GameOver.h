// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::GameOver: the flight's dialog when the energy is used up. It
// enters the score into the table of the difficulty the game was played on
// and offers another game, the high scores and the way back to the title.
#pragma once

#include "game/MenuState.h"

namespace Pipwhirl {

class PlayerData;

class GameOver : public MenuState {
public:
    // The flight's player data (the game's own when null).
    explicit GameOver(PlayerData* player = nullptr);
    bool Enter() override;
    void Update() override;

private:
    PlayerData* player;
};

}  // namespace Pipwhirl
