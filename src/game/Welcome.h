// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::Welcome: the greeting the title shows once per program run: how
// to play, and whether to share scores online.
#pragma once

#include "game/MenuState.h"

namespace Pipwhirl {

class Welcome : public MenuState {
public:
    Welcome();
    bool Enter() override;
    void Update() override;
    void Exit() override;
};

}  // namespace Pipwhirl
