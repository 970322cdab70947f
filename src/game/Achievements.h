// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::Achievements: the twenty achievements, reached or not, and how
// many of them are unlocked.
#pragma once

#include "game/MenuState.h"

namespace Pipwhirl {

class Achievements : public MenuState {
public:
    Achievements();
    bool Enter() override;
    void Update() override;
};

}  // namespace Pipwhirl
