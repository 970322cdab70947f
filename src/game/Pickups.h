// SPDX-License-Identifier: GPL-3.0-or-later
// What each kind of detail voxel means when the bird knocks it out: one
// table, keyed by the kind (the top nibble of the voxel's identifier byte),
// of the player-data call, the cool-down timer that gates its sound, the
// sound, the numbers that float up and the debris that flies off.
//
// A pickup is taken in one way for every kind (FlightRules::TakePickup):
// the timer is open when it is not above 0; `take` makes the player-data
// call and says whether the pickup shows (it may look at the timer); a
// pickup that shows plays its sound when the timer is open (and sets the
// timer to the cool-down), tells the observer and floats its numbers. Then
// the kind's debris flies.
#pragma once

#include <cstdint>

#include "foundation/Vector.h"
#include "game/FlightEffects.h"
#include "game/FlightRules.h"

namespace Pipwhirl {

// What flies off when the voxel goes.
enum PickupDebris : uint8_t {
    PickupDebris_Chunk,  // every second voxel knocked out flies off as a cube
    PickupDebris_None,   // nothing (grass)
    PickupDebris_Bomb,   // a blasting bomb fragment, every time
};

// What the player-data call needs to know of the voxel taken.
struct PickupHit {
    uint8_t id;        // the voxel's whole identifier byte
    bool timer_open;   // the kind's timer is not above 0
    uint32_t section;  // the landscape section the voxel is in
};

// A number floating up from a pickup that shows, when the value is at least
// `from`.
struct PickupNumber {
    FloatingNumber how;
    uint32_t PlayerData::*value;
    uint32_t from;
};

struct Pickup {
    uint8_t kind;
    // The player-data call; whether the pickup shows. Null: never shows.
    bool (*take)(PlayerData& player, const PickupHit& hit);
    FlightTimer timer;  // Timer_Count: none
    float cooldown;
    bool has_sound;
    FlightSound sound;
    const char* event;  // for the observer, or null
    PickupNumber numbers[2];
    PickupDebris debris;
};

// The rule for a detail voxel's kind (identifier AND 0xF0). Kinds without a
// rule of their own (decorations) get the plain one: chunk debris, nothing
// else.
const Pickup& PickupFor(uint8_t kind);

}  // namespace Pipwhirl
