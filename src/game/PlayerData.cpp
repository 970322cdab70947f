// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/PlayerData.h"

namespace Pipwhirl {

namespace {

// Achievement ranges, by the ids the achievement table registers.
constexpr uint32_t kGamesPlayedFirst = 0, kGamesPlayedLast = 1;
constexpr uint32_t kCoinsFirst = 2, kCoinsLast = 4;
constexpr uint32_t kChainFirst = 5, kChainLast = 6;
constexpr uint32_t kFlowersFirst = 7, kFlowersLast = 8;
constexpr uint32_t kCheckpointsFirst = 9, kCheckpointsLast = 12;
constexpr uint32_t kMushroom = 13;
constexpr uint32_t kPerFrameFirst = 14, kPerFrameLast = 19;

constexpr float kChainSeconds = 3.0f;
constexpr float kHillDamage = 0.06f;
constexpr float kFlowerEnergy = 0.01f;
constexpr float kMaxSize = 2.0f;
constexpr float kGrowthPerSecond = 3.0f;

}  // namespace

void PlayerData::CheckAchievements(uint32_t first, uint32_t last) {
    if (records) records->CheckAchievements(first, last);
}

void PlayerData::NewGame() {
    *this = PlayerData(records);
    games_played = records ? records->CountGame() : 1;
    CheckAchievements(kGamesPlayedFirst, kGamesPlayedLast);
}

void PlayerData::AddScore(unsigned int points, bool withChain) {
    uint64_t total = uint64_t(score) + points + (withChain ? coin_chain : coin_chain / 8);
    score = total > kMaxScore ? kMaxScore : uint32_t(total);
}

void PlayerData::AddCoin(unsigned char label) {
    if (coin_chain != 0 && label == ((last_coin_label + 1) & 7) && chain_timer > 0.0f) {
        coin_chain += 1;
        CheckAchievements(kChainFirst, kChainLast);
    } else {
        coin_chain = 1;
    }
    chain_timer = kChainSeconds;
    last_coin_label = label;
    coins += 1;
    checkpoints_since_coin = 0;
    CheckAchievements(kCoinsFirst, kCoinsLast);
}

bool PlayerData::CollectFlower(bool counted) {
    if (counted) {
        flowers += 1;
        checkpoints_since_flower = 0;
        CheckAchievements(kFlowersFirst, kFlowersLast);
    }
    energy += kFlowerEnergy;
    if (energy > 1.0f) energy = 1.0f;
    return counted;
}

bool PlayerData::CollectMushroom(uint32_t mushroom) {
    // The bird knocks a mushroom out voxel by voxel: every bite after the
    // first lengthens the power a little, but a whole mushroom gives at most
    // one second more than its first bite.
    if (mushroom == mushroom_eaten) {
        if (mushroom_timer > 0.0f && mushroom_extensions < kMushroomMaxExtensions) {
            mushroom_timer += kMushroomExtension;
            mushroom_extensions += 1;
        }
        return false;
    }
    // Another mushroom: its own power, counted when it finds the bird small.
    if (mushroom_timer < 1.0f && size < 1.99f) {
        mushrooms += 1;
        CheckAchievements(kMushroom, kMushroom);
    }
    if (mushroom_timer < kMushroomSeconds) mushroom_timer = kMushroomSeconds;
    mushroom_eaten = mushroom;
    mushroom_extensions = 0;
    return true;
}

void PlayerData::HillCollision() {
    if (mushroom_timer > 0.0f) return;
    energy -= kHillDamage;
    if (energy < 0.0f) energy = 0.0f;
}

void PlayerData::FlownThroughCheckPoint() {
    checkpoints += 1;
    checkpoints_since_coin += 1;
    checkpoints_since_flower += 1;
    CheckAchievements(kCheckpointsFirst, kCheckpointsLast);
}

void PlayerData::CheckAchievementsPerFrame() { CheckAchievements(kPerFrameFirst, kPerFrameLast); }

void PlayerData::Update(float dt) {
    play_time += dt;
    mushroom_timer -= dt;
    chain_timer -= dt;
    if (mushroom_timer <= 0.0f) {
        size = 1.0f;
    } else if (mushroom_timer >= 1.0f) {
        size += kGrowthPerSecond * dt;
        if (size > kMaxSize) size = kMaxSize;
    } else {
        // The last second of the power: shrink back to normal size.
        size = mushroom_timer + 1.0f;
    }
}

}  // namespace Pipwhirl
