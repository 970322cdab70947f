// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/GameHooks.h"

namespace KW {

namespace {
// Starts with every hook null until InstallGameHooks copies the program's hooks in.
GameHooks installed_hooks;
}

void InstallGameHooks(const GameHooks& hooks) { installed_hooks = hooks; }

void RegisterStates(GameManager& manager) {
    if (installed_hooks.register_states) installed_hooks.register_states(manager);
}


}  // namespace KW
