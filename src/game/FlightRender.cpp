// SPDX-License-Identifier: GPL-3.0-or-later
// src/game/Flight.cpp holds the rest of the flight state. Drawing: the
// terrain and detail worlds in fog, the bird, the backdrop, the floating
// texts and the layouts, all from the state the last frame of the rules left.
#include "game/Flight.h"

#include <cmath>

#include "game/ParallaxBackground.h"
#include "game/PlayerData.h"
#include "layout/Layout.h"
#include "render/FloatingTexts.h"
#include "render/RAL.h"

namespace Pipwhirl {

using KW::RAL;

namespace {

constexpr float kFieldOfView = 52.5f;
constexpr float kNear = 1.0f;
constexpr float kFar = 100.0f;
constexpr unsigned kRebuildBudget = 11110;
constexpr float kDetailScale = 0.25f;
// How far floating texts stay inside the view's edges (clip units).
constexpr float kTextMargin = 0.02f;
// Floating texts stay below the score and the energy bar (the top sixth).
constexpr float kTextTop = 0.66f;
// How far the bird stays above the bottom edge (clip units).
constexpr float kBirdMargin = 0.02f;
// The bird shows each wing frame for a tenth of a second.
constexpr float kWingFramesPerSecond = 10.0f;

}  // namespace

void Flight::MoveBackdrop(float amount) {
    if (background) background->Update(amount);
}

// The bird's lowest point on the screen (clip y) with the camera as it is
// loaded: its box turned as it is drawn, at its size.
float Flight::BirdBottomOnScreen() const {
    const FlightRules& game = *rules;
    const float angle = 2.0f * game.SmoothedSpeed() * 3.14159265f / 180.0f;
    const float extent = (5.0f * std::fabs(std::cos(angle)) + 7.0f * std::fabs(std::sin(angle))) * player->size;
    const float p[4] = {kDetailScale * (game.BirdX() + 7.0f), kDetailScale * (game.BirdY() + 5.0f - extent),
                        kDetailScale * game.BirdZ(), 1.0f};
    const float* m = RAL::GetMatrix(RAL::Matrix_ModelView);
    const float* proj = RAL::GetMatrix(RAL::Matrix_Projection);
    float eye[4], clip[4];
    for (int r = 0; r < 4; ++r) eye[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
    for (int r = 0; r < 4; ++r)
        clip[r] = proj[r] * eye[0] + proj[4 + r] * eye[1] + proj[8 + r] * eye[2] + proj[12 + r] * eye[3];
    return clip[3] != 0.0f ? clip[1] / clip[3] : 0.0f;
}

// The flight's camera into the model-view matrix (the projection is set).
// A bird riding the floor would reach below the bottom edge: the view then
// rises just enough to show it whole. Only the picture moves; the game
// keeps its own camera height.
void Flight::LoadCamera() {
    const FlightRules& game = *rules;
    const float z = game.Zoom();
    const KW::Vector3D<float>& shake = game.Shake();
    auto load = [&](float lift) {
        RAL::MatrixMode(RAL::Matrix_ModelView);
        RAL::LoadIdentity();
        RAL::Translate3f(0.3f * z - 24.0f + shake.x, shake.y - 14.6f + lift,
                         shake.z + game.PullBack() - 32.5f + 0.6f * z);
        if (z > 0.001f) RAL::Rotatef(z, 0.0f, 1.0f, 0.0f, false);
    };
    load(0.0f);
    const float bottom = BirdBottomOnScreen();
    const float* proj = RAL::GetMatrix(RAL::Matrix_Projection);
    if (!(bottom < kBirdMargin - 1.0f) || !(proj[5] > 0.0f)) return;
    // Moving the eye down by d moves the bird up the screen by
    // proj[5] * d / w at its depth.
    const float* m = RAL::GetMatrix(RAL::Matrix_ModelView);
    const float pz = kDetailScale * game.BirdZ();
    const float eye_z = m[2] * kDetailScale * game.BirdX() + m[6] * kDetailScale * game.BirdY() + m[10] * pz + m[14];
    const float w = proj[11] * eye_z + proj[15];
    if (!(w > 0.0f)) return;
    load((kBirdMargin - 1.0f - bottom) * w / proj[5]);
}

void Flight::RenderWorlds() {
    FlightRules& game = *rules;
    Landscape& land = game.GetLandscape();
    const float scroll = game.Scroll(), camera_height = game.CameraHeight(), camera_depth = game.CameraDepth();
    // The glow is drawn only below the skyline of what the worlds draw.
    KW::ScreenCover* cover = background && game.BackgroundLight() ? &background->GlowCover() : nullptr;
    if (cover) cover->Clear();

    LoadCamera();

    // The detail (the meadow's flowers and the pickups) stands in front of
    // most of the terrain: drawn first, it hides the terrain behind it from
    // the shading.
    RAL::EnableRenderFlag(RAL::RenderFlag_Fog);
    RAL::DrawGroup("detail");
    RAL::PushMatrix();
    RAL::Scalef(kDetailScale);
    RAL::TranslateZf(32.0f);
    land.detail.Render({4.0f * (4.0f + scroll), 4.0f * camera_height, 4.0f * camera_depth}, {256, 128, 64},
                       kRebuildBudget, true, cover);
    RAL::PopMatrix();
    RAL::DrawGroup("terrain");
    RAL::PushMatrix();
    RAL::TranslateZf(4.0f);
    land.terrain.Render({4.0f + scroll, camera_height, camera_depth}, {64, 32, 16}, kRebuildBudget, true, cover);
    RAL::PopMatrix();
    RAL::DisableRenderFlag(RAL::RenderFlag_Fog);
    // The backdrop behind the worlds, only where they left the screen
    // empty; before the ghost, which is blended over it.
    if (background) {
        RAL::PushMatrix();
        background->RenderBands((4.5f + camera_height) * 0.37f, true);
        RAL::PopMatrix();
    }
    RAL::Scalef(kDetailScale);
    float remembered[16];
    const float* modelview = RAL::GetMatrix(RAL::Matrix_ModelView);
    for (int i = 0; i < 16; ++i) remembered[i] = modelview[i];

    RenderGhost();
    RAL::DrawGroup("bird");
    RAL::Translate3f(game.BirdX() + 7.0f, game.BirdY() + 5.0f, game.BirdZ());
    RAL::Scalef(player->size);
    RAL::Rotatef(2.0f * game.SmoothedSpeed(), 0.0f, 0.0f, 1.0f, false);
    RAL::Translate3f(-7.0f, -5.0f, 0.0f);
    const bool first_frame = !game.Alive() || (int(game.TotalTime() * kWingFramesPerSecond) & 1);
    (first_frame ? game.BirdWorld() : bird_frame2).Render({0.0f, 0.0f, 0.0f}, {32, 32, 32}, kRebuildBudget, true,
                                                             cover);

    if (background && game.BackgroundLight()) background->RenderGlow(cover);

    if (floating_texts && floating_texts->Count() > 0) {
        RAL::DrawGroup("texts");
        RAL::DisableRenderFlag(RAL::RenderFlag_DepthTest);
        RAL::EnableRenderFlag(RAL::RenderFlag_Blend);
        RAL::BlendFunc(RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_OneMinusSrcAlpha);
        KW::Matrix4x4<float> m;
        for (int i = 0; i < 16; ++i) m.m[i] = remembered[i];
        RAL::LoadMatrix(m);
        floating_texts->camera_offset = {-4.0f * (4.0f + scroll), -4.0f * camera_height, game.BirdZ()};
        // "Checkpoint!" and the score pop-ups stay whole on the screen and
        // never cover each other.
        floating_texts->Arrange(remembered, RAL::GetMatrix(RAL::Matrix_Projection), kTextMargin, kTextTop);
        floating_texts->Render();
    }
}

void Flight::Render() {
    KW::Layout* main = MainLayout();
    const float* view = main ? main->ViewRect() : nullptr;
    const float width = view ? view[2] - view[0] : 480.0f;
    const float height = view ? view[3] - view[1] : 320.0f;
    RAL::MatrixMode(RAL::Matrix_Projection);
    RAL::LoadIdentity();
    RAL::Perspective(width, height, kFieldOfView, kNear, kFar, 0.0f);
    RenderWorlds();
    KW::GameState::Render();
}

}  // namespace Pipwhirl
