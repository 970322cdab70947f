// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::Login: name and mail address for the online score service. The
// fields edit the settings directly. OK logs in with them (or out, without
// an address) and closes the dialog only when that worked; otherwise the
// dialog says on screen what went wrong and stays open. Cancel closes it
// and puts back the name and address it found.
#pragma once

#include "foundation/TString.h"
#include "game/MenuState.h"

namespace Pipwhirl {

class Login : public MenuState {
public:
    Login();
    bool Enter() override;
    void Update() override;

private:
    KW::TString name_before, mail_before;
};

}  // namespace Pipwhirl
