// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::PlayerData: the running game's score, energy, pickups and the
// counters the achievements look at.
//
// The flight's rules feed it from their removal callbacks and their update;
// the dialogs and the achievement handler read it. It is part of the rules
// and keeps no files: what the player's files keep (the count of games, the
// achievements) it reaches through PlayerRecords, which the game implements
// over its settings and score tables (GameRecords.h) and a headless game
// leaves out. Every change that can complete an achievement asks the records
// to check the achievements concerned.
#pragma once

#include <cstdint>

namespace Pipwhirl {

// What the player's files keep of the games played.
class PlayerRecords {
public:
    virtual ~PlayerRecords() = default;
    // Counts a new game; the number of games played, this one included.
    virtual uint32_t CountGame() = 0;
    // Asks whether the achievements first .. last (inclusive) are reached.
    virtual void CheckAchievements(uint32_t first, uint32_t last) = 0;
};

class PlayerData {
public:
    static constexpr uint32_t kMaxScore = 199999999;
    static constexpr uint32_t kNoMushroom = UINT32_MAX;
    // A mushroom's power, and how much more bites of the same mushroom may
    // add to it in all.
    static constexpr float kMushroomSeconds = 4.0f;
    static constexpr float kMushroomExtension = 0.2f;
    static constexpr uint32_t kMushroomMaxExtensions = 5;  // 1 s in all

    // The game's instance, on the game manager's settings and score tables
    // (made on first use; src/game/GameRecords.cpp).
    static PlayerData& Access();

    // Without records (null) games are not counted and achievements not
    // checked.
    explicit PlayerData(PlayerRecords* records = nullptr) : records(records) {}

    void NewGame();
    void AddScore(unsigned int points, bool withChain);
    void AddCoin(unsigned char label);
    bool CollectFlower(bool counted);
    // A bite of a mushroom: `mushroom` tells mushrooms apart (the flight
    // passes the number of the landscape section that carries it). True when
    // it is a new mushroom, which gives the power; more bites of the same
    // one only lengthen it a little.
    bool CollectMushroom(uint32_t mushroom);
    void HillCollision();
    void FlownThroughCheckPoint();
    void CheckAchievementsPerFrame();
    void Update(float dt);

    uint32_t score = 0;
    uint32_t coins = 0;
    float energy = 1.0f;
    float mushroom_timer = -1.0f;
    float size = 1.0f;
    uint32_t games_played = 0;
    uint32_t mushrooms = 0;
    uint32_t flowers = 0;
    uint32_t checkpoints = 0;
    uint32_t checkpoints_since_coin = 0;
    uint32_t checkpoints_since_flower = 0;
    uint32_t coin_chain = 0;
    uint8_t last_coin_label = 0;
    float chain_timer = 0.0f;
    float play_time = 0.0f;
    // The mushroom whose power runs, and how often more bites of it have
    // lengthened that power.
    uint32_t mushroom_eaten = kNoMushroom;
    uint32_t mushroom_extensions = 0;
    PlayerRecords* records;
    bool new_game_requested = false;

private:
    void CheckAchievements(uint32_t first, uint32_t last);
};

}  // namespace Pipwhirl
