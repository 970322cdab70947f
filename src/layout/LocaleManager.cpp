#include "layout/LocaleManager.h"

#include <cstring>

#include "core/GameManager.h"
#include "core/Settings.h"
#include "data/Paths.h"

namespace KW {

LocaleManager& LocaleManager::Access() {
    static LocaleManager instance;
    return instance;
}

void LocaleManager::Refresh() {
    // The code becomes part of a file name.
    const TString& setting = Settings::Access().Get("language");
    const char* language = IsLanguageCode(setting.c_str()) ? setting.c_str() : "en";
    TString base(PathBuilder::Access().BuildCPath("locale.xml", PathID_Resources));
    LocaleFromXML reader;
    // English first, then the language's texts over it: a text a
    // translation lacks still reads in English instead of vanishing.
    reader.Load(*this, base.c_str(), "en");
    if (strcmp(language, "en") != 0) {
        LocaleManager translation;
        if (reader.Load(translation, base.c_str(), language))
            for (const LocaleString* string : translation.strings) Add(string->hash, string->text);
    }
    if (game_manager) game_manager->SetLayoutsNeedReload();
}

}  // namespace KW
