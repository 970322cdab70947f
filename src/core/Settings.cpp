/*
 * Keeps one process-wide store of named text settings, each found by the hash of its name.
 * Registration, reads and typed writes all pass through Find and the text Set. That Set caches the
 * sound and music values as floats and applies the side effect of the setting that changed.
 * Defaults resets every value and the cached volumes. Load runs Defaults and then applies the side
 * effect of every setting, while Save writes nothing.
 */
#include "core/Settings.h"

#include <cstdlib>

#include "audio/MusicManager.h"
#include "audio/SoundManager.h"
#include "core/GameHooks.h"
#include "core/GameManager.h"
#include "foundation/Hash.h"
#include "foundation/TextTruth.h"
#include "layout/LocaleManager.h"
#include "render/RAL.h"

namespace KW {

Settings& Settings::Access() {
    static Settings instance;
    return instance;
}

Settings::Settings() {
    // The game's defaults go first so that they win over the engine's.
    DefaultSettings(*this);
    RegisterValue("sound", "1");
    RegisterValue("music", "1");
    RegisterValue("fullscreen", "1");
    RegisterValue("language", "en");
    RegisterValue("lastupdatecheck", "0");
    RegisterValue("display_mode_id", "0");
    RegisterValue("show_fps", "0");
    // Brings quick_sound and quick_music in line with whatever defaults won.
    Defaults();
}

Settings_Value* Settings::Find(uint32_t hash) const {
    // This is a linear scan, and two names with the same hash share one entry.
    for (Settings_Value* value : values)
        if (value->hash == hash) return value;
    return nullptr;
}

Settings_Value* Settings::RegisterValue(const char* name, const char* defaultValue) {
    uint32_t hash = GenerateHashFromString(name);
    if (Settings_Value* existing = Find(hash)) return existing;
    Settings_Value* value = new Settings_Value;
    value->hash = hash;
    value->name = name;
    value->value = defaultValue;
    value->default_value = defaultValue;
    // When the array refuses the entry, it is deleted and null is returned, so callers must handle
    // null.
    if (!values.Add(value)) {
        delete value;
        return nullptr;
    }
    return value;
}

const TString& Settings::Get(const char* name) const { return Get(GenerateHashFromString(name)); }

const TString& Settings::Get(uint32_t hash) const {
    Settings_Value* value = Find(hash);
    return value ? value->value : EmptyStringDyn;
}

bool Settings::GetBool(const char* name) const { return kw2_text_is_true(Get(name).c_str()); }

bool Settings::Set(const char* name, const char* text) {
    // Returns false for an unregistered name and for an unchanged text, and side effects run only
    // on a real change: Set("sound", "1") while the value is already "1" does not touch the
    // volume. Null text is stored as "".
    Settings_Value* value = Find(GenerateHashFromString(name));
    if (!value) return false;
    if (!text) text = "";
    if (value->value.Equals(text)) return false;
    value->value = text;
    // atof turns text that is not a number into 0, which mutes that cached volume.
    if (value->hash == HashConst("sound")) quick_sound = float(atof(text));
    if (value->hash == HashConst("music")) quick_music = float(atof(text));
    ApplyStandardSettings(value);
    return true;
}

bool Settings::Set(const char* name, float number) {
    // The comparison in the text Set is on text, so 0.5f stored as "0.500000" counts as changed by
    // a later Set("...", "0.5").
    format_buffer.Printf("%f", double(number));
    return Set(name, format_buffer.c_str());
}

bool Settings::Set(const char* name, unsigned number) {
    format_buffer.Printf("%u", number);
    return Set(name, format_buffer.c_str());
}

bool Settings::Set(const char* name, int number) {
    format_buffer.Printf("%d", number);
    return Set(name, format_buffer.c_str());
}

bool Settings::Set(const char* name, bool flag) {
    // A bool is stored as "1" or "0", the same form as the registered defaults.
    format_buffer.Printf("%d", flag ? 1 : 0);
    return Set(name, format_buffer.c_str());
}

// This toggles the renderer's actual state rather than the stored value, so it still flips the
// screen when the two disagree.
void Settings::ToggleFullscreen() { Set("fullscreen", int(!RAL::IsFullscreen())); }

void Settings::Defaults() {
    // Only values are reset here: no side effect is applied, which is why Load calls
    // ApplyStandardSettings afterwards.
    for (Settings_Value* value : values) value->value = value->default_value;
    UpdateQuickAccessSettings();
}

void Settings::UpdateQuickAccessSettings() {
    quick_sound = float(atof(Get("sound").c_str()));
    quick_music = float(atof(Get("music").c_str()));
}

void Settings::ApplyStandardSettings(Settings_Value* value) {
    if (!value) {
        for (Settings_Value* each : values) ApplyStandardSettings(each);
        return;
    }
    switch (value->hash) {
        case HashConst("fullscreen"):
            RAL::Fullscreen(kw2_text_is_true(value->value.c_str()));
            break;
        case HashConst("language"):
            LocaleManager::Access().Refresh();
            break;
        case HashConst("music"):
            // Before SetGameManager is called, a volume change only updates the cached float.
            if (game_manager && game_manager->GetMusicManager()) game_manager->GetMusicManager()->UpdateVolume();
            break;
        case HashConst("sound"):
            if (game_manager && game_manager->GetSoundManager()) game_manager->GetSoundManager()->UpdateVolume();
            break;
        default:
            break;
    }
}

bool Settings::Load() {
    // no_file_read stays true, so sleeping never saves over an unread file.
    Defaults();
    ApplyStandardSettings(nullptr);
    return false;
}

bool Settings::Save() { return false; }

}  // namespace KW
