// SPDX-License-Identifier: GPL-3.0-or-later
#include "layout/LocaleManager.h"

#include <cstring>

#include "data/Paths.h"
#include "data/Settings.h"
#include "foundation/Hash.h"
#include "foundation/Log.h"
#include "platform/System.h"

namespace KW {

LocaleManager& LocaleManager::Access() {
    // The store is made first, so it outlives the locale listening to it.
    static Settings& settings = Settings::Access();
    static LocaleManager instance(&settings);
    return instance;
}

LocaleManager::LocaleManager(Settings* listenTo) : settings(listenTo) {
    if (settings) settings->AddListener(this);
}

LocaleManager::~LocaleManager() {
    if (settings) settings->RemoveListener(this);
}

void LocaleManager::ApplySetting(const Settings_Value& value) {
    if (value.hash == HashConst("language")) Refresh();
}

void LocaleManager::Refresh() {
    // The player's choice, else the desktop's language, asked anew at every
    // start so that a changed desktop is followed. The code becomes part of
    // a file name.
    TString wanted(Settings::Access().Get("language"));
    const bool chosen = IsLanguageCode(wanted.c_str());
    if (!chosen) wanted = GetSystemLanguage();
    if (!IsLanguageCode(wanted.c_str())) wanted = "en";
    TString base(PathBuilder::Access().BuildCPath("locale.xml", PathID_Resources));
    LocaleFromXML reader;
    // English first, then the language's texts over it: a text a
    // translation lacks still reads in English instead of vanishing.
    TString file;
    if (!reader.Load(*this, base.c_str(), "en")) {
        LocaleFromXML::BuildFileName(file, base.c_str(), "en");
        LogLoadFailure("locale file", file.c_str(), reader.error());
    }
    language = "en";
    if (strcmp(wanted.c_str(), "en") != 0) {
        LocaleManager translation;
        if (reader.Load(translation, base.c_str(), wanted.c_str())) {
            for (const LocaleString* string : translation.strings) Add(string->hash, string->text);
            language = wanted;
        } else {
            // A desktop language the game has no texts for is no fault.
            LocaleFromXML::BuildFileName(file, base.c_str(), wanted.c_str());
            if (chosen) LogLoadFailure("locale file", file.c_str(), reader.error());
            else LogInfo("no texts for the desktop's language '%s' (%s): English", wanted.c_str(), reader.error());
        }
    }
    if (on_loaded) on_loaded();
}

}  // namespace KW
