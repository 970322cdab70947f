// The game's side of the engine hooks.
#pragma once

namespace KW {
class GameManager;
class Settings;
}

namespace Pipwhirl {

// Installs the game's hooks into the engine; the program calls it first.
void InstallGameHooks();

// The hooks themselves.
void RegisterStates(KW::GameManager& manager);
void DefaultSettings(KW::Settings& settings);

}  // namespace Pipwhirl
