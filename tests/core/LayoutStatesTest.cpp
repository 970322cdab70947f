// SPDX-License-Identifier: GPL-3.0-or-later
// Game states with real layout files: loaded through the layout loader from
// the data directory, exit transitions that end when their animation sets
// "finished", missing files, a dialog over a layout that is still waiting to
// appear, and the wake-up screen the game ships.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/GameManager.h"
#include "core/GameState.h"
#include "core/StateProbe.h"
#include "data/Paths.h"
#include "layout/Layout.h"

using test::Journal;

namespace {

namespace fs = std::filesystem;

// A layout whose animation sets "finished" once `seconds` have passed: the
// assignment sits on a key of its own after a key that only waits.
std::string FinishingLayout(const char* seconds) {
    return std::string("<layout><animation id=\"main\"><item value=\"clock\">"
                       "<key value=\"0\"/><key value=\"") +
           seconds +
           "\"/><key value=\"0\"><setvar id=\"finished\" value=\"1\"/></key>"
           "</item></animation></layout>";
}

// A state that loads the named layout files when it is entered and records
// its own drawing.
class FileState : public KW::GameState {
public:
    FileState(int id, Journal* journal, const char* main, const char* exit = nullptr)
        : KW::GameState(id), journal(journal), main_file(main), exit_file(exit) {}

    bool Enter() override {
        all_loaded = LoadStdLayouts(nullptr, main_file, exit_file, nullptr, nullptr);
        return true;
    }
    void RenderAfterNormal() override { journal->Add(std::to_string(ID()) + ":own"); }
    void Render() override {
        journal->Add(std::to_string(ID()) + ":render");
        KW::GameState::Render();
    }

    Journal* journal;
    const char* main_file;
    const char* exit_file;
    bool all_loaded = false;
};

class LayoutStatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = fs::path(getenv("PIPWHIRL_STORAGE_DIR")) / "data";
        fs::create_directories(data);
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, (data.string() + "/").c_str());
        KW::GameManager::Destroy();
        manager = &KW::GameManager::Access();
        manager->SetFixedFrameTime(1.0 / 60.0);
    }
    void TearDown() override { KW::GameManager::Destroy(); }

    void Write(const char* name, const std::string& text) { std::ofstream(data / name) << text; }
    FileState* Add(FileState* state) {
        manager->RegisterState(state);
        return state;
    }
    void Frame() {
        manager->Update();
        manager->Render();
    }

    fs::path data;
    KW::GameManager* manager = nullptr;
    Journal journal;
};

}  // namespace

TEST_F(LayoutStatesTest, ExitLayoutFromAFileHoldsTheStateUntilItsAnimationSetsFinished) {
    Write("main.xml", "<layout><animation id=\"main\"/></layout>");
    Write("exit.xml", FinishingLayout("0.5"));
    FileState* first = Add(new FileState(1, &journal, "main.xml", "exit.xml"));
    Add(new FileState(2, &journal, "main.xml"));
    Frame();
    ASSERT_TRUE(first->all_loaded);
    ASSERT_FALSE(first->GetLayout(KW::StateLayout_Exit)->IsEmpty()) << "the loader read the file";

    manager->ChangeToState(2);
    int frames = 0;
    while (manager->Current() == first && frames < 120) {
        Frame();
        ++frames;
    }
    // 0.5 s at 60 frames a second, plus the frame that sees the variable and
    // the one that switches.
    EXPECT_GE(frames, 29);
    EXPECT_LE(frames, 34);
    ASSERT_NE(manager->Current(), nullptr);
    EXPECT_EQ(manager->Current()->ID(), 2);
}

TEST_F(LayoutStatesTest, MissingFilesLeaveEmptyLayoutsAndTheStateUsable) {
    FileState* lost = Add(new FileState(1, &journal, "no_such_main.xml", "no_such_exit.xml"));
    FileState* dialog = new FileState(10, &journal, "no_such_dialog.xml");
    lost->SubStates().RegisterState(dialog);
    Add(new FileState(2, &journal, "no_such_main.xml"));
    Frame();
    ASSERT_EQ(manager->Current(), lost);
    ASSERT_NE(lost->MainLayout(), nullptr);
    EXPECT_TRUE(lost->MainLayout()->IsEmpty());

    // The state still draws its own things and its dialogs...
    lost->PushSubState(10);
    Frame();
    EXPECT_GE(journal.Count("1:own"), 1);
    EXPECT_GE(journal.Count("10:render"), 1);
    // ...and an empty exit transition does not hold it.
    manager->ChangeToState(2);
    Frame();
    EXPECT_EQ(manager->Current()->ID(), 2);
}

TEST_F(LayoutStatesTest, DialogIsDrawnWhileItsParentsLayoutWaitsToAppear) {
    // The main layout's items start after a second: nothing of it shows yet,
    // but it is being drawn, and so is the dialog over it.
    Write("delayed.xml",
          "<layout><item id=\"box\"><size value=\"10,10\"/><alpha value=\"1\"/></item>"
          "<animation id=\"main\"><start_delay value=\"1\"/><item value=\"box\"><key value=\"0\"/></item>"
          "</animation></layout>");
    Write("dialog.xml", "<layout><animation id=\"main\"/></layout>");
    FileState* parent = Add(new FileState(1, &journal, "delayed.xml"));
    parent->SubStates().RegisterState(new FileState(10, &journal, "dialog.xml"));
    Frame();
    parent->PushSubState(10);
    Frame();
    Frame();
    EXPECT_EQ(journal.Count("10:render"), 2);
    EXPECT_EQ(journal.Count("1:own"), 3);
}

TEST_F(LayoutStatesTest, WakeUpScreenOfTheGameLoadsAndShowsWhileWakingUp) {
    const fs::path assets = fs::path(getenv("PIPWHIRL_SOURCE_DIR")) / "assets";
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, (assets.string() + "/").c_str());
    Add(new FileState(1, &journal, "no_such_main.xml"));
    for (int i = 0; i < 6; ++i) Frame();

    manager->Sleep();
    Frame();
    KW::Layout* wakeup = manager->WakeUpLayout();
    ASSERT_NE(wakeup, nullptr) << "layout_wakeup.xml did not load";
    EXPECT_FALSE(wakeup->IsEmpty());
    EXPECT_NE(wakeup->CurrentAnimation(), nullptr) << "shown with its main animation";
    Frame();
    EXPECT_EQ(manager->WakeUpLayout(), wakeup);
    Frame();
    Frame();
    EXPECT_EQ(manager->SleepPhase(), 0);
    EXPECT_EQ(manager->WakeUpLayout(), nullptr);
}
