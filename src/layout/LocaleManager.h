// SPDX-License-Identifier: GPL-3.0-or-later
// KW::LocaleManager: the translated texts of the current language.
//
// The single locale of the program, loaded from the data directory's
// "locale.xml" set for the language the player chose (the setting
// "language"), or without a choice the desktop's, over the English texts: a
// text missing from a translation (or a missing translation) reads in
// English. It listens to the settings and reloads when the language changes.
#pragma once

#include <functional>

#include "data/Settings.h"
#include "layout/Locale.h"

namespace KW {

class LocaleManager : public Locale, private SettingsListener {
public:
    static LocaleManager& Access();

    // With a store, the locale listens to its "language" (the program's
    // locale); without, it is a plain table (loading a translation).
    explicit LocaleManager(Settings* listenTo = nullptr);
    ~LocaleManager() override;

    // (Re)loads the strings of the configured language and tells the
    // listener set by SetOnLoaded (the game manager reloads its layouts,
    // whose texts were resolved at load time).
    // An empty language setting, or one that is not a plain code (see
    // IsLanguageCode), follows the desktop (GetSystemLanguage).
    void Refresh();

    // The code of the language whose texts are loaded ("en" when the wanted
    // one has no locale file).
    const TString& Language() const { return language; }

    // Called after every Refresh; empty for none.
    void SetOnLoaded(std::function<void()> listener) { on_loaded = std::move(listener); }

private:
    void ApplySetting(const Settings_Value& value) override;

    std::function<void()> on_loaded;
    Settings* settings = nullptr;
    TString language{"en"};
};

}  // namespace KW
