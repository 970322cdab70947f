// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Intro.h"

#include "core/GameManager.h"
#include "input/Input.h"

namespace Pipwhirl {

Intro::Intro() : MenuState(State_Intro, false) {}

bool Intro::Enter() {
    // Cleared on every Enter, so a skip from an earlier visit does not carry over.
    skip = false;
    LoadStdLayouts("layout_enter_intro.xml", "layout_intro.xml", "layout_exit_rollo.xml", nullptr, nullptr);
    return true;
}

// Any command is swallowed and marks the intro as skipped; the next Update then changes to the
// title.
bool Intro::FilterSpecialCommand(KW::SpecialCommand& command) {
    if (command == KW::SpecialCommand_None) return false;
    skip = true;
    command = KW::SpecialCommand_None;
    return true;
}

void Intro::Update() {
    KW::GameState::Update();
    // Waits while a state change is pending, so the change to the title is not requested again.
    if (game_manager->IsChangePending()) return;
    const KW::TouchHandler* touch = input ? input->GetSlot(0) : nullptr;
    // This depends on the order of the touch phases: a press is any phase from Pressed on,
    // excluding Empty.
    bool pressed = touch && touch->active && touch->last_phase >= KW::TouchPhase_Pressed &&
                   touch->last_phase != KW::TouchPhase_Empty;
    // A missing intro layout counts as finished: it never holds the game.
    if (skip || pressed || ReadFinished(MainLayout()) != 0) game_manager->ChangeToState(State_Title);
}

}  // namespace Pipwhirl
