// SPDX-License-Identifier: GPL-3.0-or-later
// The intro on the game's own layouts, without a window: it gives way to the
// title by itself after its splash, or at once on a key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/GameManager.h"
#include "data/Paths.h"
#include "game/Intro.h"
#include "game/Title.h"

namespace {

class IntroTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* source = getenv("PIPWHIRL_SOURCE_DIR");
        std::string assets = std::string(source ? source : ".") + "/assets";
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, assets.c_str());
        KW::GameManager::Destroy();
        manager = &KW::GameManager::Access();
        manager->SetFixedFrameTime(1.0 / 60.0);
        manager->RegisterState(new Pipwhirl::Intro());
        manager->RegisterState(new Pipwhirl::Title());
    }
    void TearDown() override { KW::GameManager::Destroy(); }

    // A frame as the window runs it, except that drawing (which notes when a
    // transition has ended) is replaced by asking the state the same way.
    void Frame() {
        manager->Update();
        if (KW::GameState* state = manager->Current())
            for (KW::GameStateLayoutID slot : {KW::StateLayout_Enter, KW::StateLayout_Exit}) state->IsLayoutFinished(slot, false);
    }
    // Frames until the title is the current state (at most `limit`).
    int FramesToTitle(int limit) {
        for (int frame = 1; frame <= limit; ++frame) {
            Frame();
            if (manager->Current() && manager->Current()->ID() == Pipwhirl::State_Title) return frame;
        }
        return -1;
    }

    KW::GameManager* manager = nullptr;
};

TEST_F(IntroTest, EndsByItselfAfterTheSplash) {
    int frames = FramesToTitle(600);
    // About three seconds of splash and the curtain coming down.
    EXPECT_GT(frames, 170);
    EXPECT_LT(frames, 240);
}

TEST_F(IntroTest, AnyCommandKeySkipsIt) {
    for (int frame = 0; frame < 30; ++frame) Frame();
    ASSERT_EQ(manager->ActiveID(), Pipwhirl::State_Intro);
    manager->SetSpecialCommand(KW::SpecialCommand_Back);
    int frames = FramesToTitle(120);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 40) << "only the curtain is left to wait for";
}

}  // namespace
