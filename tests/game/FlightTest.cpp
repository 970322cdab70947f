// SPDX-License-Identifier: GPL-3.0-or-later
// The flight's rules, on the real state with the game's data.
#include <cmath>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "FlightFixture.h"
#include "audio/MusicManager.h"
#include "audio/Song.h"
#include "audio/Sound.h"
#include "audio/SoundManager.h"
#include "foundation/Hash.h"
#include "game/Debris.h"
#include "layout/LocaleManager.h"
#include "render/FloatingTexts.h"
#include "render/RAL.h"

using namespace Pipwhirl;
using test::FlightTest;


TEST_F(FlightTest, FlapsOncePerPressOnTheFirstStepAfterIt) {
    Start();
    const float before = flight->Rules().VerticalSpeed();
    Frame(true);
    // One impulse and three steps of gravity.
    EXPECT_NEAR(flight->Rules().VerticalSpeed(), before + 16.0f - 3.0f * 9.8f / 60.0f, 1e-4);
    // Held: no more impulses; released and pressed again: one more.
    EXPECT_EQ(Flaps(std::vector<bool>(30, true)), 0);
    EXPECT_EQ(Flaps({false, true, true, true, false, true}), 2);
}

TEST_F(FlightTest, BirdIsHeldBetweenFloorAndCeiling) {
    Start();
    Player().energy = 1.0f;
    flight->Rules().SetBirdY(10.0f);
    flight->Rules().SetVerticalSpeed(-30.0f);
    Frame(false);
    EXPECT_EQ(flight->Rules().BirdY(), 20.0f);
    EXPECT_EQ(flight->Rules().VerticalSpeed(), 0.0f);

    // Above the ceiling the bird stays at 102 and cannot flap until the
    // flap was released.
    Player().energy = 1.0f;
    flight->Rules().SetBirdY(101.0f);
    flight->Rules().SetVerticalSpeed(60.0f);
    Frame(false);
    EXPECT_EQ(flight->Rules().BirdY(), 102.0f);
    EXPECT_TRUE(flight->Rules().FlapHeld());
    const float v = flight->Rules().VerticalSpeed();
    Frame(true);
    EXPECT_LT(flight->Rules().VerticalSpeed(), v) << "a flap held at the ceiling must not lift";
    Frame(false);
    Frame(true);
    EXPECT_GT(flight->Rules().VerticalSpeed(), 0.0f);
}

// Esc and Pause click the pause button whether it shows or not (it is hidden
// in full screen).
TEST_F(FlightTest, EscAndPauseClickThePauseButtonUnlessADialogIsOpen) {
    for (KW::SpecialCommand key : {KW::SpecialCommand_Back, KW::SpecialCommand_Pause}) {
        flight->MainLayout()->SetVariableText("pause_click", "0");
        KW::SpecialCommand command = key;
        EXPECT_TRUE(flight->FilterSpecialCommand(command));
        EXPECT_EQ(command, KW::SpecialCommand_None);
        EXPECT_EQ(Variable("pause_click"), "1") << key;
    }
    flight->MainLayout()->SetVariableText("pause_click", "0");
    ASSERT_NE(flight->PushSubState(Pipwhirl::State_Options), nullptr);
    KW::SpecialCommand command = KW::SpecialCommand_Back;
    EXPECT_FALSE(flight->FilterSpecialCommand(command));
    EXPECT_EQ(command, KW::SpecialCommand_Back) << "Esc is the open pause menu's";
    EXPECT_EQ(Variable("pause_click"), "0");
}

TEST_F(FlightTest, WaitsForTheFirstTapButNotATapOnThePauseButton) {
    EXPECT_EQ(Variable("tapinfo"), "1");
    for (int i = 0; i < 10; ++i) Frame(false);
    EXPECT_EQ(flight->Rules().BirdY(), 60.0f);
    EXPECT_EQ(flight->Rules().Scroll(), 0.0f);
    Frame(true, Input_PauseDown);
    EXPECT_EQ(flight->Rules().BirdY(), 60.0f) << "a tap on the pause button does not start the flight";
    Frame(true);
    EXPECT_EQ(Variable("tapinfo"), "0");
    EXPECT_GT(flight->Rules().BirdY(), 60.0f);
    EXPECT_GT(flight->Rules().Scroll(), 0.0f);

    // The pause button's click, and sleeping, make the game wait again.
    Frame(false, Input_PauseClick);
    EXPECT_EQ(Variable("tapinfo"), "1");
    EXPECT_EQ(Variable("pause_click"), "0");
    float y = flight->Rules().BirdY();
    Frame(false);
    EXPECT_EQ(flight->Rules().BirdY(), y);
    Frame(true);
    flight->Sleep();
    EXPECT_EQ(Variable("tapinfo"), "1");
    y = flight->Rules().BirdY();
    flight->Step(flight->ReadInput(), true);
    EXPECT_EQ(flight->Rules().BirdY(), y);
}

TEST_F(FlightTest, FirstSectionScrollsOnFrame120AfterAFlapAtFrame0) {
    int scrolled_at = -1;
    for (int k = 0; k < 200 && scrolled_at < 0; ++k) {
        // Alive and of normal size, whatever the bird runs into.
        Player().energy = 1.0f;
        Player().mushroom_timer = -1.0f;
        Frame(k == 0);
        if (flight->Rules().SectionsScrolled() == 1) scrolled_at = k;
    }
    EXPECT_EQ(scrolled_at, 120);
    EXPECT_LT(flight->Rules().Scroll(), 0.2f);
}

TEST_F(FlightTest, DeathBurstsTheBirdAndOpensGameOverAfterThreeSeconds) {
    struct Watch : FlightObserver {
        Flight* flight;
        int died = -1, game_over = -1;
        float y_at_game_over = 0;
        void OnDied() override { died = int(flight->Rules().Frame()); }
        void OnGameOver() override {
            game_over = int(flight->Rules().Frame());
            y_at_game_over = flight->Rules().BirdY();
        }
    } watch;
    watch.flight = flight;
    flight->SetObserver(&watch);
    Start();
    EXPECT_EQ(flight->Rules().BirdWorld().DynamicVoxelCount(), 0u);
    Player().energy = 0.0f;
    const int death = int(flight->Rules().Frame());
    const float y = flight->Rules().BirdY();
    Frame(true);
    EXPECT_EQ(watch.died, death);
    EXPECT_GT(flight->Rules().BirdWorld().DynamicVoxelCount(), 20u) << "the bird bursts into its voxels";
    for (int k = 0; k < 400 && watch.game_over < 0; ++k) Frame(k % 2 == 0);
    // The death time sums float(1/60) per frame: it passes 3 in the 181st
    // frame after the first dead one.
    EXPECT_EQ(watch.game_over - watch.died, 181);
    EXPECT_EQ(watch.y_at_game_over, y) << "the bird stays where it burst";
    // The game-over dialog opens over the flight.
    KW::GameState* dialog = flight->CurrentOrPendingSubState();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ID(), Pipwhirl::State_GameOver);
    flight->SetObserver(nullptr);
}

TEST_F(FlightTest, BirdBurstGivesTheMiddleVoxelAFiniteSpeed) {
    KW::VoxelWorld& bird = flight->Rules().BirdWorld();
    bird.removal_callback_enabled = false;
    bird.Clear();
    bird.Set(0xFF3040C0u, {7, 5, 0});
    bird.Set(0xFF3040C0u, {9, 5, 0});
    bird.removal_callback_enabled = true;
    bird.DestroyAllVoxels();
    ASSERT_EQ(bird.DynamicVoxelCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const BirdDieVoxel* v = static_cast<const BirdDieVoxel*>(bird.GetDynamicVoxel(i));
        EXPECT_TRUE(std::isfinite(v->velocity.x) && std::isfinite(v->velocity.y) && std::isfinite(v->velocity.z));
    }
}

// Ploughing bumps at every cool-down; the bumps of one run grow softer down
// to a third of the sound's volume, and a bump after a pause is full again.
TEST_F(FlightTest, BumpsOfARunGrowSofterAndAPauseBringsTheFullBumpBack) {
    Start();
    KW::SoundManager* sounds = KW::GameManager::Access().GetSoundManager();
    ASSERT_TRUE(sounds);
    KW::Sound* bump = sounds->GetSoundByID(flight->SoundID(Sound_Bump));
    ASSERT_TRUE(bump);
    const float full = bump->GetVolume();
    KW::VoxelWorld& terrain = flight->Rules().GetLandscape().terrain;
    auto plough = [&](int frames, bool contact) {
        std::vector<float> volumes;
        for (int k = 0; k < frames; ++k) {
            Player().energy = 1.0f;
            flight->Rules().SetBirdY(60.0f);
            Frame(false);
            if (!contact) continue;
            const uint32_t hits = flight->Rules().Hits();
            terrain.Set(0xFF00FF00u, {70, 20, 2});
            terrain.Set(0, {70, 20, 2});
            if (flight->Rules().Hits() > hits) volumes.push_back(bump->GetVolume());
        }
        return volumes;
    };
    const std::vector<float> run = plough(60, true);
    ASSERT_GE(run.size(), 7u);
    EXPECT_FLOAT_EQ(run[0], full);
    for (size_t i = 1; i < 5; ++i) EXPECT_LT(run[i], run[i - 1]) << i;
    EXPECT_FLOAT_EQ(run.back(), full / 3.0f);
    plough(30, false);
    const std::vector<float> after_pause = plough(1, true);
    ASSERT_EQ(after_pause.size(), 1u);
    EXPECT_FLOAT_EQ(after_pause[0], full);
}

TEST_F(FlightTest, TerrainHitsCostEnergyEverySeventhFrameOfContact) {
    Start();
    KW::VoxelWorld& terrain = flight->Rules().GetLandscape().terrain;
    std::vector<uint32_t> hit_frames;
    for (int k = 0; k < 22; ++k) {
        Player().energy = 1.0f;
        flight->Rules().SetBirdY(60.0f);
        Frame(false);
        const uint32_t hits = flight->Rules().Hits();
        // Contact: a terrain voxel knocked out in every frame.
        terrain.Set(0xFF00FF00u, {70, 20, 2});
        terrain.Set(0, {70, 20, 2});
        if (flight->Rules().Hits() > hits) {
            hit_frames.push_back(flight->Rules().Frame());
            EXPECT_NEAR(Player().energy, 0.94f, 1e-6);
        }
    }
    ASSERT_GE(hit_frames.size(), 3u);
    EXPECT_EQ(hit_frames[1] - hit_frames[0], 7u);
    EXPECT_EQ(hit_frames[2] - hit_frames[1], 7u);

    // The ground layer stays.
    terrain.Set(0xFF00FF00u, {70, 0, 2});
    terrain.Set(0, {70, 0, 2});
    EXPECT_NE(terrain.Get({70, 0, 2}), 0u);
    // While a mushroom works, hits cost nothing.
    Player().mushroom_timer = 2.0f;
    Player().energy = 1.0f;
    for (int k = 0; k < 8; ++k) {
        Frame(false);
        terrain.Set(0xFF00FF00u, {70, 20, 2});
        terrain.Set(0, {70, 20, 2});
    }
    EXPECT_EQ(Player().energy, 1.0f);
}

// Each pickup knocked out of the detail world, through the callbacks.
TEST_F(FlightTest, PickupsTakeEffectThroughTheRemovalCallbacks) {
    Start();
    KW::VoxelWorld& detail = flight->Rules().GetLandscape().detail;
    const KW::Vector3D<unsigned> at{300, 100, 3};
    auto knock = [&](uint8_t id) {
        detail.removal_callback_enabled = false;
        detail.Set(uint32_t(id) << 24 | 0x102030u, at);
        detail.removal_callback_enabled = true;
        detail.Set(0, at);
    };
    struct Case {
        const char* what;
        uint8_t id;
        uint32_t PlayerData::*counter;
        uint32_t counted;
        uint32_t score;
        const char* text;  // the last floating text, "" for none
    };
    const Case cases[] = {
        {"coin voxel", 0x20, &PlayerData::coins, 0, 1, ""},
        {"coin centre", 0x13, &PlayerData::coins, 1, 2, "1"},
        {"flower", 0x40, &PlayerData::flowers, 1, 0, "1"},
        {"mushroom", 0x70, &PlayerData::mushrooms, 1, 0, "1"},
        {"flag", 0x50, &PlayerData::checkpoints, 1, 1, "1"},
        {"grass", 0xA0, &PlayerData::coins, 0, 0, ""},
    };
    KW::LocaleManager::Access().Clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player().NewGame();
        flight->Texts()->Clear();
        knock(c.id);
        EXPECT_EQ(Player().*(c.counter), c.counted);
        EXPECT_EQ(Player().score, c.score);
        const KW::FloatingTexts& texts = *flight->Texts();
        EXPECT_STREQ(texts.Count() ? texts.At(texts.Count() - 1).text : "", c.text);
    }

    // The rest of a mushroom only lengthens its power, by 1 s in all; a
    // mushroom of another section is another mushroom.
    Player().NewGame();
    for (int i = 0; i < 20; ++i) knock(0x70);
    EXPECT_FLOAT_EQ(Player().mushroom_timer, 5.0f);
    EXPECT_EQ(Player().mushrooms, 1u);
    const size_t texts = flight->Texts()->Count();
    Player().mushroom_timer = 0.5f;
    Player().size = 1.2f;
    detail.removal_callback_enabled = false;
    detail.Set(0x70102030u, {40, 100, 3});
    detail.removal_callback_enabled = true;
    detail.Set(0, {40, 100, 3});
    EXPECT_EQ(Player().mushrooms, 2u);
    EXPECT_FLOAT_EQ(Player().mushroom_timer, 4.0f);
    EXPECT_EQ(flight->Texts()->Count(), texts + 1);

    // Two coins in label order within 3 s: a chain of 2, shown as "+ 2".
    Player().NewGame();
    knock(0x13);
    Frame(false);
    knock(0x14);
    EXPECT_EQ(Player().coin_chain, 2u);
    EXPECT_STREQ(flight->Texts()->At(flight->Texts()->Count() - 1).text, "+ 2");
    EXPECT_EQ(Player().score, 2u + 3u);

    // A flower heals; the mushroom's growth speeds the flight up and
    // switches the music.
    Player().energy = 0.5f;
    knock(0x40);
    EXPECT_NEAR(Player().energy, 0.51f, 1e-6);

    // A bomb shakes the screen and sends blasting fragments.
    const uint32_t before = detail.DynamicVoxelCount();
    knock(0x80);
    EXPECT_EQ(detail.DynamicVoxelCount(), before + 1);
    EXPECT_FLOAT_EQ(flight->Rules().Timer(Timer_Explode), 2.0f);
}

TEST_F(FlightTest, MushroomSwitchesToTheInvincibleMusicAndBack) {
    Start();
    KW::MusicManager* music = KW::GameManager::Access().GetMusicManager();
    KW::Song* invincible = music->GetSongByID(KW::GenerateHashFromString("invincible"));
    KW::Song* ingame = music->GetSongByID(KW::GenerateHashFromString("ingame"));
    ASSERT_TRUE(invincible && ingame);
    Player().energy = 1.0f;
    Player().CollectMushroom(1000);
    for (int k = 0; k < 30; ++k) {
        Player().energy = 1.0f;
        Frame(false);
    }
    EXPECT_GT(Player().size, 1.0f);
    EXPECT_FLOAT_EQ(invincible->GetBaseVolume(), 0.5f * Player().size);
    EXPECT_FLOAT_EQ(ingame->GetBaseVolume(), 1.0f - 0.5f * Player().size);
    for (int k = 0; k < 300; ++k) {
        Player().energy = 1.0f;
        Frame(false);
    }
    EXPECT_EQ(Player().size, 1.0f);
    EXPECT_EQ(ingame->GetBaseVolume(), 1.0f);
}

TEST_F(FlightTest, LocaleTextsAreNoFormatsAndGameValuesAreNotEvaluated) {
    Start();
    KW::LocaleManager::Access().Add(KW::GenerateHashFromString("checkpoint"), "Check %u %s %n %x%%");
    KW::VoxelWorld& detail = flight->Rules().GetLandscape().detail;
    detail.removal_callback_enabled = false;
    detail.Set(0x60102030u, {300, 100, 3});
    detail.removal_callback_enabled = true;
    detail.Set(0, {300, 100, 3});
    ASSERT_GT(flight->Texts()->Count(), 0u);
    EXPECT_STREQ(flight->Texts()->At(flight->Texts()->Count() - 1).text, "Check 1 %s %n %x%");
    KW::LocaleManager::Access().Clear();

    // Written values stay as written, however often they are written.
    for (int i = 0; i < 3; ++i) flight->TryAgain();
    EXPECT_EQ(Variable("achi_y"), "-20");
}

TEST(FlightEnter, MissingModelFailsEnterAndNamesIt) {
    KW::GameManager::Access();
    // A data directory whose resource list lacks the bird.
    char dir[] = "/tmp/flight-data-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string data = test::GameDataDir();
    for (const char* entry : {"models", "sounds", "music", "fonts", "hillcol1.png", "tunnelcol1.png"})
        ASSERT_EQ(symlink((data + "/" + entry).c_str(), (std::string(dir) + "/" + entry).c_str()), 0);
    {
        std::ifstream in(data + "/res.xml");
        std::ofstream out(std::string(dir) + "/res.xml");
        for (std::string line; std::getline(in, line);)
            if (line.find("\"vxl_bird1\"") == std::string::npos) out << line << "\n";
    }
    test::UseDataDir(dir);
    Flight flight(true);
    EXPECT_FALSE(flight.Enter());
    EXPECT_NE(strstr(flight.error(), "vxl_bird1"), nullptr) << flight.error();
    flight.Exit();
    test::UseDataDir(test::GameDataDir());
    EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

// The pause button of the flight's own screen, tapped through the layout:
// held, it keeps the waiting game from starting (the press is no flap); its
// click pauses (the options open and the game waits for a tap again).
TEST(FlightScreen, PauseButtonHoldsTheGameWhilePressedAndPausesOnClick) {
    KW::GameManager& manager = KW::GameManager::Access();
    test::UseDataDir(test::GameDataDir());
    // In a window, where the button shows (full screen hides it).
    const std::string fullscreen = KW::Settings::Access().Get("fullscreen").c_str();
    KW::Settings::Access().Set("fullscreen", "0");
    Flight flight(false);
    ASSERT_TRUE(flight.Enter()) << flight.error();
    ASSERT_NE(flight.MainLayout(), nullptr);
    ASSERT_FALSE(flight.MainLayout()->IsEmpty()) << "layout_test.xml did not load";
    // As the state switch starts a state's screens.
    flight.ActivateLayout(KW::StateLayout_Enter);
    flight.ActivateLayout(KW::StateLayout_Main);
    KW::Input& input = manager.GetInput();
    flight.SetFrameTime(Flight::kStep);
    // A frame as the game manager runs it; the layout's drawing (no GL
    // here) places its items where touches find them.
    auto frame = [&] {
        input.Update(Flight::kStep);
        flight.Update();
        flight.MainLayout()->Render();
        input.EndFrame();
    };
    // The button's centre (its box: 72 units square, 92 units in from the
    // right edge and 20 down, on a screen of 1024 x 768), in window pixels
    // (without a window the viewport is empty and they pass as given).
    auto touch = [&](int phase) {
        int w = 0, h = 0;
        KW::GetViewportSize(w, h);
        KW::TouchInput t;
        t.phase = phase;
        t.id = 1;
        t.x = (1024.0f - 56.0f) / 1024.0f * float(w > 0 ? w : 1);
        t.y = 56.0f / 768.0f * float(h > 0 ? h : 1);
        input.QueueTouchInput(t);
    };
    for (int i = 0; i < 40; ++i) frame();  // the curtain opens
    auto variable = [&](const char* name) { return std::string(flight.MainLayout()->GetVariable(name).c_str()); };
    ASSERT_EQ(variable("tapinfo"), "1");

    touch(KW::TouchPhase_Pressed);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(variable("pause_down"), "1");
    EXPECT_EQ(flight.Rules().BirdY(), 60.0f) << "the press on the button is no first tap";
    EXPECT_EQ(flight.Rules().Scroll(), 0.0f);

    touch(KW::TouchPhase_Released);
    frame();
    frame();
    EXPECT_EQ(variable("pause_down"), "0");
    EXPECT_EQ(variable("tapinfo"), "1");
    EXPECT_EQ(variable("pause_click"), "0") << "the click is taken";
    EXPECT_NE(flight.CurrentOrPendingSubState(), nullptr) << "the click opens the options";
    EXPECT_EQ(flight.Rules().BirdY(), 60.0f);
    flight.Exit();
    KW::Settings::Access().Set("fullscreen", fullscreen.c_str());
}

// Quick retry: once the game-over dialog is open, one Return (the confirm
// command Space, Return and a pad's A give) on the focused "Play again"
// starts the next flight, and that press is its first flap: the bird rises
// when the curtain is up, with no further input.
TEST(FlightScreen, OnePressAtGameOverStartsTheNextFlightWithAFlap) {
    KW::GameManager& manager = KW::GameManager::Access();
    test::UseDataDir(test::GameDataDir());
    Flight flight(false);
    ASSERT_TRUE(flight.Enter()) << flight.error();
    flight.ActivateLayout(KW::StateLayout_Enter);
    flight.ActivateLayout(KW::StateLayout_Main);
    KW::Input& input = manager.GetInput();
    // Frames as the game manager runs them: the dialogs first, then the
    // flight; drawing the dialog (no GL here) makes its buttons visible.
    auto frame = [&] {
        input.Update(Flight::kStep);
        KW::StateStack::UpdateState(&flight, Flight::kStep, nullptr);
        if (KW::GameState* dialog = flight.SubStates().Current()) {
            if (dialog->MainLayout()) dialog->MainLayout()->Render();
            dialog->RenderEnterExit();
        }
        input.EndFrame();
    };
    for (int i = 0; i < 40; ++i) frame();
    ASSERT_TRUE(flight.Rules().Waiting());

    flight.Player().score = 0;
    flight.SubStates().ChangeToState(State_GameOver);
    for (int i = 0; i < 60; ++i) frame();  // the dialog is in
    KW::GameState* dialog = flight.SubStates().Current();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->ID(), State_GameOver);
    ASSERT_EQ(std::string(dialog->MainLayout()->GetVariable("name_prompt").c_str()), "0");

    input.SetSpecialCommand(KW::SpecialCommand_Confirm);
    frame();
    input.SetSpecialCommand(KW::SpecialCommand_None);
    int frames = 1;
    while (flight.Rules().Waiting() && frames < 300) {
        frame();
        ++frames;
    }
    ASSERT_FALSE(flight.Rules().Waiting()) << "the press did not start the flight";
    EXPECT_EQ(flight.CurrentOrPendingSubState(), nullptr);
    EXPECT_GT(flight.Rules().VerticalSpeed(), 0.0f) << "the first flight frame flaps";
    EXPECT_LE(flight.Rules().Frame(), uint32_t(frames)) << "a fresh game";
    printf("frames from the key to the first flight frame: %d\n", frames);
    // One flap only: the bird falls again afterwards.
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_LT(flight.Rules().VerticalSpeed(), 0.0f);
    flight.Exit();
}

// A bird riding the floor shows whole at the bottom of the screen, also
// grown by a mushroom and turned; a bird in the open leaves the view where
// it is.
TEST_F(FlightTest, ViewKeepsTheBirdOnTheFloorWhole) {
    Start();
    // Alive in the open for a while: the camera has settled.
    for (int i = 0; i < 120; ++i) {
        Player().energy = 1.0f;
        flight->Rules().SetBirdY(60.0f);
        Frame(false);
    }
    ASSERT_TRUE(flight->Rules().Alive());
    for (float aspect : {4.0f / 3.0f, 16.0f / 9.0f}) {
        KW::RAL::MatrixMode(KW::RAL::Matrix_Projection);
        KW::RAL::LoadIdentity();
        KW::RAL::Perspective(768.0f * aspect, 768.0f, 52.5f, 1.0f, 100.0f, 0.0f);
        auto camera_y = [&] {
            flight->LoadCamera();
            return KW::RAL::GetMatrix(KW::RAL::Matrix_ModelView)[13];
        };
        flight->Rules().SetBirdY(60.0f);
        const float open = camera_y();
        flight->Rules().SetBirdY(70.0f);
        EXPECT_EQ(camera_y(), open) << "the bird in the open moves the view";
        for (float size : {1.0f, 1.6f}) {
            Player().size = size;
            flight->Rules().SetBirdY(20.0f);  // the floor
            flight->LoadCamera();
            EXPECT_GE(flight->BirdBottomOnScreen(), -1.0f) << "size " << size << " aspect " << aspect;
            EXPECT_LT(flight->BirdBottomOnScreen(), -0.9f) << "the view rose further than needed";
        }
        Player().size = 1.0f;
    }
}
