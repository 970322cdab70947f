// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::Login: name and mail address for the online score service. The
// fields edit the settings directly; leaving the dialog logs in with them
// (or out, without an address).
#pragma once

#include "game/MenuState.h"

namespace Pipwhirl {

class Login : public MenuState {
public:
    Login();
    bool Enter() override;
    void Update() override;
    void Exit() override;
};

}  // namespace Pipwhirl
