// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/MenuState.h"

#include <cstdio>

#include "core/GameManager.h"
#include "layout/Layout.h"

namespace Pipwhirl {

namespace {
// Holds the helpers that every menu screen and dialog builds on. Dialogs load their main layout
// between shared enter and exit layouts. Button clicks are read from the main layout's variables
// only while nothing is switching. A click is consumed by setting its variable back to "0", and a
// dialog closes by switching its parent's registry to State_Close.
const char* const kEnterSub = "layout_enter_sub.xml";
const char* const kExitSub = "layout_exit_sub.xml";
}  // namespace

bool IsEventTrue(const char* text) { return KW::Layout::IsTrue(text); }

MenuState::MenuState(int id, bool dialog) : KW::GameState(id) {
    if (dialog) AddFlags(KW::StateFlag_Modal);
}

void MenuState::LoadDialogLayouts(const char* main) { LoadStdLayouts(kEnterSub, main, kExitSub, nullptr, nullptr); }

bool MenuState::EventsAllowed() const {
    if (game_manager->IsChangePending()) return false;
    if (parent && parent->SubStates().IsChangePending()) return false;
    // A dialog of this state that is shown or about to open holds back the state's own events.
    return CurrentOrPendingSubState() == nullptr && !sub_states.IsChangePending();
}

bool MenuState::IsSet(const char* name) { return MainLayout() && IsEventTrue(MainLayout()->GetVariable(name).c_str()); }

bool MenuState::TakeEvent(const char* name) {
    if (!IsSet(name)) return false;
    // Without this reset, one click would act again on every frame.
    MainLayout()->SetVariableText(name, "0");
    return true;
}

void MenuState::Close() {
    if (parent) parent->SubStates().ChangeToState(State_Close);
}

void MenuState::SetText(const char* name, const char* text) {
    // A null text is written as an empty string.
    if (MainLayout()) MainLayout()->SetVariableText(name, text ? text : "");
}

void MenuState::SetInt(const char* name, int value) {
    char text[16];
    // 16 bytes fit any 32-bit int, such as "-2147483648" (11 characters plus the terminator).
    snprintf(text, sizeof text, "%d", value);
    SetText(name, text);
}

void MenuState::SetFloat(const char* name, float value) {
    char text[64];
    snprintf(text, sizeof text, "%f", double(value));
    SetText(name, text);
}

const char* MenuState::GetText(const char* name) {
    return MainLayout() ? MainLayout()->GetVariable(name).c_str() : "";
}

}  // namespace Pipwhirl
