// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::MenuState: what every menu screen and dialog of the game shares.
//
// A menu state is small: it loads its layouts, copies settings and scores
// into layout variables, and watches a few "<button>_click" variables of its
// main layout. Events are read only while nothing else is moving: no switch
// pending in the game manager or in the parent's registry, and no dialog of
// its own current or pending; so of two buttons clicked in one frame the
// first in the state's order acts now and the other waits, still set, until
// the screen is quiet again. Every value the game writes into a layout goes
// through the literal setter, so a name like "-=Pip=-" is never evaluated.
#pragma once

#include <cstdint>

#include "core/GameState.h"

namespace KW {
class Layout;
}

namespace Pipwhirl {

// State ids of the game.
enum StateID {
    State_Intro = 0,
    State_Title = 1,
    State_Options = 2,
    State_Highscores = 3,
    State_Achievements = 4,
    State_GameOver = 5,
    State_TryAgain = 6,
    State_Flight = 7,
    State_Welcome = 9,
    State_Login = 12,
    // No state has it: switching a registry to it leaves the current dialog.
    State_Close = -2,
};

class MenuState : public KW::GameState {
public:
    // Dialogs are modal: their parent gets no input while they are shown.
    MenuState(int id, bool dialog);

protected:
    // The standard dialog layouts around a main layout.
    void LoadDialogLayouts(const char* main);
    // Whether events may be read this frame (see the header note).
    bool EventsAllowed() const;
    // True when the main layout's variable reads true; it is then reset to
    // "0", so an event acts once.
    bool TakeEvent(const char* name);
    bool IsSet(const char* name);
    // Leaves this dialog through its exit layout.
    void Close();

    // Literal writes into the main layout.
    void SetText(const char* name, const char* text);
    void SetInt(const char* name, int value);
    void SetFloat(const char* name, float value);
    const char* GetText(const char* name);
};

// The truth rule of click variables: "1", "y", "Y", "j", "J" at the start,
// or "true" in any case.
bool IsEventTrue(const char* text);

}  // namespace Pipwhirl
