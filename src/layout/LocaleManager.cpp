#include "layout/LocaleManager.h"

#include "core/GameManager.h"

namespace KW {

LocaleManager& LocaleManager::Access() {
    static LocaleManager instance;
    return instance;
}

void LocaleManager::Refresh() {
    if (game_manager) game_manager->SetLayoutsNeedReload();
}

const TString& LocaleManager::GetByHash(uint32_t) const { return EmptyStringDyn; }

const char* LocaleManager::GetByNameC(const char* text) const {
    if (!text) return "";
    if (text[0] != '%') return text;
    return "";
}

}  // namespace KW
