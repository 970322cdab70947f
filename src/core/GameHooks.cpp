// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/GameHooks.h"

namespace KW {

namespace {
GameHooks installed_hooks;
}

void InstallGameHooks(const GameHooks& hooks) { installed_hooks = hooks; }
const GameHooks& GetGameHooks() { return installed_hooks; }

void RegisterStates(GameManager& manager) {
    if (installed_hooks.register_states) installed_hooks.register_states(manager);
}

void DefaultSettings(Settings& settings) {
    if (installed_hooks.default_settings) installed_hooks.default_settings(settings);
}

void ExecuteOnTerminate(GameManager& manager) {
    if (installed_hooks.execute_on_terminate) installed_hooks.execute_on_terminate(manager);
}

void SetupInitialRendererStates() {
    if (installed_hooks.setup_initial_renderer_states) installed_hooks.setup_initial_renderer_states();
}

void SetupDefaultInputTriggerMappings(unsigned id, InputTriggerMappingInfo& info) {
    if (installed_hooks.setup_default_input_trigger_mappings)
        installed_hooks.setup_default_input_trigger_mappings(id, info);
}

}  // namespace KW
