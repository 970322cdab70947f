#include "game/GameSetup.h"

#include "core/GameHooks.h"
#include "core/GameManager.h"
#include "core/Settings.h"
#include "data/TextCrypt.h"

namespace Pipwhirl {

void RegisterStates(KW::GameManager&) {
    // The game's protected files (data shipped protected, the score tables)
    // use the game's key.
    KW::TextCrypt::key = KW::ProtectedTextKey();
    // The intro, title and flight states register here as they are built.
}

void DefaultSettings(KW::Settings& settings) {
    // Windowed by default; the engine's own default would be full screen.
    settings.RegisterValue("fullscreen", "0");
}

void InstallGameHooks() {
    KW::GameHooks hooks;
    hooks.register_states = &RegisterStates;
    hooks.default_settings = &DefaultSettings;
    KW::InstallGameHooks(hooks);
}

}  // namespace Pipwhirl
