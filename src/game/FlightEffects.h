// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::FlightEffects: what the flight's rules show and play, and the
// dialogs they open, told to whoever presents the game.
//
// The rules (FlightRules) decide a game and know nothing of sound, music,
// fonts or layouts: every such effect goes out through this interface. The
// game's flight state implements it; headless users (kwtool, a server
// replaying games) keep the empty defaults. Nothing an effect does may reach
// back into the game: a game plays the same with or without effects.
#pragma once

#include <cstdint>

#include "foundation/Vector.h"

namespace Pipwhirl {

class PlayerData;

// The seven sounds, in their loading order.
enum FlightSound { Sound_Bump, Sound_EnergyUp, Sound_Coin, Sound_Flap, Sound_Checkpoint, Sound_Die, Sound_Explode };

// How a number floats up from a pickup.
struct FloatingNumber {
    const char* format;       // printf-like, one unsigned number
    const char* locale_name;  // a translated format to use instead, or null
    float scale;              // of the texts' own size
    const float* colour;      // red, green, blue; null: the texts' own
    float rise;               // spawned this far above the voxel
};

class FlightEffects {
public:
    virtual ~FlightEffects() = default;

    virtual void PlaySound(FlightSound /*sound*/) {}
    // A number at a position of the detail world.
    virtual void ShowNumber(const FloatingNumber& /*how*/, unsigned /*value*/, const KW::Vector3D<float>& /*at*/) {}
    // The texts rise and fade by dt; the worlds scrolled by dx voxels of
    // the detail world (texts move with them).
    virtual void AgeTexts(float /*dt*/) {}
    virtual void ScrollTexts(float /*dx*/) {}
    // The backdrop moves on.
    virtual void MoveBackdrop(float /*amount*/) {}
    // The music follows the mushroom's power and the bird's size.
    virtual void FollowMushroom(float /*mushroom_timer*/, float /*size*/) {}
    // Score and energy at the start of a frame, what the game shows.
    virtual void ShowStatus(const PlayerData& /*player*/) {}
    // The game waits for a tap (true) or flies on (false).
    virtual void Waiting(bool /*waiting*/) {}
    // A new game has begun.
    virtual void NewGame(const PlayerData& /*player*/) {}
    // The pause button was clicked; true when a dialog shows over the flight
    // from this frame on.
    virtual bool PauseClicked() { return false; }
    // "Post the achievement" was clicked.
    virtual void PostClicked() {}
    // Every frame from the one in which the game ends: the game-over dialog.
    virtual void GameOver() {}
    // Achievements reached may be announced now.
    virtual void AnnounceAchievements() {}
};

}  // namespace Pipwhirl
