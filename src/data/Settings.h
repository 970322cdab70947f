// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Settings: the engine's persistent store of named text settings.
//
// Every part of the engine and the game registers the settings it needs with
// a default, reads them as text and writes them with typed setters. Settings
// are found by the hash of their name. The store itself knows nothing of what
// a setting does: whoever reacts to one (the window to full screen, the locale
// to the language, the audio to the volumes, the saver to any change) listens.
//
// The store lives in "settings.dat" in the player's storage directory: one
// line of XML, "<settings>", one "<NAME value="VALUE"/>" per setting, then
// "</settings>". Values are written escaped, so any text survives a round
// trip; files from before the escaping read the same as ever. The root of a
// file written now carries version="2": older files hold a "language" the
// game stored by itself at its first start, which a load of them forgets so
// the game follows the desktop until the player chooses.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "data/SimpleXML.h"
#include "foundation/Array.h"
#include "foundation/TString.h"

namespace KW {

struct Settings_Value {
    uint32_t hash = 0;
    TString name;
    TString value;
    TString default_value;
};

// The file the store reads and writes in the storage directory.
extern const char* const settings_file_name;

// The format version written on the root element of settings.dat.
constexpr int kSettingsFileVersion = 2;

// The score service and the update server (full URLs), registered by every
// store; the online code reads them (online/ScoreService.h).
extern const char kScoreServiceURLSetting[];   // "score_service_url"
extern const char kUpdateServiceURLSetting[];  // "update_service_url"

// Told about the values of a store. A listener looks at the names it cares
// about (by hash) and ignores the rest.
class SettingsListener {
public:
    virtual ~SettingsListener() = default;
    // The value is to take effect: after it changed, and for every value
    // when the store applies all of them (after a load).
    virtual void ApplySetting(const Settings_Value&) {}
    // The value changed through Set (after every ApplySetting of it).
    virtual void SettingChanged(const Settings_Value&) {}
};

// Whether text may name a language: 1 to 15 of A-Z, a-z, 0-9, '_' and '-'.
// The code becomes part of a file name, so nothing else is accepted.
bool IsLanguageCode(const char* text);

class Settings : public SimpleXML {
public:
    static Settings& Access();
    // The game's defaults, registered by every store made afterwards before
    // the engine's own, so that they win (null: none). The program sets them
    // before it first touches the settings.
    static void SetGameDefaults(void (*registerDefaults)(Settings&));

    Settings();
    ~Settings() override = default;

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

    // Mutes or unmutes sound and music at once ("mute"); the volumes stay.
    void ToggleMute();
    bool IsMuted() const { return muted; }
    void Defaults();
    void UpdateQuickAccessSettings();
    // Lets the listeners apply one setting, or all in list order for null.
    void ApplyStandardSettings(Settings_Value* value);

    // Listeners are told in the order they were added; the store does not
    // own them, and one must be removed before it goes away.
    void AddListener(SettingsListener* listener);
    void RemoveListener(SettingsListener* listener);

    // Resets to the defaults, then reads settings.dat. True when a file was
    // read. A file that exists but cannot be read blocks Save(), so the
    // player's settings are never replaced by defaults.
    virtual bool Load();
    // Writes settings.dat atomically with mode 0600 (it holds the mail
    // address of the score service). False when nothing was written.
    virtual bool Save();

    // The settings document of this store (what Save writes).
    void ToXML(TString& out) const;
    // Reads a settings document into this store (the elements as Load
    // treats them; defaults are not reset first).
    bool ParseDocument(const char* text);

    // True until a settings file was read: sleeping then saves nothing, so an
    // unread file is never replaced by defaults.
    bool NoFileRead() const { return no_file_read; }
    // True when settings.dat exists but could not be read.
    bool SaveBlocked() const { return save_blocked; }
    // The volumes to play at: 0 while muted.
    float SoundVolume() const { return muted ? 0.0f : quick_sound; }
    float MusicVolume() const { return muted ? 0.0f : quick_music; }
    uint32_t Count() const { return values.Count(); }
    const Settings_Value* ValueAt(uint32_t i) const { return values[i]; }

    bool DoStartElement(const TString& name, const StringPairs& attributes) override;

protected:
    struct EmptyStore {};
    // A store without the engine's settings, for groups kept inside one
    // setting (AdditionalSettingsInfo).
    explicit Settings(EmptyStore) : applies_effects(false) {}

private:
    Settings_Value* Find(uint32_t hash) const;
    // Adds a value to the list and the index; false (value not taken) when
    // memory runs out.
    bool Add(Settings_Value* value);

    float quick_sound = 1.0f;
    float quick_music = 1.0f;
    bool muted = false;
    // The version on the root of the last document read (0: none).
    int file_version = 0;
    PtrArray<SettingsListener> listeners;
    OwnedArray<Settings_Value> values;
    // The values by name hash: a file of many thousands of settings loads
    // in linear time.
    std::unordered_map<uint32_t, Settings_Value*> by_hash;
    TString format_buffer;
    bool no_file_read = true;
    bool save_blocked = false;
    // Groups hold their own copies of names; only the real store tells
    // listeners (the window, the locale, the audio, the saver).
    bool applies_effects = true;
};

// A group of settings kept as one protected, Base64-encoded text inside a
// single setting of an owning store. A derived class moves its state in and
// out of the group in StoreSettings.
class AdditionalSettingsInfo : public Settings {
public:
    AdditionalSettingsInfo(Settings& owner, const char* settingName);

    // The group as a settings document, protected and Base64-encoded.
    void GetAsString(TString& out) const;
    // Reads a text made by GetAsString into the group; false when it is
    // empty or damaged (the group then stays as it was).
    bool SetFromString(const TString& text);

    // Stores the derived state into the group and the group into the owner.
    void ToSettings();
    // Reads the group from the owner and lets the derived class take it.
    void FromSettings();

    // The owner's file holds the data.
    bool Load() override { return false; }
    bool Save() override { return false; }

protected:
    // toSettings true: write the derived state into the group (Set);
    // false: read it from the group (Get).
    virtual void StoreSettings(bool toSettings) = 0;

private:
    Settings& owner;
    TString setting_name;
};

}  // namespace KW
