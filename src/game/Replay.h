// SPDX-License-Identifier: GPL-3.0-or-later
// Replays: a flight written down as what decides it, and read back.
//
// A game is fully determined by its difficulty, its quality, the seed its
// generator began with and, per frame, the frame time and the input
// (FlightInput). A replay file holds any number of such games in the order
// they were played, each with the result the game itself reached, so that
// playing a game back can be checked against the original.
//
// File (little-endian): "PWREPLAY", format version (u32), the length of the
// program version (u8) and its text, the game count (u32); per game:
// difficulty (u8), quality (u8), seed (u32), frame count (u32), result
// (frames u32, score u32, energy f32, hits u32, died i32, game over i32),
// then per frame its time (f32), flags (u8) and quality (u8). A replay of
// another format or program version, or one that is damaged, is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/Flight.h"

namespace Pipwhirl {

struct GameResult {
    uint32_t frames = 0;
    uint32_t score = 0;
    float energy = 0.0f;
    uint32_t hits = 0;
    int32_t died = -1;
    int32_t game_over = -1;
};

struct ReplayGame {
    uint8_t difficulty = 1;
    uint8_t quality = 4;
    uint32_t seed = 1;
    std::vector<FlightInput> frames;
    GameResult result;
};

// Raised whenever the file or the rules that decide a game change: a game
// recorded under other rules would not play back to its result.
constexpr uint32_t kReplayFormatVersion = 2;
// The longest game a file may hold: a day at 60 frames a second.
constexpr uint32_t kReplayMaxFrames = 24u * 3600u * 60u;
constexpr uint32_t kReplayMaxGames = 100000;

// The program version stamped into replay files.
const char* ReplayProgramVersion();

// The whole file written atomically; false (old file intact) on failure.
bool SaveReplay(const char* path, const std::vector<ReplayGame>& games);
// False with one line in `error` for a missing, damaged or foreign file.
bool LoadReplay(const char* path, std::vector<ReplayGame>& games, std::string& error);

// Collects the games of a session and writes the file whenever one ends.
class ReplayRecorder {
public:
    explicit ReplayRecorder(const char* path) : file(path) {}

    void BeginGame(int difficulty, int quality, uint32_t seed);
    void AddFrame(const FlightInput& in);
    // Stores the game's result and writes the file.
    void EndGame(const GameResult& result);

    const std::vector<ReplayGame>& Games() const { return games; }
    // False once a write failed.
    bool Written() const { return written; }

private:
    std::string file;
    std::vector<ReplayGame> games;
    bool recording = false;
    bool written = true;
};

// What the program was asked to do with replays (pipwhirl --record FILE,
// --replay FILE); set before the states are registered.
struct ReplaySession {
    std::string record_file;
    std::vector<ReplayGame> playback;
    bool replaying = false;
};
ReplaySession& GameReplaySession();

}  // namespace Pipwhirl
