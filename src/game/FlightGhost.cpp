// SPDX-License-Identifier: GPL-3.0-or-later
// The flight state's ghost of the best run (Ghost.h): drawn where the best
// run's bird was after as much flight time as the player's bird has flown,
// in the player's view of the landscape.
#include "data/Settings.h"
#include "game/Flight.h"
#include "game/PlayerData.h"
#include "render/RAL.h"

namespace Pipwhirl {

using KW::RAL;

namespace {
// The bird shows each wing frame for a tenth of a second.
constexpr float kWingFramesPerSecond = 10.0f;
}  // namespace

void Flight::RenderGhost() {
    ghost_shown = false;
    if (!ghosts || !ghost_bird.Ready() || !settings || !settings->GetBool("ghost")) return;
    const FlightRules& game = *rules;
    // A bird that burst has no one to fly beside.
    if (!game.Alive()) return;
    const GhostTrack* track = ghosts->Track(game.Difficulty());
    if (!track) return;
    const GhostSample me = SampleOf(game);
    GhostSample ghost;
    float opacity = 0.0f;
    if (!track->PoseAt(me.time, ghost, opacity)) return;
    // The bird is drawn at its own place in detail voxels, four to a
    // terrain voxel; the ghost as far from it as the two runs are apart in
    // the landscape.
    RAL::DrawGroup("ghost");
    RAL::PushMatrix();
    RAL::Translate3f(game.BirdX() + 4.0f * (ghost.distance - me.distance) + 7.0f,
                     4.0f * (ghost.height - game.CameraHeight()) + 5.0f, game.BirdZ());
    RAL::Scalef(ghost.size);
    RAL::Rotatef(2.0f * ghost.tilt, 0.0f, 0.0f, 1.0f, false);
    RAL::Translate3f(-7.0f, -5.0f, 0.0f);
    ghost_bird.Draw((int(ghost.time * kWingFramesPerSecond) & 1) ? 0 : 1, opacity);
    ghost_shown = true;
    RAL::PopMatrix();
}

}  // namespace Pipwhirl
