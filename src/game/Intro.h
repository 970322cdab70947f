// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::Intro: the splash at program start. It gives way to the title
// when its layout has finished (about three seconds), on a click, or on any
// key that carries a command (Return, Space, Esc, the arrows, Pause; on a
// pad A, B, Start, Back and the stick).
#pragma once

#include "game/MenuState.h"

namespace Pipwhirl {

class Intro : public MenuState {
public:
    Intro();
    bool Enter() override;
    void Update() override;
    bool FilterSpecialCommand(KW::SpecialCommand& command) override;

private:
    bool skip = false;
};

}  // namespace Pipwhirl
