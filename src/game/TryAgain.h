// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::TryAgain: the curtain between two games. It closes the curtain,
// asks the player data for a new game, which the flight starts behind it,
// and opens the curtain again as it leaves.
#pragma once

#include "game/MenuState.h"

namespace Pipwhirl {

class PlayerData;

class TryAgain : public MenuState {
public:
    // The flight's player data (the game's own when null).
    explicit TryAgain(PlayerData* player = nullptr);
    bool Enter() override;
    void Update() override;

private:
    PlayerData* player;
};

}  // namespace Pipwhirl
