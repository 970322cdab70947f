// KW::LocaleManager: the translated texts of the current language.
//
// The single locale of the program, loaded from the data directory's
// "locale.xml" set for the language named by the setting "language", over
// the English texts: a text missing from a translation (or a missing
// translation) reads in English.
#pragma once

#include "layout/Locale.h"

namespace KW {

class GameManager;

class LocaleManager : public Locale {
public:
    static LocaleManager& Access();

    // (Re)loads the strings of the configured language and asks the game
    // manager to reload its layouts, whose texts were resolved at load time.
    // A language setting that is not a plain code (see IsLanguageCode)
    // counts as "en".
    void Refresh();

    void SetGameManager(GameManager* manager) { game_manager = manager; }

private:
    GameManager* game_manager = nullptr;
};

}  // namespace KW
