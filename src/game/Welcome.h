// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::Welcome: the greeting of the first start: how to play, whether
// to share scores online, and whether to greet again at the next start
// ("Don't show again", on unless the player turns it off; remembered in the
// setting "show_welcome"). The title's options show it on request.
#pragma once

#include "game/MenuState.h"

namespace KW {
class Settings;
}

namespace Pipwhirl {

class Welcome : public MenuState {
public:
    Welcome();
    bool Enter() override;
    void Update() override;
    void Exit() override;

    // Whether the title greets with this dialog when the program starts.
    static bool ShowsAtStart(const KW::Settings& settings);
};

}  // namespace Pipwhirl
