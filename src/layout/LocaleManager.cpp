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
    const char* language = kw2_is_language_code(setting.c_str()) ? setting.c_str() : "en";
    TString base(PathBuilder::Access().BuildCPath("locale.xml", PathID_Resources));
    LocaleFromXML reader;
    if (!reader.Load(*this, base.c_str(), language) && strcmp(language, "en") != 0)
        reader.Load(*this, base.c_str(), "en");
    if (game_manager) game_manager->SetLayoutsNeedReload();
}

}  // namespace KW
