// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::Highscores: the score table of one difficulty, local or online.
//
// The ten rows are filled when the table shown changes (difficulty tab,
// local/online switch) or when the online list changed (a reply arrived),
// never every frame: an empty or unreachable service would otherwise be
// asked again in every frame and stall it.
//
// Each row is written twice: "name%u" as "rank.  name" for layouts that
// draw it as one text, and "rank%u" and "player%u" apart, so that a layout
// can align the ranks ("9." and "10.") on their dot. The entry a game just
// made is marked ("marked_row", -1 for none) while its table is shown.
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
    // The local entry of the table with this id at rank is marked the next
    // time the dialog opens (rank 0: none); the mark lasts until it closes.
    void MarkEntry(int table_id, uint32_t rank);
    void Exit() override;

private:
    void Fill();

    bool shown_online = false;
    int shown_table = 0;
    uint32_t shown_online_count = 0;
    uint32_t fill_count = 0;
    int marked_table = -1;
    uint32_t marked_rank = 0;
};

}  // namespace Pipwhirl
