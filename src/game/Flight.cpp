// SPDX-License-Identifier: GPL-3.0-or-later
// The flight state (Flight.h): entering and leaving, the live input, the
// frame, dialogs, sound and music. Layout variables and floating numbers are
// in FlightHud.cpp, drawing in FlightRender.cpp, the game in FlightRules.
#include "game/Flight.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "audio/MusicManager.h"
#include "audio/Song.h"
#include "audio/Sound.h"
#include "audio/SoundManager.h"
#include "core/GameManager.h"
#include "data/Settings.h"
#include "foundation/Hash.h"
#include "foundation/Log.h"
#include "foundation/RandomMT.h"
#include "game/GameOver.h"
#include "game/Options.h"
#include "game/ParallaxBackground.h"
#include "game/PlayerData.h"
#include "game/Replay.h"
#include "game/TryAgain.h"
#include "input/Input.h"
#include "layout/Layout.h"
#include "online/Leaderboards.h"
#include "render/FloatingTexts.h"
#include "render/RAL.h"
#include "resources/Resources.h"
#include "voxel/VoxelModel.h"

namespace Pipwhirl {

using KW::HashConst;

namespace {

const char* const kSoundNames[] = {"bump1", "energyup", "coin", "flap", "checkpoint", "die", "explode"};

// Layout variables the state reads.
constexpr uint32_t kVarPauseClick = HashConst("pause_click");
constexpr uint32_t kVarPostClick = HashConst("post_click");
constexpr uint32_t kVarPauseDown = HashConst("pause_down");
constexpr uint32_t kVarPauseAlpha = HashConst("pause_alpha");
constexpr uint32_t kVarTapInfo = HashConst("tapinfo");

constexpr unsigned kBirdSize = 16;
constexpr unsigned kTextSlots = 16;
constexpr float kTextScale = 0.5f;
constexpr unsigned char kFlapKey = 0x40;  // Space

}  // namespace

Flight::Flight(bool headless_flight)
    : KW::GameState(State_Flight), headless(headless_flight), player(&PlayerData::Access()) {
    // Room for any floating number (texts keep 32 characters), so a pickup
    // in flight does not grow it.
    text_scratch.Reserve(64);
    if (settings) {
        settings->RegisterValue("difficulty", "1");
        settings->RegisterValue("quality", "4");
        settings->RegisterValue("ghost", "1");
    }
    // The flap key: Space unless the player binds another (held keys are
    // reported every frame, so holding it holds the flap).
    if (input && !input->GetInputTriggerByID(kFlapTrigger)) {
        KW::InputTrigger* flap = new KW::InputTrigger(kFlapTrigger, "key_flap", "Flap", 0, false);
        input->RegisterInputTrigger(flap);
        if (flap->mapping.IsClear()) flap->mapping = KW::InputTriggerMappingInfo::Key(kFlapKey);
    }
    // The dialogs over the flight: the pause menu, game over and the
    // curtain between two games.
    sub_states.RegisterState(new Options(true));
    sub_states.RegisterState(new Pipwhirl::GameOver(player));
    sub_states.RegisterState(new Pipwhirl::TryAgain(player));
    // Replays are the program's: a headless flight is driven by its caller.
    if (!headless) {
        ReplaySession& session = GameReplaySession();
        // The player's finished games compete for the ghost of their
        // difficulty (games played back are not the player's).
        if (!session.replaying) ghosts.reset(new GhostRuns(&game_manager->Writer()));
        recorder = own_recorder = session.MakeRecorder(
            ghosts ? ReplayRecorder::GameListener([this](const ReplayGame& game) {
                if (!playback) ghosts->Offer(game);
            })
                   : nullptr);
        if (session.replaying) SetPlayback(&session.playback);
    }
}

Flight::~Flight() {
    ReleaseEverything();
    delete own_recorder;
}

bool Flight::Fail(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsnprintf(error_buffer, sizeof error_buffer, fmt, args);
    va_end(args);
    if (!headless) KW::LogError("cannot start the flight: %s", error_buffer);
    return false;
}

// ---------------------------------------------------------------------------
// Entering and leaving

bool Flight::Enter() {
    ReleaseEverything();
    std::string why;
    if (!assets.Load(nullptr, why)) return Fail("%s", why.c_str());
    rules.reset(new FlightRules(*player, assets));
    if (!rules->Ready()) return Fail("%s", rules->error());
    rules->SetEffects(this);
    rules->SetObserver(observer);
    rules->SetRecorder(recorder);
    rules->SetSeedSource(&KW::BuiltInRandomGenerator);
    bird_frame2.default_forced_mask = 0x01;
    bird_frame2.normal_scale = {0.25f, 0.25f, 0.25f};
    if (!bird_frame2.SetSize({kBirdSize, kBirdSize, 1}, {kBirdSize, kBirdSize, 1}, 0))
        return Fail("out of memory for the bird");
    bird_frame2.Blit(*rules->GetLandscape().Model(Model_Bird2), {0, 0, 0}, {0, 0, 0});
    if (ghosts) ghost_bird.Build(assets.models[Model_Bird1], assets.models[Model_Bird2]);

    sound_ids = game_manager->LoadSoundFX(kSoundNames[0], kSoundNames[1], kSoundNames[2], kSoundNames[3],
                                          kSoundNames[4], kSoundNames[5], kSoundNames[6], nullptr);
    if (!sound_ids) {
        for (const char* name : kSoundNames)
            if (!resources->Find(KW::GenerateHashFromString(name)))
                return Fail("sound \"%s\" is missing from res.xml", name);
        return Fail("the sound effects cannot be loaded");
    }

    if (KW::Sound* bump = sound_manager ? sound_manager->GetSoundByID(sound_ids[Sound_Bump]) : nullptr)
        bump_volume = bump->GetVolume();
    last_bump = -1.0f;
    bump_run = 0;

    if (headless) SetLayout(KW::StateLayout_Main, new KW::Layout(sound_manager, music_manager, leaderboards));
    else LoadStdLayouts("layout_enter_rollo.xml", "layout_test.xml", "layout_exit_rollo.xml", nullptr, nullptr);

    background = new ParallaxBackground(headless ? nullptr : resources, true);
    floating_texts = new KW::FloatingTexts(headless ? nullptr : resources, "font", kTextSlots);
    // Texts rise slowly and upright in the world, where y points up, at a
    // third of the font's size (a coin's number about as tall as the coin).
    floating_texts->SetParameters(0.2f, -10.0f, {0.0f, 25.0f, 0.0f}, true, kTextScale);
    if (playback) player_of_replays.reset(new ReplayPlayer(*rules, *playback));
    TryAgain();

    music_ingame = music_manager ? music_manager->ActivateMusicResource("ingame") : 0;
    music_invincible = music_manager ? music_manager->ActivateMusicResource("invincible") : 0;

    OnSubstateChange(-3);
    return KW::GameState::Enter();
}

void Flight::ReleaseEverything() {
    if (rules) rules->FinishGame();
    player_of_replays.reset();
    rules.reset();
    bird_frame2.Free();
    delete floating_texts;
    floating_texts = nullptr;
    delete[] sound_ids;
    sound_ids = nullptr;
    delete background;
    background = nullptr;
}

void Flight::Exit() {
    ReleaseEverything();
    KW::GameState::Exit();
    if (!headless) KW::RAL::SetMousePointerMode(KW::RAL::MousePointer_Shown);
}

void Flight::Sleep() {
    // After waking the game waits for a tap; the rules hear of it with the
    // next frame.
    SetVariable(kVarTapInfo, "1");
    woken = true;
    KW::GameState::Sleep();
}

void Flight::WakeUp() { KW::GameState::WakeUp(); }

bool Flight::OnSubstateChange(int id) {
    if (headless) return true;
    if (id < 0) {
        bool fullscreen = settings && settings->GetBool("fullscreen");
        KW::RAL::SetMousePointerMode(fullscreen ? KW::RAL::MousePointer_Hidden : KW::RAL::MousePointer_Shown);
        SetVariable(kVarPauseAlpha, fullscreen ? "0.0" : "1.0");
    } else if (id > 0) {
        KW::RAL::SetMousePointerMode(KW::RAL::MousePointer_Shown);
    }
    return true;
}

void Flight::OnFullscreenChange(bool fullscreen) {
    if (!CurrentOrPendingSubState()) OnSubstateChange(-2);
    else KW::GameState::OnFullscreenChange(fullscreen);
}

void Flight::SetObserver(FlightObserver* o) {
    observer = o;
    if (rules) rules->SetObserver(o);
}

void Flight::SetRecorder(ReplayRecorder* r) {
    recorder = r;
    if (rules) rules->SetRecorder(r);
}

void Flight::SetPlayback(const std::vector<ReplayGame>* games) {
    playback = games;
    player_of_replays.reset(games && rules ? new ReplayPlayer(*rules, *games) : nullptr);
}

// ---------------------------------------------------------------------------
// A new game

int Flight::SettingsQuality() const { return settings ? atoi(settings->Get("quality").c_str()) : 4; }

int Flight::SettingsDifficulty() const { return settings ? atoi(settings->Get("difficulty").c_str()) : 1; }

void Flight::SetNextGameFromSettings() {
    rules->SetNextGame(SettingsDifficulty(), SettingsQuality(), next_game_seed);
}

void Flight::TryAgain() {
    retry_flap = false;
    rules->FinishGame();
    SetNextGameFromSettings();
    next_game_seed = 0;
    rules->NewGame();
    if (ghosts) ghosts->Want(rules->Difficulty());
}

// ---------------------------------------------------------------------------
// The frame

FlightInput Flight::ReadInput() {
    FlightInput in;
    in.dt = frame_time;
    in.quality = uint8_t(rules ? rules->Quality() : 4);
    // A press is a touch held down, or one that went down and up within the
    // frame; or the flap key (held keys are reported every frame).
    const KW::TouchHandler* touch = input ? input->GetSlot(0) : nullptr;
    bool pressed = touch && (touch->last_phase > KW::TouchPhase_Relative ||
                             (touch->last_phase == KW::TouchPhase_Released && touch->event_count > 1));
    if (input && input->IsTriggered(kFlapTrigger)) pressed = true;
    if (pressed) in.flags |= Input_Flap;
    if (IsVariableTrue(kVarPauseDown)) in.flags |= Input_PauseDown;
    if (IsVariableTrue(kVarPauseClick)) in.flags |= Input_PauseClick;
    if (IsVariableTrue(kVarPostClick)) in.flags |= Input_PostClick;
    if (woken) in.flags |= Input_Woken;
    return in;
}

void Flight::Step(FlightInput in, bool live_frame) {
    live = live_frame;
    if (live) {
        // A dialog shown over the flight (the options dialog may have
        // changed the quality meanwhile); a new game takes the settings.
        if (CurrentOrPendingSubState()) {
            in.flags |= Input_Dialog;
            in.quality = uint8_t(ClampQuality(SettingsQuality()));
        } else if (retry_flap) {
            // The press on "Play again" was the new game's first tap: the
            // bird flaps as soon as the curtain is up.
            in.flags |= Input_Flap;
            retry_flap = false;
        }
        SetNextGameFromSettings();
    }
    woken = false;
    const uint32_t frame = rules->Frame();
    const bool retry = player->new_game_requested;
    rules->Step(in);
    if (retry && live) retry_flap = true;
    // Without a game-over dialog the next tap starts a new game.
    if (live && rules->GameOverFrame() >= 0 && uint32_t(rules->GameOverFrame()) == frame &&
        !sub_states.FindState(State_GameOver))
        TryAgain();
    ShowFrameRate();
    live = true;
}

bool Flight::FilterSpecialCommand(KW::SpecialCommand& command) {
    // Esc ends a replay.
    if (playback && command == KW::SpecialCommand_Back) {
        game_manager->Exit(false);
        return true;
    }
    // Esc and the Pause key click the pause button, also in full screen
    // where the button is hidden with the pointer; with a dialog open (the
    // pause menu, game over) the key is the dialog's.
    if ((command == KW::SpecialCommand_Back || command == KW::SpecialCommand_Pause) && !CurrentOrPendingSubState()) {
        SetVariable(kVarPauseClick, "1");
        command = KW::SpecialCommand_None;
        return true;
    }
    return false;
}

void Flight::OnFocusLost() {
    // A player who turned to another window is not flying: the pause menu
    // opens unless a dialog (the pause menu, game over) is open already.
    KW::SpecialCommand pause = KW::SpecialCommand_Pause;
    FilterSpecialCommand(pause);
}

bool Flight::PlaybackFrame() {
    if (!player_of_replays) return false;
    live = false;
    const ReplayPlayer::FrameResult played = player_of_replays->Frame();
    live = true;
    ShowFrameRate();
    if (played == ReplayPlayer::Frame_AllOver) return false;
    if (played == ReplayPlayer::Frame_GameEnded) {
        // Said on stdout as kwtool fly says it, so a replay can be checked.
        const GameResult r = rules->Result();
        printf("summary frames=%u score=%u energy=%.4f hits=%u died=%d gameover=%d\n", r.frames, r.score,
               double(r.energy), r.hits, r.died, r.game_over);
        fflush(stdout);
    }
    return true;
}

void Flight::Update() {
    if (ghosts) ghosts->Poll();
    if (playback) {
        KW::GameState::Update();
        if (!PlaybackFrame()) game_manager->Exit(false);
        return;
    }
    // The flap as it stands before the layouts take their share of the
    // input; the rest (buttons, sleep) after.
    const uint8_t flap = ReadInput().flags & Input_Flap;
    KW::GameState::Update();
    FlightInput in = ReadInput();
    in.flags = uint8_t((in.flags & ~Input_Flap) | flap);
    Step(in, true);
}

// ---------------------------------------------------------------------------
// Dialogs, sound and music

void Flight::OpenDialog(int id) {
    if (!sub_states.FindState(id)) return;
    sub_states.ChangeToState(id);
}

bool Flight::PauseClicked() {
    SetVariable(kVarPauseClick, "0");
    UpdateAchievementReminders();
    if (!live) return false;
    OpenDialog(State_Options);
    return CurrentOrPendingSubState() != nullptr;
}

void Flight::PostClicked() { SetVariable(kVarPostClick, "0"); }

void Flight::GameOver() {
    if (live) OpenDialog(State_GameOver);
}

void Flight::AnnounceAchievements() {
    if (leaderboards) leaderboards->TriggerAchievementMessages();
}

float Flight::BumpVolume(unsigned n) {
    float v = 1.0f;
    for (unsigned i = 0; i < n && v > 1.0f / 3.0f; ++i) v *= 0.8f;
    return v > 1.0f / 3.0f ? v : 1.0f / 3.0f;
}

void Flight::PlaySound(FlightSound sound) {
    if (!sound_ids || !sound_manager) return;
    if (sound == Sound_Bump) {
        const float now = rules->TotalTime();
        bump_run = last_bump >= 0.0f && now >= last_bump && now - last_bump < kBumpRunGap ? bump_run + 1 : 0;
        last_bump = now;
        sound_manager->SetVolume(sound_ids[Sound_Bump], bump_volume * BumpVolume(bump_run));
    }
    sound_manager->Play(sound_ids[sound]);
}

void Flight::FollowMushroom(float mushroom_timer, float size) {
    if (!music_manager) return;
    KW::Song* invincible = music_manager->GetSongByID(music_invincible);
    KW::Song* ingame = music_manager->GetSongByID(music_ingame);
    if (mushroom_timer > 0.0f) {
        if (!invincible_music) {
            if (invincible) invincible->SetBaseVolume(0.0f);
            music_manager->Play(music_invincible);
            invincible_music = true;
        } else {
            if (invincible) invincible->SetBaseVolume(0.5f * size);
            if (ingame) ingame->SetBaseVolume(1.0f - 0.5f * size);
        }
    } else if (invincible_music) {
        music_manager->Stop(music_invincible, false);
        if (ingame) ingame->SetBaseVolume(1.0f);
        invincible_music = false;
    }
    music_manager->UpdateVolume();
}

}  // namespace Pipwhirl
