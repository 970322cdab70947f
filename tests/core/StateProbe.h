// SPDX-License-Identifier: GPL-3.0-or-later
// A game state that records what the engine does with it.
#pragma once

#include <string>
#include <vector>

#include "core/GameManager.h"
#include "core/GameState.h"
#include "layout/Layout.h"

namespace test {

// Keeps every entry in the order it was added. Count compares whole lines exactly, so a line that
// never appeared counts 0 and a prefix never matches.
struct Journal {
    std::vector<std::string> lines;
    void Add(const std::string& line) { lines.push_back(line); }
    int Count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : lines) n += l == line;
        return n;
    }
};

// Writes "id:event" into the journal for each hook the engine calls. The update and render hooks
// then hand on to the base class. The public flags must be set before the state is entered,
// because Enter reads them.
class ProbeState : public KW::GameState {
public:
    ProbeState(int id, Journal* journal) : KW::GameState(id), journal(journal) {}

    // When both layout flags are set, the empty layout is installed second and is the one left as
    // the exit layout. Returning false here is how a test makes entering fail.
    bool Enter() override {
        Log("enter");
        if (with_exit_layout) SetLayout(KW::StateLayout_Exit, AnimatedLayout());
        if (with_empty_exit_layout) SetLayout(KW::StateLayout_Exit, new KW::Layout(nullptr, nullptr, nullptr));
        return !fail_enter;
    }
    void Exit() override {
        Log("exit");
        KW::GameState::Exit();
    }
    void Update() override {
        Log("update");
        last_frame_time = FrameTime();
        KW::GameState::Update();
    }
    void Render() override {
        Log("render");
        KW::GameState::Render();
    }
    void OnSettingsSave() override { Log("save"); }
    void OnFocusLost() override { Log("focus lost"); }
    // The id is ignored; the answer depends only on veto_substates.
    bool OnSubstateChange(int id) override { return veto_substates ? false : (void(id), true); }
    // A matching command is rewritten in place to replace_with, and true is returned. Any other
    // command is left untouched, and false is returned.
    bool FilterSpecialCommand(KW::SpecialCommand& command) override {
        if (command == consume) {
            command = replace_with;
            return true;
        }
        return false;
    }

    // A layout with one animation: it finishes only when told to.
    static KW::Layout* AnimatedLayout() {
        KW::Layout* layout = new KW::Layout(nullptr, nullptr, nullptr);
        layout->AddAnimation("main");
        return layout;
    }
    // Expects Enter to have installed an exit layout; otherwise GetLayout has nothing to return
    // for this slot.
    void FinishExitLayout() { GetLayout(KW::StateLayout_Exit)->SetVariableText("finished", "1"); }

    void Log(const char* what) { journal->Add(std::to_string(ID()) + ":" + what); }

    Journal* journal;
    // Stays -1 until the first Update, so a test can tell "never updated" from a real frame time.
    float last_frame_time = -1;
    bool with_exit_layout = false;
    bool with_empty_exit_layout = false;
    bool veto_substates = false;
    bool fail_enter = false;
    KW::SpecialCommand consume = -100;
    KW::SpecialCommand replace_with = 0;
};

}  // namespace test
