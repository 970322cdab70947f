// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Settings.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

#include "data/Files.h"
#include "data/Paths.h"
#include "data/TextCrypt.h"
#include "foundation/Encodings.h"
#include "foundation/Hash.h"
#include "foundation/TextTruth.h"

namespace KW {

const char* const settings_file_name = "settings.dat";
const char kScoreServiceURLSetting[] = "score_service_url";
const char kUpdateServiceURLSetting[] = "update_service_url";

namespace {

void (*game_defaults)(Settings&) = nullptr;

}  // namespace

void Settings::SetGameDefaults(void (*registerDefaults)(Settings&)) { game_defaults = registerDefaults; }

namespace {

// Element names go into the file as they are; a name that would not read
// back as one element name (nothing registers such names, but a damaged
// file might have produced one) is left out rather than breaking the file.
bool IsWritableElementName(const TString& name) {
    if (name.Empty()) return false;
    for (int i = 0; i < name.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c <= ' ' || c == '<' || c == '>' || c == '/' || c == '&' || c == '"' || c == '\'' || c == '=' ||
            c == '?' || c == '!' || c == 127)
            return false;
    }
    return true;
}

}  // namespace

bool IsLanguageCode(const char* text) {
    if (!text) return false;
    int n = 0;
    for (; text[n]; ++n) {
        char c = text[n];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok || n >= 15) return false;
    }
    return n > 0;
}

namespace {

// The XML conditions ask the settings through a hook, as the data files sit
// below the settings.
bool ConditionSettingIsTrue(const char* name) { return Settings::Access().GetBool(name); }

}  // namespace

Settings& Settings::Access() {
    static Settings instance;
    static bool hooked = [] {
        SimpleXML_ConditionHooks hooks = SimpleXML::ConditionHooks();
        if (!hooks.setting_is_true) hooks.setting_is_true = &ConditionSettingIsTrue;
        SimpleXML::SetConditionHooks(hooks);
        return true;
    }();
    (void)hooked;
    return instance;
}

Settings::Settings() {
    // The game's defaults go first so that they win over the engine's.
    if (game_defaults) game_defaults(*this);
    RegisterValue("sound", "1");
    RegisterValue("music", "1");
    RegisterValue("fullscreen", "1");
    // Empty until the player chooses: the texts follow the desktop.
    RegisterValue("language", "");
    RegisterValue("lastupdatecheck", "0");
    RegisterValue("display_mode_id", "0");
    RegisterValue("show_fps", "0");
    // Sound and music off at once, their volumes kept (the M key).
    RegisterValue("mute", "0");
    // The score service and the update server (full URLs). Empty keeps the
    // game off the network; PIPWHIRL_SCORE_URL and PIPWHIRL_UPDATE_URL
    // override them for a run without changing the file.
    RegisterValue(kScoreServiceURLSetting, "");
    RegisterValue(kUpdateServiceURLSetting, "");
    Defaults();
}

Settings_Value* Settings::Find(uint32_t hash) const {
    auto found = by_hash.find(hash);
    return found == by_hash.end() ? nullptr : found->second;
}

bool Settings::Add(Settings_Value* value) {
    if (!values.Add(value)) return false;
    by_hash.emplace(value->hash, value);
    return true;
}

Settings_Value* Settings::RegisterValue(const char* name, const char* defaultValue) {
    if (!name) return nullptr;
    uint32_t hash = GenerateHashFromString(name);
    if (Settings_Value* existing = Find(hash)) return existing;
    Settings_Value* value = new Settings_Value;
    value->hash = hash;
    value->name = name;
    value->value = defaultValue;
    value->default_value = defaultValue;
    if (!Add(value)) {
        delete value;
        return nullptr;
    }
    return value;
}

const TString& Settings::Get(const char* name) const {
    return name ? Get(GenerateHashFromString(name)) : EmptyStringDyn;
}

const TString& Settings::Get(uint32_t hash) const {
    Settings_Value* value = Find(hash);
    return value ? value->value : EmptyStringDyn;
}

bool Settings::GetBool(const char* name) const { return TextIsTrue(Get(name).c_str()); }

bool Settings::Set(const char* name, const char* text) {
    if (!name) return false;
    Settings_Value* value = Find(GenerateHashFromString(name));
    if (!value) return false;
    if (!text) text = "";
    if (value->value.Equals(text)) return false;
    value->value = text;
    if (value->hash == HashConst("sound") || value->hash == HashConst("music") || value->hash == HashConst("mute"))
        UpdateQuickAccessSettings();
    ApplyStandardSettings(value);
    if (applies_effects)
        for (SettingsListener* listener : listeners) listener->SettingChanged(*value);
    return true;
}

bool Settings::Set(const char* name, float number) {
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
    format_buffer.Printf("%d", flag ? 1 : 0);
    return Set(name, format_buffer.c_str());
}

void Settings::ToggleMute() { Set("mute", !muted); }

void Settings::Defaults() {
    for (Settings_Value* value : values) value->value = value->default_value;
    UpdateQuickAccessSettings();
}

void Settings::UpdateQuickAccessSettings() {
    quick_sound = float(atof(Get("sound").c_str()));
    quick_music = float(atof(Get("music").c_str()));
    muted = GetBool("mute");
}

void Settings::ApplyStandardSettings(Settings_Value* value) {
    if (!applies_effects) return;
    if (!value) {
        for (Settings_Value* each : values) ApplyStandardSettings(each);
        return;
    }
    for (SettingsListener* listener : listeners) listener->ApplySetting(*value);
}

void Settings::AddListener(SettingsListener* listener) {
    if (!listener) return;
    for (SettingsListener* each : listeners)
        if (each == listener) return;
    listeners.Add(listener);
}

void Settings::RemoveListener(SettingsListener* listener) {
    for (uint32_t i = 0; i < listeners.Count(); ++i)
        if (listeners[i] == listener) {
            listeners.Remove(i);
            return;
        }
}

bool Settings::DoStartElement(const TString& name, const StringPairs& attributes) {
    if (name.Empty()) return true;
    uint32_t hash = GenerateHashFromString(name.c_str());
    if (hash == HashConst("settings")) {
        file_version = atoi(attributes.ValueByNameI("version", 7).c_str());
        return true;
    }
    const TString& text = attributes.ValueByNameI("value", 5);
    if (Settings_Value* value = Find(hash)) {
        value->value = text.Empty() ? value->default_value : text;
        return true;
    }
    // Settings nobody registered (yet) survive a load and a save.
    Settings_Value* value = new Settings_Value;
    value->hash = hash;
    value->name = name;
    value->value = text;
    value->default_value = text;
    if (!Add(value)) delete value;
    return true;
}

bool Settings::ParseDocument(const char* text) {
    file_version = 0;
    return Parse(text);
}

void Settings::ToXML(TString& out) const {
    out.Printf("<settings version=\"%d\">", kSettingsFileVersion);
    for (const Settings_Value* value : values) {
        if (!IsWritableElementName(value->name)) continue;
        out.Append('<');
        out.Append(value->name);
        out.Append(" value=\"");
        AppendXMLEscaped(out, value->value.c_str());
        out.Append("\"/>");
    }
    out.Append("</settings>");
}

bool Settings::Load() {
    Defaults();
    TString path(PathBuilder::Access().BuildCPath(settings_file_name, PathID_Storage));
    TString text;
    bool read = LoadFile(path.c_str(), text, PathID_AsIs) && !text.Empty();
    if (read) {
        no_file_read = false;
        save_blocked = false;
        ParseDocument(text.c_str());
        // Files from before the version wrote the desktop's language of
        // their first start as if it had been chosen.
        if (file_version < 2)
            if (Settings_Value* language = Find(HashConst("language"))) language->value = language->default_value;
    } else {
        // Missing or empty: the defaults stand and the next save creates the
        // file. Anything else (no permission, a directory, an I/O error)
        // means the player's settings are still there: never overwrite them.
        struct stat st;
        if (stat(path.c_str(), &st) == 0) save_blocked = !(S_ISREG(st.st_mode) && st.st_size == 0);
        else save_blocked = errno != ENOENT && errno != ENOTDIR;  // no such file, or no directory for one
    }
    UpdateQuickAccessSettings();
    ApplyStandardSettings(nullptr);
    return read;
}

bool Settings::Save() {
    if (save_blocked) return false;
    TString text;
    ToXML(text);
    return SaveFile(settings_file_name, reinterpret_cast<const unsigned char*>(text.c_str()), unsigned(text.Length()),
                    PathID_Storage, SaveFile_Private);
}

// ---------------------------------------------------------------------------

AdditionalSettingsInfo::AdditionalSettingsInfo(Settings& owner, const char* settingName)
    : Settings(EmptyStore{}), owner(owner), setting_name(settingName) {
    owner.RegisterValue(settingName, "");
}

void AdditionalSettingsInfo::GetAsString(TString& out) const {
    TString text;
    ToXML(text);
    out.Clear();
    if (!TextCrypt::EnCrypt(text, true)) return;
    ToBase64x(out, reinterpret_cast<const unsigned char*>(text.c_str()), unsigned(text.Length()));
}

bool AdditionalSettingsInfo::SetFromString(const TString& text) {
    if (text.Empty()) return false;
    TString decoded;
    FromBase64x(decoded, text);
    if (!TextCrypt::DeCrypt(decoded)) return false;
    return ParseDocument(decoded.c_str());
}

void AdditionalSettingsInfo::ToSettings() {
    StoreSettings(true);
    TString text;
    GetAsString(text);
    owner.Set(setting_name.c_str(), text);
}

void AdditionalSettingsInfo::FromSettings() {
    SetFromString(owner.Get(setting_name.c_str()));
    StoreSettings(false);
}

}  // namespace KW
