#include "core/GameHooks.h"

namespace KW {

namespace {
GameHooks g_hooks;
}

void InstallGameHooks(const GameHooks& hooks) { g_hooks = hooks; }
const GameHooks& GetGameHooks() { return g_hooks; }

void RegisterStates(GameManager& manager) {
    if (g_hooks.register_states) g_hooks.register_states(manager);
}

void DefaultSettings(Settings& settings) {
    if (g_hooks.default_settings) g_hooks.default_settings(settings);
}

void ExecuteOnTerminate(GameManager& manager) {
    if (g_hooks.execute_on_terminate) g_hooks.execute_on_terminate(manager);
}

void SetupInitialRendererStates() {
    if (g_hooks.setup_initial_renderer_states) g_hooks.setup_initial_renderer_states();
}

void SetupDefaultInputTriggerMappings(unsigned id, InputTriggerMappingInfo& info) {
    if (g_hooks.setup_default_input_trigger_mappings)
        g_hooks.setup_default_input_trigger_mappings(id, info);
}

}  // namespace KW
