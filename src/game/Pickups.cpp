// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Pickups.h"

#include "game/PlayerData.h"

namespace Pipwhirl {

namespace {

const float kMushroomTextColour[3] = {0.5f, 1.0f, 0.5f};
const float kFlowerTextColour[3] = {1.0f, 0.5f, 0.5f};
constexpr float kSmallText = 0.5f;

bool TakeCoinCentre(PlayerData& player, const PickupHit& hit) {
    // The centre's low nibble is the coin's running number: coins taken in
    // that order make a chain.
    player.AddCoin(hit.id & 0x0F);
    player.AddScore(1, true);
    return true;
}

bool TakeCoinVoxel(PlayerData& player, const PickupHit&) {
    player.AddScore(1, false);
    return false;
}

// While the energy timer runs, flowers heal but do not count.
bool TakeFlower(PlayerData& player, const PickupHit& hit) { return player.CollectFlower(hit.timer_open); }

// A checkpoint counts once while its timer runs, however much of the flag
// the bird knocks out.
bool TakeFlagpole(PlayerData& player, const PickupHit& hit) {
    if (!hit.timer_open) return false;
    player.FlownThroughCheckPoint();
    return true;
}

bool TakeFlag(PlayerData& player, const PickupHit& hit) {
    player.AddScore(1, false);
    return TakeFlagpole(player, hit);
}

// Mushrooms are told apart by their section (PlayerData::CollectMushroom).
bool TakeMushroom(PlayerData& player, const PickupHit& hit) { return player.CollectMushroom(hit.section); }

// A bomb explodes with a sound and a shake at most once while its timer runs.
bool TakeBomb(PlayerData&, const PickupHit& hit) { return hit.timer_open; }

constexpr PickupNumber kNoNumber = {{nullptr, nullptr, 0.0f, nullptr, 0.0f}, nullptr, 0};

constexpr PickupNumber Number(const char* format, float scale, const float* colour, uint32_t PlayerData::*value,
                              float rise = 0.0f, uint32_t from = 0) {
    return {{format, nullptr, scale, colour, rise}, value, from};
}

const PickupNumber kCheckpointNumber = {{"%u", "checkpoint", kSmallText, nullptr, 0.0f}, &PlayerData::checkpoints, 0};

const Pickup kPickups[] = {
    // kind, take, timer, cool-down, sound, event, numbers, debris
    {Id_CoinCentre, TakeCoinCentre, Timer_Coin, 0.1f, true, Sound_Coin, "coin",
     {Number("%u", 1.0f, nullptr, &PlayerData::coins, 4.0f),
      Number("+ %u", kSmallText, nullptr, &PlayerData::coin_chain, 0.0f, 2)},
     PickupDebris_Chunk},
    {Id_Coin, TakeCoinVoxel, Timer_Count, 0.0f, false, Sound_Coin, nullptr, {kNoNumber, kNoNumber},
     PickupDebris_Chunk},
    {Id_FlowerCentre, TakeFlower, Timer_Energy, 0.25f, true, Sound_EnergyUp, "flower",
     {Number("%u", kSmallText, kFlowerTextColour, &PlayerData::flowers), kNoNumber}, PickupDebris_Chunk},
    {Id_Flower, TakeFlower, Timer_Energy, 0.25f, true, Sound_EnergyUp, "flower",
     {Number("%u", kSmallText, kFlowerTextColour, &PlayerData::flowers), kNoNumber}, PickupDebris_Chunk},
    {Id_Flag, TakeFlag, Timer_Checkpoint, 2.0f, true, Sound_Checkpoint, "checkpoint", {kCheckpointNumber, kNoNumber},
     PickupDebris_Chunk},
    {Id_Flagpole, TakeFlagpole, Timer_Checkpoint, 2.0f, true, Sound_Checkpoint, "checkpoint",
     {kCheckpointNumber, kNoNumber}, PickupDebris_Chunk},
    {Id_Mushroom, TakeMushroom, Timer_Energy, 0.3f, true, Sound_EnergyUp, "mushroom",
     {Number("%u", kSmallText, kMushroomTextColour, &PlayerData::mushrooms), kNoNumber}, PickupDebris_Chunk},
    {Id_Bomb, TakeBomb, Timer_Explode, 2.0f, true, Sound_Explode, "bomb", {kNoNumber, kNoNumber},
     PickupDebris_Bomb},
    {Id_Grass, nullptr, Timer_Count, 0.0f, false, Sound_Bump, nullptr, {kNoNumber, kNoNumber}, PickupDebris_None},
};

// Decorations and anything else.
const Pickup kPlainVoxel = {0, nullptr, Timer_Count, 0.0f, false, Sound_Bump, nullptr, {kNoNumber, kNoNumber},
                            PickupDebris_Chunk};

constexpr unsigned kKinds = 16;
constexpr unsigned kNoRule = 0xFF;

// Kind (identifier >> 4) to its row of kPickups.
struct PickupIndex {
    uint8_t row[kKinds];
};

PickupIndex MakeIndex() {
    PickupIndex index;
    for (uint8_t& r : index.row) r = kNoRule;
    for (unsigned i = 0; i < sizeof kPickups / sizeof kPickups[0]; ++i) index.row[kPickups[i].kind >> 4] = uint8_t(i);
    return index;
}

const PickupIndex kIndex = MakeIndex();

}  // namespace

const Pickup& PickupFor(uint8_t kind) {
    const uint8_t row = kIndex.row[(kind >> 4) & (kKinds - 1)];
    return row == kNoRule ? kPlainVoxel : kPickups[row];
}

}  // namespace Pipwhirl
