// SPDX-License-Identifier: GPL-3.0-or-later
// The hooks through which a game plugs into the engine.
//
// The engine never includes game headers. Instead the program installs the
// game's functions here before it first touches the game manager; engine code
// calls them at fixed points (state registration). The game's settings
// defaults go to the store itself (Settings::SetGameDefaults).
// Test programs leave them unset or install their own. An unset hook does
// nothing.
#pragma once

namespace KW {

class GameManager;

struct GameHooks {
    // Registers the game's top-level states; the first becomes the initial
    // state. Called by the program after the game manager exists.
    void (*register_states)(GameManager&) = nullptr;
};

void InstallGameHooks(const GameHooks& hooks);

// Convenience callers: do nothing when the game installed no hook.
void RegisterStates(GameManager& manager);

}  // namespace KW
