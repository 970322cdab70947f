// SPDX-License-Identifier: GPL-3.0-or-later
// Games played headless with the game's own flight, recorded as the game
// records them: a flap every `every` frames, 60 frames a second, until the
// game ends or `frames` have passed. The flight is made for the recording
// and gone after it (the game manager holds one flight's worth of state at
// a time), so record before a verifier makes its own.
#pragma once

#include <cstdlib>
#include <vector>

#include "core/GameManager.h"
#include "core/Settings.h"
#include "game/Replay.h"
#include "game/Flight.h"

struct GameRecipe {
    uint32_t seed = 1;
    unsigned every = 15;
    uint32_t frames = 600;
    uint8_t difficulty = 1;
};

inline std::vector<Pipwhirl::ReplayGame> RecordGames(const std::vector<GameRecipe>& recipes) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    KW::GameManager::Access();
    KW::Settings& settings = KW::Settings::Access();
    settings.RegisterValue("difficulty", "1");
    settings.RegisterValue("quality", "4");
    std::vector<Pipwhirl::ReplayGame> games;
    Pipwhirl::Flight flight(true);
    bool entered = false;
    for (const GameRecipe& recipe : recipes) {
        Pipwhirl::ReplayGame game;
        game.difficulty = recipe.difficulty;
        game.quality = 4;
        game.seed = recipe.seed;
        settings.Set("difficulty", unsigned(recipe.difficulty));
        settings.Set("quality", 4u);
        flight.SetNextGameSeed(recipe.seed);
        if (!entered) {
            if (!flight.Enter()) return {};
            entered = true;
        } else {
            flight.TryAgain();
        }
        for (uint32_t k = 0; k < recipe.frames && flight.GameOverFrame() < 0; ++k) {
            Pipwhirl::FlightInput in;
            in.dt = 1.0f / 60.0f;
            in.flags = k % recipe.every == 0 ? Pipwhirl::Input_Flap : 0;
            flight.Step(in, false);
            game.frames.push_back(in);
        }
        game.result = flight.Result();
        games.push_back(std::move(game));
    }
    if (entered) flight.Exit();
    return games;
}
