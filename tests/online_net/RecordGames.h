// SPDX-License-Identifier: GPL-3.0-or-later
// Games played headless with the game's own flight rules, recorded as the
// game records them: a flap every `every` frames, 60 frames a second, until
// the game ends or `frames` have passed.
#pragma once

#include <string>
#include <vector>

#include "game/PlayerData.h"
#include "game/Replay.h"

struct GameRecipe {
    uint32_t seed = 1;
    unsigned every = 15;
    uint32_t frames = 600;
    uint8_t difficulty = 1;
};

inline std::vector<Pipwhirl::ReplayGame> RecordGames(const std::vector<GameRecipe>& recipes) {
    Pipwhirl::LandscapeAssets assets;
    std::string error;
    if (!assets.Load(nullptr, error)) return {};
    Pipwhirl::PlayerData player;
    Pipwhirl::FlightRules rules(player, assets);
    if (!rules.Ready()) return {};
    std::vector<Pipwhirl::ReplayGame> games;
    for (const GameRecipe& recipe : recipes) {
        Pipwhirl::ReplayGame game;
        game.difficulty = recipe.difficulty;
        game.quality = 4;
        game.seed = recipe.seed;
        rules.FinishGame();
        rules.SetNextGame(game.difficulty, game.quality, game.seed);
        rules.NewGame();
        for (uint32_t k = 0; k < recipe.frames && rules.GameOverFrame() < 0; ++k) {
            Pipwhirl::FlightInput in;
            in.dt = 1.0f / 60.0f;
            in.flags = k % recipe.every == 0 ? Pipwhirl::Input_Flap : 0;
            rules.Step(in);
            game.frames.push_back(in);
        }
        game.result = rules.Result();
        games.push_back(std::move(game));
    }
    return games;
}
