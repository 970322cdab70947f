// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::Highscores: the score table of one difficulty, local or online.
//
// The ten rows are filled when the table shown changes (difficulty tab,
// local/online switch) or when the online list changed (a reply arrived),
// never every frame: an empty or unreachable service would otherwise be
// asked again in every frame and stall it.
#pragma once

#include <cstdint>

#include "game/MenuState.h"

namespace Pipwhirl {

class Highscores : public MenuState {
public:
    static constexpr uint32_t kRows = 10;

    Highscores();
    bool Enter() override;
    void Update() override;

    // How often the rows were filled since Enter (for tests and tools).
    uint32_t FillCount() const { return fill_count; }

private:
    void Fill();

    bool shown_online = false;
    int shown_table = 0;
    uint32_t shown_online_count = 0;
    uint32_t fill_count = 0;
};

}  // namespace Pipwhirl
