// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/AnimationTimer.h"
#include "core/GameManager.h"
#include "core/StateProbe.h"
#include "data/Files.h"
#include "data/Paths.h"
#include "data/Settings.h"
#include "data/SimpleXML.h"
#include "online/Leaderboards.h"
#include "render/RAL.h"

using test::Journal;
using test::ProbeState;

namespace {

class GameManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        KW::GameManager::Destroy();
        manager = &KW::GameManager::Access();
        manager->SetFixedFrameTime(1.0 / 60.0);
    }
    void TearDown() override { KW::GameManager::Destroy(); }

    ProbeState* Add(int id) {
        ProbeState* state = new ProbeState(id, &journal);
        manager->RegisterState(state);
        return state;
    }
    void Frame() {
        manager->Update();
        manager->Render();
    }

    KW::GameManager* manager = nullptr;
    Journal journal;
};

TEST(InternalAnimationTimer, FpsOfTheFirstSampleCountsTheSeededFrame) {
    KW::InternalAnimationTimer timer;
    timer.Reset();
    for (int i = 0; i < 61; ++i) timer.Advance(1.0 / 60.0);
    EXPECT_NEAR(timer.FramesPerSecond(), 61.0 / (62.0 / 60.0) + 0.05, 1e-3);  // about 59.08
    // The next sample starts from zero: 61 more frames give a clean 60.
    for (int i = 0; i < 61; ++i) timer.Advance(1.0 / 60.0);
    EXPECT_NEAR(timer.FramesPerSecond(), 60.05, 1e-3);
    EXPECT_NEAR(timer.DeltaSeconds(), 1.0 / 60.0, 1e-9);
}

TEST_F(GameManagerTest, FirstUpdateEntersTheFirstStateAndUpdatesItOnce) {
    Add(5);
    Add(6);
    manager->Update();
    ASSERT_NE(manager->Current(), nullptr);
    EXPECT_EQ(manager->Current()->ID(), 5);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"5:enter", "5:update"}));
}

TEST_F(GameManagerTest, NewStateGetsExactlyOneUpdateInItsFirstFrame) {
    Add(1);
    Add(2);
    Frame();
    manager->ChangeToState(2);
    journal.lines.clear();
    manager->Update();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"1:update", "1:exit", "2:enter", "2:update"}));
}

TEST_F(GameManagerTest, FrameStepsAreClampedAndSmoothedAfterChanges) {
    ProbeState* first = Add(1);
    Add(2);
    manager->SetFixedFrameTime(0.3);
    // The entering frame and the three after it use the smooth step.
    for (int i = 0; i < 4; ++i) {
        manager->Update();
        EXPECT_FLOAT_EQ(first->last_frame_time, 1.0f / 120.0f) << "frame " << i;
    }
    manager->Update();
    EXPECT_FLOAT_EQ(first->last_frame_time, 0.05f);
    EXPECT_NEAR(manager->TotalTime(), 0.3 * 5, 1e-4);  // measured time, before clamping

    manager->ChangeToState(2);
    manager->Update();
    ProbeState* second = static_cast<ProbeState*>(manager->Current());
    EXPECT_EQ(second->ID(), 2);
    for (int i = 0; i < 3; ++i) {
        manager->Update();
        EXPECT_FLOAT_EQ(second->last_frame_time, 1.0f / 120.0f) << "frame " << i;
    }
    manager->Update();
    EXPECT_FLOAT_EQ(second->last_frame_time, 0.05f);
}

TEST_F(GameManagerTest, FreezingSubStateStopsItsParentsClock) {
    ProbeState* parent = Add(1);
    ProbeState* dialog = new ProbeState(10, &journal);
    dialog->SetFlags(KW::StateFlag_Modal | KW::StateFlag_FreezeParent);
    parent->SubStates().RegisterState(dialog);
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_GT(parent->last_frame_time, 0.0f);

    parent->PushSubState(10);
    Frame();
    EXPECT_EQ(parent->last_frame_time, 0.0f);
    EXPECT_GT(dialog->last_frame_time, 0.0f);
    // Sub-states are updated before their parent and drawn over it.
    std::vector<std::string> lastFrame(journal.lines.end() - 4, journal.lines.end());
    EXPECT_EQ(lastFrame, (std::vector<std::string>{"10:update", "1:update", "1:render", "10:render"}));
}

TEST_F(GameManagerTest, ExitTransitionHoldsTheStateUntilFinished) {
    ProbeState* first = Add(1);
    Add(2);
    first->with_exit_layout = true;
    Frame();
    manager->ChangeToState(2);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(manager->Current(), first);  // still playing its exit layout
    EXPECT_EQ(journal.Count("1:render"), 6);

    first->FinishExitLayout();
    Frame();  // the render sees "finished"
    Frame();  // the update switches
    EXPECT_EQ(manager->Current()->ID(), 2);
    EXPECT_EQ(manager->Previous(), first);
}

TEST_F(GameManagerTest, EmptyOrFailedTransitionLayoutDoesNotLockTheState) {
    ProbeState* first = Add(1);
    Add(2);
    first->with_empty_exit_layout = true;
    Frame();
    manager->ChangeToState(2);
    Frame();
    EXPECT_EQ(manager->Current()->ID(), 2);

    // Loading a layout file that is not there gives an empty layout too.
    ProbeState* second = static_cast<ProbeState*>(manager->Current());
    second->LoadLayout(KW::StateLayout_Exit, "no_such_layout.xml");
    manager->ChangeToState(1);
    Frame();
    EXPECT_EQ(manager->Current()->ID(), 1);
}

TEST_F(GameManagerTest, SwitchRequests) {
    Add(1);
    Add(2);
    Add(3);
    EXPECT_EQ(manager->ActiveID(), 1);  // pending before the first update
    Frame();
    EXPECT_EQ(manager->ChangeToState(1), nullptr);  // its own id: ignored
    EXPECT_FALSE(manager->IsChangePending());
    manager->ChangeToState(2);
    manager->ChangeToState(3);  // a switch is pending: dropped
    Frame();
    EXPECT_EQ(manager->Current()->ID(), 2);

    manager->ChangeToState(99);  // unregistered: no state at all
    Frame();
    EXPECT_EQ(manager->Current(), nullptr);
    EXPECT_EQ(manager->ActiveID(), -1);
    EXPECT_EQ(journal.Count("1:exit"), 1);
}

TEST_F(GameManagerTest, StateThatCannotBeEnteredIsNeverMadeCurrent) {
    Add(1);
    Add(2)->fail_enter = true;
    Frame();
    manager->ChangeToState(2);
    Frame();
    // It freed what it built, and the game went back to where it was.
    EXPECT_EQ(journal.Count("2:enter"), 1);
    EXPECT_EQ(journal.Count("2:exit"), 1);
    EXPECT_EQ(journal.Count("2:update"), 0);
    ASSERT_NE(manager->Current(), nullptr);
    EXPECT_EQ(manager->Current()->ID(), 1);
    EXPECT_EQ(journal.Count("1:enter"), 2);

    // With nowhere to go back to: no state.
    KW::GameManager::Destroy();
    manager = &KW::GameManager::Access();
    manager->SetFixedFrameTime(1.0 / 60.0);
    Add(3)->fail_enter = true;
    Frame();
    EXPECT_EQ(manager->Current(), nullptr);
    EXPECT_EQ(journal.Count("3:exit"), 1);
}

TEST_F(GameManagerTest, SubStatesNestAndOwnersMayVeto) {
    ProbeState* title = Add(1);
    ProbeState* options = new ProbeState(2, &journal);
    ProbeState* login = new ProbeState(12, &journal);
    title->SubStates().RegisterState(options);
    options->SubStates().RegisterState(login);
    Frame();

    EXPECT_EQ(title->PushSubState(2), options);
    Frame();
    EXPECT_EQ(title->PushSubState(12), login);  // opens over the topmost dialog
    Frame();
    EXPECT_EQ(title->GetCurrentSubStateDeep(), login);
    EXPECT_EQ(manager->GetAbsoluteCurrentGameState(), login);
    EXPECT_EQ(title->PushSubState(12), login);  // already on top: no switch
    EXPECT_FALSE(options->SubStates().IsChangePending());

    options->veto_substates = true;
    options->SubStates().ChangeToState(-1);
    EXPECT_EQ(options->SubStates().Current(), login);  // vetoed, also for -1

    // Leaving a state takes its dialogs along, veto or not.
    title->SubStates().LeaveAll();
    EXPECT_EQ(journal.Count("12:exit"), 1);
    EXPECT_EQ(options->SubStates().Current(), nullptr);
}

TEST_F(GameManagerTest, SpecialCommandsAreOfferedFromTheDeepestDialogOut) {
    ProbeState* title = Add(1);
    ProbeState* dialog = new ProbeState(2, &journal);
    title->SubStates().RegisterState(dialog);
    Frame();
    title->PushSubState(2);
    Frame();

    dialog->consume = KW::SpecialCommand_Back;
    dialog->replace_with = KW::SpecialCommand_Confirm;
    title->consume = KW::SpecialCommand_Confirm;  // never asked: the dialog consumed it
    title->replace_with = KW::SpecialCommand_Left;
    manager->SetSpecialCommand(KW::SpecialCommand_Back);
    EXPECT_EQ(manager->GetInput().GetSpecialCommand(), KW::SpecialCommand_Confirm);

    manager->SetSpecialCommand(KW::SpecialCommand_Up);  // nobody filters it
    EXPECT_EQ(manager->GetInput().GetSpecialCommand(), KW::SpecialCommand_Up);
}

TEST_F(GameManagerTest, WakingUpTakesFourRendersWithoutDrawingAState) {
    Add(1);
    Frame();
    manager->Sleep();
    EXPECT_EQ(manager->SleepPhase(), 4);
    journal.lines.clear();
    for (int expected : {3, 2, 1, 0}) {
        Frame();
        EXPECT_EQ(manager->SleepPhase(), expected);
    }
    EXPECT_EQ(journal.Count("1:render"), 0);
    EXPECT_EQ(journal.Count("1:update"), 0);  // no updates while asleep
    Frame();
    EXPECT_EQ(journal.Count("1:render"), 1);

    // Sleeping again before the last step re-sleeps only the services.
    manager->Sleep();
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(manager->SleepPhase(), 1);
    manager->Sleep();
    EXPECT_EQ(manager->SleepPhase(), 2);
}

TEST_F(GameManagerTest, ExitSavesOnceAndLeavesTheState) {
    Add(1);
    Frame();
    manager->Exit(true);
    EXPECT_TRUE(manager->IsRunning());
    EXPECT_NE(manager->Current(), nullptr);
    manager->Exit(false);
    manager->Exit(false);  // already stopped: nothing
    EXPECT_FALSE(manager->IsRunning());
    EXPECT_EQ(manager->Current(), nullptr);
    EXPECT_EQ(journal.Count("1:save"), 2);
    EXPECT_EQ(journal.Count("1:exit"), 1);
}

// ---------------------------------------------------------------------------
// Saving as you go, into the test's own storage directory

std::string StorageFile(const char* name) {
    return std::string(KW::PathBuilder::Access().BuildCPath(name, KW::PathID_Storage).c_str());
}

std::string ReadFile(const std::string& path) {
    KW::TString bytes;
    return KW::ReadWholeFile(path.c_str(), bytes) ? std::string(bytes.c_str(), size_t(bytes.Length())) : "";
}

// After a quiet while a changed setting reaches the disk in the next frame,
// without an exit; a slider dragged through a value a frame is written a
// few times a second, and the last value always lands. The writer is
// flushed every frame, so each file handed to it is written and counted.
TEST_F(GameManagerTest, ChangedSettingsAreSavedWithinFramesAndCoalesced) {
    Add(1);
    auto frames = [this](int n) {
        for (int i = 0; i < n; ++i) {
            Frame();
            manager->Writer().Flush();
        }
    };
    frames(int(KW::kSaveInterval * 60.0f) + 2);  // what the start saves, and quiet after it
    KW::Settings::Access().Set("music", "0.5");
    frames(1);
    EXPECT_NE(ReadFile(StorageFile("settings.dat")).find("<music value=\"0.5\"/>"), std::string::npos);

    // One second of frames at 60 Hz, each with a new volume.
    const unsigned before = manager->Writer().Written();
    for (int frame = 0; frame < 60; ++frame) {
        KW::Settings::Access().Set("music", float(frame) / 100.0f);
        frames(1);
    }
    const unsigned writes = manager->Writer().Written() - before;
    EXPECT_GE(writes, 3u);
    EXPECT_LE(writes, unsigned(1.0f / KW::kSaveInterval) + 1u);
    // Frames without a change: the last value follows, and nothing more.
    for (int frame = 0; frame < 30; ++frame) Frame();
    manager->Writer().Flush();
    EXPECT_NE(ReadFile(StorageFile("settings.dat")).find("<music value=\"0.590000\"/>"), std::string::npos);
    const unsigned settled = manager->Writer().Written();
    for (int frame = 0; frame < 30; ++frame) Frame();
    manager->Writer().Flush();
    EXPECT_EQ(manager->Writer().Written(), settled);

    // A change right before exit is written by the exit, which waits for it.
    KW::Settings::Access().Set("music", "0.125");
    manager->Exit(false);
    EXPECT_NE(ReadFile(StorageFile("settings.dat")).find("<music value=\"0.125\"/>"), std::string::npos);
}

// A score entered at the end of a game is in leaderboards.dat without an
// exit; a damaged file found at the start was kept aside before that.
TEST_F(GameManagerTest, EnteredScoresAreSavedWithoutAnExit) {
    const std::string damaged = "not a score file";
    FILE* file = fopen(StorageFile("leaderboards.dat").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs(damaged.c_str(), file);
    fclose(file);
    KW::Leaderboards& boards = manager->GetLeaderboards();
    boards.RegisterTable(1, "Normal", "", KW::Leaderboard_ScoreFormat_Int64, 64);
    Add(1);
    Frame();
    EXPECT_EQ(ReadFile(StorageFile("leaderboards.dat.damaged")), damaged);

    KW::Leaderboard_Score score = KW::Leaderboard_Score::FromUnsigned(127);
    boards.EnterScore(1, score, "Ann", false);
    Frame();
    manager->Writer().Flush();

    KW::Leaderboards reread(&KW::Settings::Access());
    reread.RegisterTable(1, "Normal", "", KW::Leaderboard_ScoreFormat_Int64, 64);
    ASSERT_TRUE(KW::LeaderboardsXML(reread).Load());
    KW::Leaderboard_TableEntry* entry = reread.GetTableByID(1)->GetEntryByRank(1, true);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->score.value, 127u);
    EXPECT_STREQ(entry->name.c_str(), "Ann");
}

// Storage that cannot be written: said once on stderr and on screen however
// many saves fail, and the game goes on.
TEST_F(GameManagerTest, FailingSavesAreSaidOnceAndPlayGoesOn) {
    const std::string blocker = StorageFile("not-a-directory");
    FILE* file = fopen(blocker.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fclose(file);
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Storage, (blocker + "/storage").c_str());
    KW::Leaderboards& boards = manager->GetLeaderboards();
    boards.RegisterTable(1, "Normal", "", KW::Leaderboard_ScoreFormat_Int64, 64);
    Add(1);

    testing::internal::CaptureStderr();
    Frame();
    for (int game = 0; game < 3; ++game) {
        KW::Settings::Access().Set("music", float(game) / 10.0f);
        KW::Leaderboard_Score score = KW::Leaderboard_Score::FromUnsigned(100u + unsigned(game));
        boards.EnterScore(1, score, "Ann", false);
        for (int frame = 0; frame < 20; ++frame) Frame();
        manager->Writer().Flush();
        Frame();
    }
    EXPECT_EQ(manager->NoticeShown(), "notice_save_failed");
    manager->Exit(false);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("Not a directory"), std::string::npos) << said;
    EXPECT_EQ(journal.Count("1:update"), 1 + 3 * 21);
}

TEST_F(GameManagerTest, DuplicateStateIdEndsTheProcess) {
    // The child runs the test again from a fresh exec: a plain fork would copy
    // the allocator's locks while the sound threads hold them, and the leak
    // check at the child's exit then waits for them forever.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Add(1);
    EXPECT_EXIT(Add(1), ::testing::ExitedWithCode(KW::kDuplicateStateExitCode & 0xFF), "");
}

TEST_F(GameManagerTest, LoadSoundFX) {
    // No sound can be activated here: one missing name fails the whole list.
    EXPECT_EQ(manager->LoadSoundFX("a", "b", nullptr), nullptr);
    unsigned* empty = manager->LoadSoundFX(nullptr);
    EXPECT_NE(empty, nullptr);
    delete[] empty;
}

TEST_F(GameManagerTest, WindowGeometryInTheSettings) {
    KW::Settings& settings = KW::Settings::Access();
    manager->StoreWindowSize({10, 20, 810, 620}, true);
    KW::Vector4D<int> rect{0, 0, 0, 0};
    bool maximized = false;
    ASSERT_TRUE(manager->RestoreWindowSize(rect, maximized));
    EXPECT_EQ(rect, (KW::Vector4D<int>{10, 20, 810, 620}));
    EXPECT_TRUE(maximized);

    settings.Set("window_top", "");
    maximized = false;
    EXPECT_FALSE(manager->RestoreWindowSize(rect, maximized));
    EXPECT_FALSE(maximized);  // untouched
    for (const char* name : KW::kWindowPosSettings) settings.Set(name, "");
}

struct DisplayCase {
    int w, h;
    float pixel_adjust;
    float app_w, app_h;
};

class SetDisplayTest : public GameManagerTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(SetDisplayTest, ApplicationAreaIsTheLargestCommonRatioThatFits) {
    const DisplayCase& c = GetParam();
    KW::application_design_orientation = 1;
    manager->SetDisplay(c.w, c.h, -1, 1.0f, c.pixel_adjust);
    EXPECT_NEAR(KW::application_width, c.app_w, 0.01);
    EXPECT_NEAR(KW::application_height, c.app_h, 0.01);
    EXPECT_EQ(KW::window_width, c.w < 1 ? 1 : c.w);
    EXPECT_EQ(manager->ClearFlags(), ~0u);
    EXPECT_EQ(manager->ClearFrames(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetDisplayTest,
    ::testing::Values(DisplayCase{0, 0, 1.0f, 1.0f, 0.75f},         // counts as 1 x 1
                      DisplayCase{1280, 720, 1.0f, 1280.0f, 720.0f},  // 16:9 kept
                      DisplayCase{1280, 1024, 1.0f, 1280.0f, 960.0f}, // no 5:4: 4:3 fits
                      DisplayCase{1024, 768, 1.0f, 1024.0f, 768.0f},
                      DisplayCase{2000, 720, 1.0f, 2000.0f, 720.0f},  // wider than 16:9: all of it
                      DisplayCase{2560, 1080, 1.0f, 2560.0f, 1080.0f},
                      DisplayCase{1440, 900, 1.0f, 1440.0f, 900.0f}));

// Conditional sections of layout files see the window the manager was given.
TEST_F(GameManagerTest, LayoutConditionsAnswerForTheDisplay) {
    struct Case {
        int w, h;
        const char* holds;
        const char* fails;
    } cases[] = {
        {1024, 768, "aspect_4x3&large_screen&1024", "aspect_wide|xlarge_screen|1025"},
        {1280, 720, "aspect_16x9&aspect_wide&xlarge_screen", "aspect_4x3|large_screen"},
        {800, 600, "aspect_4x3&normal_screen&800", "large_screen|801"},
    };
    KW::SimpleXML reader;
    KW::application_design_orientation = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        manager->SetDisplay(c.w, c.h, -1, 1.0f, 1.0f);
        EXPECT_TRUE(reader.EvaluateCondition(KW::TString(c.holds)));
        EXPECT_FALSE(reader.EvaluateCondition(KW::TString(c.fails)));
        EXPECT_FALSE(reader.EvaluateCondition(KW::TString("onlinescores")));  // nobody logged in
    }
    // Without a manager the standard window is assumed again.
    KW::GameManager::Destroy();
    EXPECT_TRUE(reader.EvaluateCondition(KW::TString("large_screen&aspect_4x3")));
    manager = &KW::GameManager::Access();
}

TEST_F(GameManagerTest, DisplayReachesTheCurrentState) {
    Add(1);
    Frame();
    manager->SetDisplay(800, 600, -1, 7.0f, 1.0f);
    EXPECT_EQ(manager->DisplayWidth(), 800);
    EXPECT_EQ(manager->DisplayHeight(), 600);
    EXPECT_EQ(KW::screen_largest_size, 800);
    EXPECT_EQ(KW::viewport[2], 800);
    EXPECT_EQ(KW::viewport[3], 600);
}

}  // namespace
