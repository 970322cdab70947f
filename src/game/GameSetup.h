// SPDX-License-Identifier: GPL-3.0-or-later
// The game's side of the engine hooks.
#pragma once

namespace KW {
class GameManager;
class Settings;
}

namespace Pipwhirl {

// Installs the game's hooks into the engine; the program calls it first.
void InstallGameHooks();

// A launch timed from the program's start to its first title frame (the
// launch benchmark sets PIPWHIRL_TIME_TO_TITLE): the game starts on the
// title instead of the intro, and the program ends once it has shown the
// title's first frame.
bool TimedToTitle();
bool ShowsTitle(const KW::GameManager& manager);

// The hooks themselves.
void RegisterStates(KW::GameManager& manager);
void DefaultSettings(KW::Settings& settings);

}  // namespace Pipwhirl
