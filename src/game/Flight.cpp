// SPDX-License-Identifier: GPL-3.0-or-later
// The flight's logic: entering and leaving, a new game, the frame and the
// removal callbacks. Drawing is in FlightRender.cpp.
#include "game/Flight.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "audio/MusicManager.h"
#include "audio/Song.h"
#include "audio/SoundManager.h"
#include "core/GameManager.h"
#include "core/Input.h"
#include "core/Settings.h"
#include "foundation/Hash.h"
#include "game/GameOver.h"
#include "game/Options.h"
#include "game/ParallaxBackground.h"
#include "game/PlayerData.h"
#include "game/Replay.h"
#include "game/TryAgain.h"
#include "layout/Layout.h"
#include "layout/Locale.h"
#include "layout/LocaleManager.h"
#include "online/Leaderboards.h"
#include "render/FloatingTexts.h"
#include "render/RAL.h"
#include "resources/Resources.h"
#include "voxel/VoxelModel.h"

namespace Pipwhirl {

using KW::HashConst;
using KW::Vector3D;

namespace {

using RemoveMethod = KW::ClosureDispMethod_3R<Flight, KW::VoxelChunk*, const KW::Voxel&,
                                               const Vector3D<unsigned>&, bool>;

const char* const kSoundNames[] = {"bump1", "energyup", "coin", "flap", "checkpoint", "die", "explode"};
constexpr unsigned kSoundCount = sizeof kSoundNames / sizeof kSoundNames[0];

// Layout variables the flight writes or reads.
constexpr uint32_t kVarScore = HashConst("score");
constexpr uint32_t kVarEnergy = HashConst("energy");
constexpr uint32_t kVarGrowFactor = HashConst("grow_factor");
constexpr uint32_t kVarFps = HashConst("fps");
constexpr uint32_t kVarTapInfo = HashConst("tapinfo");
constexpr uint32_t kVarPauseAlpha = HashConst("pause_alpha");
constexpr uint32_t kVarScoreLerp = HashConst("score_lerp");
constexpr uint32_t kVarScoreInt = HashConst("score_int");
constexpr uint32_t kVarEnergyLerp = HashConst("energy_lerp");
constexpr uint32_t kVarPauseClick = HashConst("pause_click");
constexpr uint32_t kVarPostClick = HashConst("post_click");
constexpr uint32_t kVarPauseDown = HashConst("pause_down");
constexpr uint32_t kVarAchiY = HashConst("achi_y");

// The flight's rules.
constexpr float kGravity = -9.8f;
constexpr float kFlapImpulse = 16.0f;
constexpr float kWingAtFlap = 0.8f;
// Physics runs three fixed steps per 1/60 s of real time.
constexpr float kPhysicsRate = 3.0f;
constexpr float kFloor = 20.0f;
constexpr float kCeiling = 102.0f;
constexpr float kBirdStartY = 60.0f;
constexpr float kGameOverDelay = 3.0f;
constexpr float kScrollSpeed = 8.0f;
constexpr float kSectionLength = 16.0f;
constexpr float kLowestCamera = -4.5f;
constexpr float kDebrisSpeed = 0.5f;
constexpr unsigned kBirdSize = 16;
constexpr unsigned kDynamicVoxelLimit = 512;
constexpr unsigned kTextSlots = 16;
constexpr float kTextScale = 0.5f;
// Texts of the detail world move with it when it scrolls one section.
constexpr float kTextScroll = -64.0f;

const float kTimerCooldown[Timer_Count] = {0.1f, 0.25f, 0.1f, 0.0f, 2.0f, 5.0f, 2.0f};
constexpr float kMushroomCooldown = 0.3f;
constexpr unsigned char kFlapKey = 0x40;  // Space

const float kMushroomTextColour[3] = {0.5f, 1.0f, 0.5f};
const float kFlowerTextColour[3] = {1.0f, 0.5f, 0.5f};

// The colour bytes of a voxel value.
void ColourOf(uint32_t value, uint8_t out[4]) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = 255;
}

float Min(float a, float b) { return a < b ? a : b; }

}  // namespace

// While the flight's logic runs, its own generator is the shared one; the
// generator everyone else uses waits in flight_random meanwhile.
struct Flight::RandomScope {
    Flight& flight;
    bool swapped;
    explicit RandomScope(Flight& t) : flight(t), swapped(!t.random_swapped) {
        if (swapped) Swap();
    }
    ~RandomScope() {
        if (swapped) Swap();
    }
    void Swap() {
        std::swap(KW::BuiltInRandomGenerator, flight.flight_random);
        flight.random_swapped = !flight.random_swapped;
    }
};

Flight::Flight(bool headless_flight)
    : KW::GameState(State_Flight), headless(headless_flight), player(&PlayerData::Access()), flight_random(1) {
    for (float& t : timers) t = -1.0f;
    // Room for any floating number (texts keep 32 characters), so a pickup
    // in flight does not grow it.
    text_scratch.Reserve(64);
    if (settings) {
        settings->RegisterValue("difficulty", "1");
        settings->RegisterValue("quality", "4");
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
    sub_states.RegisterState(new GameOver(player));
    sub_states.RegisterState(new Pipwhirl::TryAgain(player));
    // Replays are the program's: a headless flight is driven by its caller.
    if (!headless) {
        ReplaySession& session = GameReplaySession();
        if (!session.record_file.empty()) recorder = own_recorder = new ReplayRecorder(session.record_file.c_str());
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
    if (!headless) fprintf(stderr, "pipwhirl: cannot start the flight: %s\n", error_buffer);
    return false;
}

bool Flight::Alive() const { return player->energy > 0.0f; }

// ---------------------------------------------------------------------------
// Entering and leaving

bool Flight::LoadVoxModels() {
    ReleaseEverything();
    if (!land.Load()) return Fail("%s", land.error());
    for (unsigned i = 0; i < 2; ++i) {
        bird_models[i] = resources->Acquire<KW::VoxelModel>(KW::GenerateHashFromString(kLandscapeModelNames[i]));
        if (!bird_models[i] || bird_models[i]->Count() == 0)
            return Fail("voxel model \"%s\" is missing or empty", kLandscapeModelNames[i]);
    }
    return true;
}

bool Flight::CreateWorlds() {
    for (KW::VoxelWorld* world : {&bird, &bird_frame2}) {
        world->default_forced_mask = 0x01;
        world->normal_scale = {0.25f, 0.25f, 0.25f};
        if (!world->SetSize({kBirdSize, kBirdSize, 1}, {kBirdSize, kBirdSize, 1}, kDynamicVoxelLimit))
            return Fail("out of memory for the bird");
    }
    bird_frame2.Blit(*bird_models[1], {0, 0, 0}, {0, 0, 0});
    RemoveMethod hill(this, &Flight::OnRemoveHillVoxel);
    RemoveMethod detail(this, &Flight::OnRemoveDetailVoxel);
    RemoveMethod player_voxel(this, &Flight::OnRemovePlayerVoxel);
    land.terrain.SetRemoveVoxelClosure(&hill);
    land.detail.SetRemoveVoxelClosure(&detail);
    bird.SetRemoveVoxelClosure(&player_voxel);
    bomb_worlds = {&land.terrain, &land.detail};
    return true;
}

bool Flight::Enter() {
    if (!LoadVoxModels() || !CreateWorlds()) return false;

    sound_ids = game_manager->LoadSoundFX(kSoundNames[0], kSoundNames[1], kSoundNames[2], kSoundNames[3],
                                          kSoundNames[4], kSoundNames[5], kSoundNames[6], nullptr);
    if (!sound_ids) {
        for (const char* name : kSoundNames)
            if (!resources->Find(KW::GenerateHashFromString(name)))
                return Fail("sound \"%s\" is missing from res.xml", name);
        return Fail("the sound effects cannot be loaded");
    }

    if (headless) SetLayout(KW::StateLayout_Main, new KW::Layout(sound_manager, music_manager, leaderboards));
    else LoadStdLayouts("layout_enter_rollo.xml", "layout_test.xml", "layout_exit_rollo.xml", nullptr, nullptr);

    background = new ParallaxBackground(headless ? nullptr : resources, true);
    floating_texts = new KW::FloatingTexts(headless ? nullptr : resources, "font", kTextSlots);
    // Texts rise slowly and upright in the world, where y points up, at a
    // third of the font's size (a coin's number about as tall as the coin).
    floating_texts->SetParameters(0.2f, -10.0f, {0.0f, 25.0f, 0.0f}, true, kTextScale);
    TryAgain();

    music_ingame = music_manager ? music_manager->ActivateMusicResource("ingame") : 0;
    music_invincible = music_manager ? music_manager->ActivateMusicResource("invincible") : 0;

    TunePerformance();
    OnSubstateChange(-3);
    return KW::GameState::Enter();
}

void Flight::ReleaseEverything() {
    for (KW::VoxelModel*& model : bird_models) {
        if (model) model->Release();
        model = nullptr;
    }
    if (BombVoxel::worlds == &bomb_worlds) BombVoxel::worlds = nullptr;
    land.Unload();
    bird.Free();
    bird_frame2.Free();
    delete floating_texts;
    floating_texts = nullptr;
    delete[] sound_ids;
    sound_ids = nullptr;
    delete background;
    background = nullptr;
}

void Flight::Exit() {
    FinishGame();
    ReleaseEverything();
    KW::GameState::Exit();
    if (!headless) KW::RAL::SetMousePointerMode(KW::RAL::MousePointer_Shown);
}

void Flight::Sleep() {
    // After waking the game waits for a tap.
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

// ---------------------------------------------------------------------------
// A new game

void Flight::ReadQuality() { ApplyQuality(settings ? atoi(settings->Get("quality").c_str()) : 4); }

void Flight::ApplyQuality(int q) {
    quality = ClampQuality(q);
    const QualityLevel& level = GetQualityLevel(quality);
    decoration_mask = level.decoration_mask;
    background_light = level.background_light;
    grass = level.grass;
    land.quality = quality;
}

void Flight::TryAgain() {
    // Every game has a seed of its own: what it needs of randomness (colour
    // jitter, debris, bomb blasts) is drawn from it, so a game can be
    // replayed from its seed and inputs.
    uint32_t seed = next_game_seed;
    if (seed == 0) seed = (random_swapped ? flight_random : KW::BuiltInRandomGenerator).Rand();
    if (seed == 0) seed = 1;  // 0 would ask the generator for a random start
    next_game_seed = 0;
    game_seed = seed;
    RandomScope scope(*this);
    KW::BuiltInRandomGenerator.Seed(seed);

    shake = {0.0f, 0.0f, 0.0f};
    ReadQuality();
    UpdateAchievementReminders();
    zoom = 10.0f;
    pull_back = 30.0f;
    int difficulty = settings ? atoi(settings->Get("difficulty").c_str()) : 1;
    KW::VoxelWorld* worlds[] = {&land.terrain, &land.detail, &bird, &bird_frame2};
    for (KW::VoxelWorld* world : worlds) world->removal_callback_enabled = false;
    for (float& t : timers) t = -1.0f;
    bird.Clear();
    if (bird_models[0]) bird.Blit(*bird_models[0], {0, 0, 0}, {0, 0, 0});
    bird_x = 80.0f;
    bird_y = kBirdStartY;
    bird_z = 52.25f;
    vertical_speed = gravity = smoothed_speed = accumulator = 0.0f;
    flap_held = false;
    player->NewGame();
    death_time = total_time = scroll = 0.0f;
    camera_height = kLowestCamera;
    camera_depth = 0.0f;
    // Clears terrain and detail and makes the first sections.
    land.NewGame(ClampDifficulty(difficulty), quality);

    SetVariable(kVarTapInfo, "1");
    SetVariable(kVarScore, "0");
    SetVariable(kVarScoreLerp, "0");
    SetVariable(kVarScoreInt, "0");
    SetVariableFloat(kVarEnergy, "%f", player->energy);
    SetVariableFloat(kVarEnergyLerp, "%f", player->energy);
    for (KW::VoxelWorld* world : worlds) world->removal_callback_enabled = true;
    if (background) background->Reset();
    if (invincible_music && music_manager) music_manager->Stop(music_invincible, false);
    invincible_music = false;

    if (floating_texts) floating_texts->Clear();
    frame = 0;
    sections_scrolled = 0;
    hits = 0;
    removals = 0;
    died_frame = game_over_frame = -1;
    finish_after_frame = restart_after_frame = false;
    game_running = true;
    if (recorder) recorder->BeginGame(land.difficulty, quality, game_seed);
}

GameResult Flight::Result() const {
    return {frame, player->score, player->energy, hits, died_frame, game_over_frame};
}

void Flight::FinishGame() {
    if (!game_running) return;
    game_running = false;
    if (recorder) recorder->EndGame(Result());
}

// ---------------------------------------------------------------------------
// Layout variables

void Flight::SetVariable(uint32_t hash, const char* text) {
    // The literal setter: a value the game writes is never evaluated.
    if (KW::Layout* main = MainLayout()) main->SetVariableText(hash, text);
}

void Flight::SetVariableFloat(uint32_t hash, const char* format, float value) {
    char text[48];
    snprintf(text, sizeof text, format, double(value));
    SetVariable(hash, text);
}

bool Flight::IsVariableTrue(uint32_t hash) {
    KW::Layout* main = MainLayout();
    return main && KW::Layout::IsTrue(main->GetVariable(hash).c_str());
}

void Flight::UpdateAchievementReminders() {
    KW::Leaderboard_Achievement* open[3];
    unsigned n = 0;
    if (leaderboards)
        for (uint32_t i = 0; i < leaderboards->AchievementCount() && n < 3; ++i) {
            KW::Leaderboard_Achievement* a = leaderboards->AchievementAt(i);
            if (!a->achieved) open[n++] = a;
        }
    char name[24];
    for (unsigned j = 0; j < n; ++j) {
        snprintf(name, sizeof name, "achi_txt_%u", 3 - n + j);
        const char* text = locale ? locale->GetByNameDirect(open[j]->name.c_str()).c_str() : "";
        if (KW::Layout* main = MainLayout()) main->SetVariableText(name, text);
    }
    static const char* const kReminderY[4] = {"-20", "-11", "-3", "6"};
    SetVariable(kVarAchiY, kReminderY[n]);
    for (unsigned i = 0; i < 3; ++i) {
        snprintf(name, sizeof name, "achi_visible_%u", i);
        if (KW::Layout* main = MainLayout()) main->SetVariableText(name, i + n >= 3 ? "1.0" : "0.0");
    }
}

// ---------------------------------------------------------------------------
// The frame

FlightInput Flight::ReadInput() {
    FlightInput in;
    in.dt = frame_time;
    in.quality = uint8_t(quality);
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
    woken = false;
    return in;
}

void Flight::SetPlayback(const std::vector<ReplayGame>* games) {
    playback = games;
    playback_game = 0;
    playback_frame = 0;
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
    if (playback_game >= playback->size()) return false;
    const ReplayGame& game = (*playback)[playback_game];
    if (playback_frame == 0) {
        if (settings) {
            settings->Set("difficulty", unsigned(game.difficulty));
            settings->Set("quality", unsigned(game.quality));
        }
        SetNextGameSeed(game.seed);
        FinishGame();
        TryAgain();
    }
    if (playback_frame < game.frames.size()) Step(game.frames[playback_frame], false);
    playback_frame += 1;
    if (playback_frame >= game.frames.size() || game_over_frame >= 0) {
        // Said on stdout as kwtool fly says it, so a replay can be checked.
        const GameResult r = Result();
        printf("summary frames=%u score=%u energy=%.4f hits=%u died=%d gameover=%d\n", r.frames, r.score,
               double(r.energy), r.hits, r.died, r.game_over);
        fflush(stdout);
        FinishGame();
        playback_game += 1;
        playback_frame = 0;
    }
    return true;
}

void Flight::Update() {
    if (playback) {
        KW::GameState::Update();
        if (!PlaybackFrame()) game_manager->Exit(false);
        return;
    }
    FlightInput in;
    in.flags = ReadInput().flags & Input_Flap;
    KW::GameState::Update();
    FlightInput rest = ReadInput();
    in.dt = rest.dt;
    in.quality = rest.quality;
    in.flags |= rest.flags & ~Input_Flap;
    Step(in, true);
}

void Flight::OpenDialog(int id) {
    if (!sub_states.FindState(id)) return;
    sub_states.ChangeToState(id);
}

void Flight::PlaySound(FlightSound sound) {
    if (sound_ids && sound_manager) sound_manager->Play(sound_ids[sound]);
}

void Flight::Physics(bool flap, float dt) {
    death_time = 0.0f;
    gravity = kGravity;
    accumulator += kPhysicsRate * dt;
    while (accumulator >= kStep) {
        accumulator -= kStep;
        // One impulse per press, on the first step after it.
        if (flap) {
            if (!flap_held) {
                wing = kWingAtFlap;
                if (!(timers[Timer_Flap] > 0.0f)) PlaySound(Sound_Flap);
                flap_held = true;
                vertical_speed += kFlapImpulse;
            }
        } else {
            flap_held = false;
        }
        vertical_speed += gravity * kStep;
        bird_y += vertical_speed * kStep;
    }
    if (bird_y < kFloor) {
        bird_y = kFloor;
        vertical_speed = 0.0f;
    } else if (bird_y > kCeiling) {
        // At the ceiling the flap must be released before it lifts again.
        bird_y = kCeiling;
        flap_held = true;
    }
}

void Flight::UpdateMusic(float size) {
    if (!music_manager) return;
    KW::Song* invincible = music_manager->GetSongByID(music_invincible);
    KW::Song* ingame = music_manager->GetSongByID(music_ingame);
    if (player->mushroom_timer > 0.0f) {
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

void Flight::Step(FlightInput in, bool live) {
    RandomScope scope(*this);
    const float dt = in.dt;
    const bool flap = in.flags & Input_Flap;
    if (in.flags & Input_Woken) SetVariable(kVarTapInfo, "1");

    char text[32];
    snprintf(text, sizeof text, "%u", player->score);
    SetVariable(kVarScore, text);
    SetVariableFloat(kVarEnergy, "%f", player->energy);
    SetVariableFloat(kVarGrowFactor, "%f", Min(1.0f, 2.5f - player->size));
    player->CheckAchievementsPerFrame();
    if (player->new_game_requested) {
        FinishGame();
        TryAgain();
    }

    for (float& t : timers) t -= dt;

    if (in.flags & Input_PauseClick) {
        SetVariable(kVarPauseClick, "0");
        SetVariable(kVarTapInfo, "1");
        UpdateAchievementReminders();
        if (live) OpenDialog(State_Options);
    }

    total_time += dt;
    const bool alive = Alive();
    const float e = alive ? 0.0f : 0.3f * death_time;
    zoom += 2.0f * dt * (10.0f * Min(1.0f, player->size - 1.0f + e) - zoom);
    pull_back += 2.0f * dt * ((alive ? 0.0f : Min(30.0f, 3.0f * death_time)) - pull_back);

    // A dialog freezes the flight; only the debris keeps moving.
    bool dialog = live ? CurrentOrPendingSubState() != nullptr : (in.flags & Input_Dialog) != 0;
    bool waiting = IsVariableTrue(kVarTapInfo);
    bool stop = false;
    if (dialog) {
        in.flags |= Input_Dialog;
        if (!waiting) UpdateVoxels(kDebrisSpeed * dt);
        // The options dialog may change the quality, which changes how the
        // next sections are made: a replay takes it from the record.
        if (live) {
            ReadQuality();
            in.quality = uint8_t(quality);
        } else {
            ApplyQuality(in.quality);
        }
        stop = true;
    } else if (in.flags & Input_PostClick) {
        // There is no social network to post to here; the click still
        // pauses the flight like the pause button.
        SetVariable(kVarPostClick, "0");
        SetVariable(kVarTapInfo, "1");
        stop = true;
    } else if (waiting) {
        // The tap that starts (or continues) the flight; a tap on the pause
        // button is not one.
        if (!flap || (in.flags & Input_PauseDown)) stop = true;
        else SetVariable(kVarTapInfo, "0");
    }
    if (!stop) stop = !Fly(flap, dt, live);

    if (recorder && game_running) recorder->AddFrame(in);
    frame += 1;
    if (finish_after_frame) {
        finish_after_frame = false;
        FinishGame();
    }
    if (restart_after_frame) {
        restart_after_frame = false;
        TryAgain();
    }
}

bool Flight::Fly(bool flap, float dt, bool live) {
    if (timers[Timer_Explode] > 0.0f) {
        float amount = 0.5f * timers[Timer_Explode];
        shake.x = (0.5f - SharedUniform()) * amount;
        shake.y = (0.5f - SharedUniform()) * amount;
        shake.z = (0.5f - SharedUniform()) * amount;
    } else {
        shake = {0.0f, 0.0f, 0.0f};
    }
    if (floating_texts) floating_texts->Update(dt);

    const bool alive = Alive();
    if (alive) {
        Physics(flap, dt);
    } else {
        if (died_frame < 0) {
            if (!(timers[Timer_Die] > 0.0f)) {
                PlaySound(Sound_Die);
                timers[Timer_Die] = kTimerCooldown[Timer_Die];
            }
            died_frame = int32_t(frame);
            if (observer) observer->OnDied();
            // The bird bursts into its voxels (OnRemovePlayerVoxel).
            bird.DestroyAllVoxels();
        }
        if (death_time > kGameOverDelay) {
            if (game_over_frame < 0) {
                game_over_frame = int32_t(frame);
                if (observer) observer->OnGameOver();
                // The game ends with this frame.
                finish_after_frame = true;
                // Without a game-over dialog the next tap starts a new game.
                if (live && !sub_states.FindState(State_GameOver)) restart_after_frame = true;
            }
            if (live) OpenDialog(State_GameOver);
            return false;
        }
        death_time += dt;
        gravity = kGravity;
        accumulator += kPhysicsRate * dt;
        while (accumulator >= kStep) accumulator -= kStep;
    }

    if (leaderboards) leaderboards->TriggerAchievementMessages();

    float f = 1.0f;
    if (alive) {
        player->Update(dt);
        smoothed_speed += 10.0f * dt * (vertical_speed - smoothed_speed);
        f = 1.0f + 0.7f * (player->size - 1.0f);
        scroll += kScrollSpeed * dt * f;
        UpdateMusic(player->size);
    }

    camera_height += 5.0f * dt * (0.2f * bird_y - 10.0f - camera_height);
    if (camera_height < kLowestCamera) camera_height = kLowestCamera;

    if (scroll >= kSectionLength) {
        scroll -= kSectionLength;
        land.ScrollOneSection();
        sections_scrolled += 1;
        if (floating_texts) floating_texts->Move({kTextScroll, 0.0f, 0.0f});
    }

    if (alive) {
        const float size = player->size;
        hole = {0.25f * bird_x + scroll + 5.75f, 0.25f * bird_y + camera_height + 1.375f, 8.0f};
        land.terrain.MakeHole({int(hole.x), int(hole.y), 8}, int(2.0f * size + 0.5f), true);
        land.detail.MakeHole({int(4.0f * hole.x), int(4.0f * hole.y), 15}, int(8.0f * size + 0.5f), true);
        if (background) background->Update(f * dt * 0.06f);
    }

    UpdateVoxels(kDebrisSpeed * dt);
    return true;
}

void Flight::UpdateVoxels(float dt) {
    KW::VoxelWorld* worlds[] = {&land.terrain, &land.detail, &bird, &bird_frame2};
    for (KW::VoxelWorld* world : worlds) world->Update(dt);
    if (headless) return;
    unsigned chunk_triangles = 0, dynamic_triangles = 0;
    for (KW::VoxelWorld* world : worlds) {
        chunk_triangles += world->TrianglesDrawn();
        dynamic_triangles += world->DynamicTrianglesDrawn();
    }
    char text[64];
    snprintf(text, sizeof text, "%.0f\n%u\n%u", double(game_manager->RenderTimer().FramesPerSecond()),
             chunk_triangles, dynamic_triangles);
    SetVariable(kVarFps, text);
}

// ---------------------------------------------------------------------------
// Terrain heights

unsigned Flight::GetTerrainMaxHeightAt(Vector3D<unsigned> p) const {
    const unsigned top = land.terrain.WorldSize().y;
    for (unsigned y = top; y-- > 0;) {
        p.y = y;
        if (KW::VoxelIdOf(land.terrain.Get(p))) return y;
    }
    return 0;
}

unsigned Flight::GetTerrainMinHeightAt(Vector3D<unsigned> p) const {
    const unsigned top = land.terrain.WorldSize().y;
    unsigned y = 1;
    for (; y < top; ++y) {
        p.y = y;
        if (KW::VoxelIdOf(land.terrain.Get(p)) == 0) break;
    }
    return y - 1;
}

// ---------------------------------------------------------------------------
// Removal callbacks

Vector3D<float> Flight::WorldPosition(KW::VoxelChunk* chunk, const Vector3D<unsigned>& local) const {
    const Vector3D<unsigned>& o = chunk->WorldOrigin();
    return {float(o.x + local.x), float(o.y + local.y), float(o.z + local.z)};
}

void Flight::SpawnText(const char* text, const Vector3D<float>& at, float scale, const float* colour) {
    if (!floating_texts) return;
    KW::FloatingText* t = floating_texts->Spawn(text, at);
    t->scale *= scale;
    if (colour)
        for (int i = 0; i < 3; ++i) t->colour[i] = colour[i];
}

void Flight::SpawnNumber(const char* format, unsigned value, const Vector3D<float>& at, float scale,
                        const float* colour) {
    // Formats may come from a translator: only the number conversions are
    // filled in, anything else is printed as it stands.
    KW::FormatLocaleText(text_scratch, format, {(long long)value});
    SpawnText(text_scratch.c_str(), at, scale, colour);
}

bool Flight::OnRemoveHillVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const Vector3D<unsigned>& local) {
    const Vector3D<float> p = WorldPosition(chunk, local);
    removals += 1;
    const bool ignoring = PlayerData::ignore_obstacle_destruction;
    if (!ignoring && !(timers[Timer_Bump] > 0.0f)) {
        timers[Timer_Bump] = kTimerCooldown[Timer_Bump];
        PlaySound(Sound_Bump);
        player->HillCollision();
        hits += 1;
        if (observer) observer->OnHit(player->energy);
    }
    // The bottom layer is the ground itself.
    if (chunk->WorldOrigin().y + local.y == 0) return false;

    // A bomb's blast makes a lot of debris: half of it is enough.
    if (ignoring && (removals & 1u) == 0) return true;
    const float life = ignoring ? 0.3f : 0.2f + 0.3f * SharedUniform();
    uint8_t colour[4];
    ColourOf(cell.value, colour);
    const bool two = (KW::BuiltInRandomGenerator.Rand() & 15u) < 9;
    const float half = two ? 0.25f : 0.5f;
    const float offsets[2] = {0.25f, -0.25f};
    for (unsigned i = 0; i < (two ? 2u : 1u); ++i) {
        const float o = two ? offsets[i] : 0.0f;
        TerrainDebris* v = new TerrainDebris();
        v->position = {p.x + o + 0.5f, p.y + o + 0.5f, p.z + o + 0.5f};
        for (int c = 0; c < 4; ++c) v->colour[c] = colour[c];
        v->half_size = half;
        v->lifetime = life;
        v->spin = 900.0f + 800.0f * SharedUniform();
        v->vertical_speed = 40.0f + 0.8f * SharedUniform();
        v->depth_speed = 20.0f;
        v->rotation_axis = RandomUnitAxis();
        v->angle = 0.0f;
        land.terrain.AddDynamicVoxel(v);
    }
    return true;
}

bool Flight::OnRemoveDetailVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const Vector3D<unsigned>& local) {
    const uint8_t id = KW::VoxelIdOf(cell.value);
    const uint8_t kind = id & 0xF0;
    // A bomb's blast takes decorations and grass, never pickups or flags.
    if (PlayerData::ignore_obstacle_destruction) return kind >= Id_Decoration;

    const Vector3D<float> p = WorldPosition(chunk, local);
    removals += 1;
    uint8_t colour[4];
    ColourOf(cell.value, colour);
    switch (kind) {
        case Id_Flag:
            player->AddScore(1, false);
            [[fallthrough]];
        case Id_Flagpole:
            if (!(timers[Timer_Checkpoint] > 0.0f)) {
                timers[Timer_Checkpoint] = kTimerCooldown[Timer_Checkpoint];
                PlaySound(Sound_Checkpoint);
                player->FlownThroughCheckPoint();
                if (observer) observer->OnPickup("checkpoint");
                const char* format = locale ? locale->GetByNameDirect("checkpoint").c_str() : "";
                SpawnNumber(*format ? format : "%u", player->checkpoints, p, 0.5f, nullptr);
            }
            break;
        case Id_Mushroom:
            if (player->CollectMushroom(land.SectionNumberAt(unsigned(p.x)))) {
                if (!(timers[Timer_Energy] > 0.0f)) {
                    PlaySound(Sound_EnergyUp);
                    timers[Timer_Energy] = kMushroomCooldown;
                }
                if (observer) observer->OnPickup("mushroom");
                SpawnNumber("%u", player->mushrooms, p, 0.5f, kMushroomTextColour);
            }
            break;
        case Id_Coin:
            player->AddScore(1, false);
            break;
        case Id_CoinCentre:
            player->AddCoin(id & 0x0F);
            if (observer) observer->OnPickup("coin");
            SpawnNumber("%u", player->coins, {p.x, p.y + 4.0f, p.z}, 1.0f, nullptr);
            if (player->coin_chain > 1) SpawnNumber("+ %u", player->coin_chain, p, 0.5f, nullptr);
            if (!(timers[Timer_Coin] > 0.0f)) {
                PlaySound(Sound_Coin);
                timers[Timer_Coin] = kTimerCooldown[Timer_Coin];
            }
            player->AddScore(1, true);
            break;
        case Id_FlowerCentre:
        case Id_Flower:
            if (timers[Timer_Energy] > 0.0f) {
                player->CollectFlower(false);
            } else {
                timers[Timer_Energy] = kTimerCooldown[Timer_Energy];
                PlaySound(Sound_EnergyUp);
                if (player->CollectFlower(true)) {
                    if (observer) observer->OnPickup("flower");
                    SpawnNumber("%u", player->flowers, p, 0.5f, kFlowerTextColour);
                }
            }
            break;
        case Id_Bomb: {
            if (!(timers[Timer_Explode] > 0.0f)) {
                PlaySound(Sound_Explode);
                // The explosion timer also shakes the screen.
                timers[Timer_Explode] = kTimerCooldown[Timer_Explode];
                if (observer) observer->OnPickup("bomb");
            }
            float life = 0.8f + 0.3f * SharedUniform();
            life *= (KW::BuiltInRandomGenerator.Rand() & 1u) ? 1.25f : 0.5f;
            BombVoxel::worlds = &bomb_worlds;
            land.detail.AddDynamicVoxel(BombVoxel::Launch({p.x + 0.5f, p.y + 0.5f, p.z + 0.5f}, colour, life));
            return true;
        }
        case Id_Grass:
            return true;
        default:
            break;
    }

    // Every second voxel knocked out flies off.
    if ((removals & 1u) == 0) return true;
    TerrainDebris* v = new TerrainDebris();
    v->position = {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f};
    for (int c = 0; c < 4; ++c) v->colour[c] = colour[c];
    v->half_size = 0.5f;
    v->lifetime = 0.2f + 0.3f * SharedUniform();
    v->spin = 900.0f + 800.0f * SharedUniform();
    v->vertical_speed = 2.0f + 0.8f * SharedUniform();
    v->depth_speed = 200.0f;
    v->rotation_axis = RandomUnitAxis();
    land.detail.AddDynamicVoxel(v);
    return true;
}

bool Flight::OnRemovePlayerVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const Vector3D<unsigned>& local) {
    const Vector3D<float> p = WorldPosition(chunk, local);
    BirdDieVoxel* v = new BirdDieVoxel();
    v->position = {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f};
    ColourOf(cell.value, v->colour);
    v->half_size = 0.5f;
    v->lifetime = 2.2f + 0.3f * SharedUniform();
    v->age = 0.0f;
    v->rotation_axis = RandomUnitAxis();
    v->angle = 0.0f;
    // Out from the bird's middle (7, 5); the voxel in the middle itself has
    // no direction and leaves by the random part and its depth speed alone.
    const float a = p.x - 7.0f, b = p.y - 5.0f, z = p.z;
    const float d2 = a * a + b * b + z * z;
    const float n = d2 > 0.0f ? 1.0f / std::sqrt(d2) : 0.0f;
    v->velocity = {150.0f * a * n + (0.5f - SharedUniform()) * 50.0f,
                   150.0f * b * n + (0.5f - SharedUniform()) * 50.0f,
                   300.0f * (1.0f - a * n * b * n) + (0.5f - SharedUniform()) * 50.0f};
    bird.AddDynamicVoxel(v);
    return true;
}

}  // namespace Pipwhirl
