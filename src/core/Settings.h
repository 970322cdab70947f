// KW::Settings: the engine's persistent store of named text settings.
//
// Every part of the engine and the game registers the settings it needs with
// a default, reads them as text and writes them with typed setters. Settings
// are found by the hash of their name. A few have immediate effects when they
// change (full screen, language, sound and music volume).
#pragma once

#include <cstdint>

#include "foundation/Array.h"
#include "foundation/TString.h"

namespace KW {

class GameManager;

struct Settings_Value {
    uint32_t hash = 0;
    TString name;
    TString value;
    TString default_value;
};

class Settings {
public:
    static Settings& Access();

    Settings();
    virtual ~Settings() = default;

    // Registers a setting; an existing one (same name hash) is returned as it
    // is, so a setting registered after loading keeps the loaded value.
    Settings_Value* RegisterValue(const char* name, const char* defaultValue);

    // The value, or the shared empty string when the name is not registered.
    const TString& Get(const char* name) const;
    const TString& Get(uint32_t hash) const;
    bool GetBool(const char* name) const;

    // Returns true when the value changed; unregistered names are ignored.
    bool Set(const char* name, const char* value);
    bool Set(const char* name, const TString& value) { return Set(name, value.c_str()); }
    bool Set(const char* name, float value);
    bool Set(const char* name, unsigned value);
    bool Set(const char* name, int value);
    bool Set(const char* name, bool value);

    void ToggleFullscreen();
    void Defaults();
    void UpdateQuickAccessSettings();
    // Applies the side effect of one setting, or of all in list order for null.
    void ApplyStandardSettings(Settings_Value* value);

    // Reading and writing settings.dat arrive with the file layer; until then
    // the store lives in memory only, Load() keeps the defaults and both
    // report false.
    virtual bool Load();
    virtual bool Save();

    // True until a settings file was read: sleeping then saves nothing, so an
    // unread file is never replaced by defaults.
    bool NoFileRead() const { return no_file_read; }
    float SoundVolume() const { return quick_sound; }
    float MusicVolume() const { return quick_music; }
    uint32_t Count() const { return values.Count(); }
    const Settings_Value* ValueAt(uint32_t i) const { return values[i]; }

    void SetGameManager(GameManager* manager) { game_manager = manager; }

private:
    Settings_Value* Find(uint32_t hash) const;

    float quick_sound = 1.0f;
    float quick_music = 1.0f;
    OwnedArray<Settings_Value> values;
    TString format_buffer;
    bool no_file_read = true;
    GameManager* game_manager = nullptr;
};

}  // namespace KW
