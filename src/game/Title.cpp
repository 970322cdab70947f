// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Title.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/GameManager.h"
#include "data/Paths.h"
#include "data/Settings.h"
#include "foundation/Closure.h"
#include "foundation/Hash.h"
#include "foundation/RandomMT.h"
#include "game/Achievements.h"
#include "game/Debris.h"
#include "game/Highscores.h"
#include "game/Landscape.h"
#include "game/LeaderBoardHandler.h"
#include "game/Options.h"
#include "game/ParallaxBackground.h"
#include "game/Welcome.h"
#include "input/Input.h"
#include "layout/Layout.h"
#include "layout/Locale.h"
#include "layout/LocaleManager.h"
#include "render/RAL.h"
#include "resources/Resources.h"
#include "voxel/VoxelChunk.h"
#include "voxel/VoxelModel.h"
#include "voxel/VoxelWorld.h"

namespace Pipwhirl {

namespace {

constexpr uint32_t kModelNames[Title::Logo_Count] = {
    KW::HashConst("vxl_text2"), KW::HashConst("vxl_text1"), KW::HashConst("vxl_coin"),
    KW::HashConst("blume1"),    KW::HashConst("bomb"),      KW::HashConst("pilz2"),
};

// The logo world: one row of chunks the logo scrolls through.
const KW::Vector3D<unsigned> kWorldSize{320, 16, 2};
const KW::Vector3D<unsigned> kChunkSize{32, 16, 2};
constexpr unsigned kDynamicLimit = 512;
constexpr uint8_t kForcedMask = KW::NeighbourFlag_Back;  // the logo shows no back faces
const KW::Vector3D<unsigned> kLettersAt{16, 0, 0};
const KW::Vector3D<unsigned> kPickupAt{0, 0, 0};
// The logo stands still, so that the game's name can be read at any moment:
// the pickup beside the letters changes every few seconds, and each change
// stamps the logo afresh (which also mends the holes the pointer made).
constexpr float kLogoCycle = 6.0f;
// The logo spans x 0 .. 96 (the pickup, a gap, the letters): the first four
// chunks are drawn.
constexpr float kLogoCentreX = 48.5f;
const KW::Vector3D<unsigned> kView{4 * 32 + 1, 10, 1};
// Drawn under everything; the parallax bands cover it once their picture
// exists.
const char* const kSkyLayout = "layout_sky.xml";
constexpr unsigned kRebuildBudget = 11110;

// The flight's perspective, seen from far enough that the whole logo fits a
// 4:3 screen with a margin, raised so that it stands in the upper quarter
// of the screen, above the menu.
constexpr float kFieldOfView = 52.5f, kNear = 1.0f, kFar = 100.0f;
constexpr float kLogoDistance = 80.0f;
constexpr float kLogoRaise = 18.7f;

constexpr int kHoleRadius = 2;

float Unit() { return float(KW::BuiltInRandomGenerator.Rand() & 0xFFFF) / 65535.0f; }

using RemoveClosure = KW::ClosureDispMethod_4R<Title, KW::VoxelChunk*, const KW::Voxel&,
                                               const KW::Vector3D<unsigned>&, KW::RemovalCause, bool>;

}  // namespace

Title::Title() : MenuState(State_Title, false) {
    sub_states.RegisterState(new Options(false));
    sub_states.RegisterState(new Highscores());
    sub_states.RegisterState(new Achievements());
    sub_states.RegisterState(new Welcome());
}

Title::~Title() { ReleaseLogo(); }

bool Title::Enter() {
    KW::GameState* previous = game_manager->Previous();
    const char* enter = !previous || previous->ID() == State_Title ? "layout_enter_fade.xml" : "layout_enter_rollo.xml";
    LoadStdLayouts(enter, "layout_title.xml", "layout_exit_rollo.xml", nullptr, nullptr);

    ReleaseLogo();
    background = new ParallaxBackground(resources, false);
    sky = new KW::Layout(sound_manager, music_manager, leaderboards);
    KW::LayoutFromXML::Load(sky, KW::PathBuilder::Access().BuildCPath(kSkyLayout, KW::PathID_Resources).c_str(), true);
    world = new KW::VoxelWorld();
    world->default_forced_mask = kForcedMask;
    world->option_word = KW::VoxelOption_FloorRule;
    world->SetSize(kWorldSize, kChunkSize, kDynamicLimit);
    RemoveClosure removal(this, &Title::OnRemoveTextVoxel);
    world->SetRemoveVoxelClosure(&removal);
    for (int i = 0; i < Logo_Count; ++i) models[i] = resources->Acquire<KW::VoxelModel>(kModelNames[i]);
    // The first update stamps the logo.
    logo_time = kLogoCycle;
    shown_best = ~uint64_t(0);
    shown_difficulty = -1;
    logo_choice = KW::BuiltInRandomGenerator.Rand();
    return true;
}

void Title::ReleaseLogo() {
    delete world;
    world = nullptr;
    delete background;
    background = nullptr;
    delete sky;
    sky = nullptr;
    for (KW::VoxelModel*& model : models) {
        if (model) model->Release();
        model = nullptr;
    }
}

void Title::Exit() {
    ReleaseLogo();
    MenuState::Exit();
}

void Title::RestartLogo() {
    logo_choice = (logo_choice + 1) & 3;
    world->removal_callback_enabled = false;
    world->Clear();
    for (int part : {Logo_Outline, Logo_Letters})
        if (models[part]) world->Blit(*models[part], kLettersAt, {0, 0, 0});
    if (KW::VoxelModel* pickup = models[Logo_Coin + logo_choice]) world->Blit(*pickup, kPickupAt, {0, 0, 0});
    logo_time = 0.0f;
    world->removal_callback_enabled = true;
}

// The voxel under the pointer: the logo's projection (see Render) undone for
// the plane of the logo's front.
void Title::CutHoleAtPointer() {
    const KW::TouchHandler* touch = input ? input->GetSlot(0) : nullptr;
    if (!touch || !touch->active || touch->last_phase <= 2 || touch->last_phase == KW::TouchPhase_Empty) return;
    const float* view = MainLayout() ? MainLayout()->ViewRect() : nullptr;
    float aspect = view && view[3] != view[1] ? (view[2] - view[0]) / (view[3] - view[1]) : 4.0f / 3.0f;
    const float half_height = kLogoDistance * std::tan(kFieldOfView * float(M_PI) / 360.0f);
    float x = kLogoCentreX + (2.0f * touch->x - 1.0f) * half_height * aspect;
    float y = (1.0f - 2.0f * touch->y) * half_height - kLogoRaise;
    world->MakeHole({int(std::floor(x)), int(std::floor(y)), 0}, kHoleRadius, true);
}

void Title::Update() {
    KW::GameState::Update();
    float dt = frame_time;
    if (background) background->Update(0.1f * dt);
    if (sky) sky->Update(dt, nullptr);
    if (world) {
        world->Update(dt);
        if (logo_time >= kLogoCycle) RestartLogo();
        logo_time += dt;
        CutHoleAtPointer();
    }
    ShowBestScore();

    if (!welcome_shown && !game_manager->IsChangePending()) {
        welcome_shown = true;
        if (Welcome::ShowsAtStart(*settings)) {
            sub_states.ChangeToState(State_Welcome);
            return;
        }
    }
    if (!MainLayout() || !EventsAllowed()) return;
    if (TakeEvent("play_click")) {
        // Without a flight (a test program) there is nothing to start.
        if (game_manager->FindState(State_Flight)) game_manager->ChangeToState(State_Flight);
    } else if (TakeEvent("options_click")) {
        sub_states.ChangeToState(State_Options);
    } else if (TakeEvent("hiscore_click")) {
        sub_states.ChangeToState(State_Highscores);
    } else if (TakeEvent("achievements_click")) {
        sub_states.ChangeToState(State_Achievements);
    } else if (TakeEvent("exit_click")) {
        game_manager->Exit(false);
    }
}

// The player's best score on the difficulty the options have chosen, on
// the title below the logo; empty before the first own score.
void Title::ShowBestScore() {
    if (!MainLayout()) return;
    const int difficulty = ClampDifficulty(atoi(settings->Get("difficulty").c_str()));
    const uint64_t best = LeaderBoardHandler::Access().BestOwnScore(static_cast<DifficultyLevel>(difficulty));
    if (best == shown_best && difficulty == shown_difficulty) return;
    shown_best = best;
    shown_difficulty = difficulty;
    KW::TString text;
    if (best > 0) {
        char name[16];
        snprintf(name, sizeof name, "title_best_%d", difficulty);
        KW::FormatLocaleText(text, KW::LocaleManager::Access().GetByNameDirect(name).c_str(),
                                   {static_cast<long long>(best)});
    }
    SetText("best", text.c_str());
}

bool Title::OnRemoveTextVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const KW::Vector3D<unsigned>& local,
                              KW::RemovalCause) {
    const KW::Vector3D<unsigned>& grid = chunk->GridPosition();
    KW::Vector3D<float> p{float(grid.x * kChunkSize.x + local.x), float(grid.y * kChunkSize.y + local.y),
                          float(grid.z * kChunkSize.z + local.z)};
    bool two_small = (KW::BuiltInRandomGenerator.Rand() & 15) < 9;
    float half = two_small ? 0.25f : 0.5f;
    for (int n = 0; n < (two_small ? 2 : 1); ++n) {
        float offset = two_small ? (n == 0 ? 0.25f : -0.25f) : 0.0f;
        TextDynamicVoxel* debris = new TextDynamicVoxel();
        debris->position = {p.x + offset + 0.5f, p.y + offset + 0.5f, p.z + offset + 0.5f};
        uint32_t colour = cell.value;
        debris->colour[0] = uint8_t(colour);
        debris->colour[1] = uint8_t(colour >> 8);
        debris->colour[2] = uint8_t(colour >> 16);
        debris->colour[3] = 255;
        debris->half_size = half;
        debris->lifetime = 0.2f + 0.3f * Unit();
        debris->spin = 900.0f + 800.0f * Unit();
        debris->vertical_speed = 40.0f + 0.8f * Unit();
        KW::Vector3D<float> axis{0.5f - Unit(), 0.5f - Unit(), 0.5f - Unit()};
        float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        debris->rotation_axis = length > 0.0f ? KW::Vector3D<float>{axis.x / length, axis.y / length, axis.z / length}
                                              : KW::Vector3D<float>{0.0f, 0.0f, 1.0f};
        world->AddDynamicVoxel(debris);
    }
    return true;
}

void Title::Render() {
    // Sky, the parallax bands, the logo in front of them, then the menu and
    // the dialogs. The bands cover the whole screen and write no depth, so
    // the sky layout is drawn only when they have no picture, and the logo
    // covers them without a clear.
    KW::RAL::DrawGroup("sky");
    if (sky && !(background && background->HasBandTexture())) sky->Render();
    if (world) {
        const float* view = MainLayout() ? MainLayout()->ViewRect() : nullptr;
        float width = view ? view[2] - view[0] : 4.0f, height = view ? view[3] - view[1] : 3.0f;
        KW::RAL::MatrixMode(KW::RAL::Matrix_Projection);
        KW::RAL::LoadIdentity();
        KW::RAL::Perspective(width, height, kFieldOfView, kNear, kFar, 0.0f);
        KW::RAL::MatrixMode(KW::RAL::Matrix_ModelView);
        if (background) background->RenderBands(1.2f);
        KW::RAL::DrawGroup("logo");
        KW::RAL::LoadIdentity();
        KW::RAL::Translate3f(-kLogoCentreX, kLogoRaise, -kLogoDistance);
        world->Render({0.0f, 0.0f, 0.0f}, kView, kRebuildBudget, true);
    }
    KW::GameState::Render();
}

}  // namespace Pipwhirl
