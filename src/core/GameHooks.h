// SPDX-License-Identifier: GPL-3.0-or-later
// The hooks through which a game plugs into the engine.
//
// The engine never includes game headers. Instead the program installs the
// game's functions here before it first touches the game manager; engine code
// calls them at fixed points (state registration, settings construction).
// Test programs leave them unset or install their own. An unset hook does
// nothing.
#pragma once

namespace KW {

class GameManager;
class Settings;

struct GameHooks {
    // Registers the game's top-level states; the first becomes the initial
    // state. Called by the program after the game manager exists.
    void (*register_states)(GameManager&) = nullptr;
    // Registers settings defaults that must win over the engine's own.
    void (*default_settings)(Settings&) = nullptr;
};

void InstallGameHooks(const GameHooks& hooks);

// Convenience callers: do nothing when the game installed no hook.
void RegisterStates(GameManager& manager);
void DefaultSettings(Settings& settings);

}  // namespace KW
