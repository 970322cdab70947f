// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::Title: the title screen. Above the menu the game's name stands
// in voxels beside one of the four pickups, which changes every few seconds;
// holding the mouse button (or a finger) on the letters knocks them out as
// debris. Below the logo the player's best score on the chosen difficulty
// is shown ("best").
//
// The logo lives in a voxel world of its own that is cleared and stamped
// again with each new pickup. Models that cannot be loaded are left out of
// the logo; the menu works without any of them.
#pragma once

#include <cstdint>

#include "foundation/Vector.h"
#include "game/MenuState.h"
#include "voxel/VoxelChunk.h"

namespace KW {
class Layout;
class VoxelChunk;
class VoxelModel;
class VoxelWorld;
struct Voxel;
}  // namespace KW

namespace Pipwhirl {

class ParallaxBackground;

class Title : public MenuState {
public:
    // The logo's models, in the order Enter takes them.
    enum LogoModel { Logo_Outline, Logo_Letters, Logo_Coin, Logo_Flower, Logo_Bomb, Logo_Mushroom, Logo_Count };
    Title();
    ~Title() override;
    bool Enter() override;
    void Exit() override;
    void Update() override;
    void Render() override;

    bool OnRemoveTextVoxel(KW::VoxelChunk* chunk, const KW::Voxel& cell, const KW::Vector3D<unsigned>& local,
                           KW::RemovalCause cause);

    // For tests and benchmarks.
    float LogoTime() const { return logo_time; }
    unsigned LogoChoice() const { return logo_choice; }
    KW::VoxelWorld* LogoWorld() const { return world; }
    bool WelcomeShown() const { return welcome_shown; }

private:
    void ReleaseLogo();
    void RestartLogo();
    void CutHoleAtPointer();
    void ShowBestScore();

    KW::VoxelWorld* world = nullptr;
    ParallaxBackground* background = nullptr;
    KW::Layout* sky = nullptr;
    KW::VoxelModel* models[Logo_Count] = {};
    // Seconds since the logo was stamped.
    float logo_time = 0.0f;
    uint64_t shown_best = 0;
    int shown_difficulty = -1;
    unsigned logo_choice = 0;
    // The welcome dialog opens on the first title visit of a program run.
    bool welcome_shown = false;
};

}  // namespace Pipwhirl
