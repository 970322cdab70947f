// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/TryAgain.h"

#include "game/PlayerData.h"

namespace Pipwhirl {

TryAgain::TryAgain(PlayerData* player) : MenuState(State_TryAgain, false), player(player) {}

bool TryAgain::Enter() {
    // The curtain closes on the way in and opens on the way out.
    LoadStdLayouts("layout_exit_rollo_ingame.xml", nullptr, "layout_enter_rollo_ingame.xml", nullptr, nullptr);
    return true;
}

void TryAgain::Update() {
    KW::GameState::Update();
    if (!IsReallyFinished(KW::StateLayout_Enter)) return;
    if (!parent || parent->SubStates().IsChangePending()) return;
    PlayerData& data = player ? *player : PlayerData::Access();
    data.new_game_requested = true;
    Close();
}

}  // namespace Pipwhirl
