// KW::LocaleManager: the translated texts of the current language.
//
// A text that starts with "%" is a reference to a localised string; "%%"
// escapes a literal "%". Locale files and their loading arrive with the
// localisation work; until then the table is empty and every reference
// resolves to the empty text.
#pragma once

#include <cstdint>

#include "foundation/TString.h"

namespace KW {

class GameManager;

class LocaleManager {
public:
    static LocaleManager& Access();

    // (Re)loads the strings of the configured language and asks the game
    // manager to reload its layouts, whose texts were resolved at load time.
    void Refresh();

    const TString& GetByHash(uint32_t hash) const;
    const char* GetByNameC(const char* text) const;

    void SetGameManager(GameManager* manager) { game_manager = manager; }

private:
    GameManager* game_manager = nullptr;
};

}  // namespace KW
