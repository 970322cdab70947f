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
//
// Playing games back is ReplayPlayer (frame by frame, for a window that
// shows them) and PlayReplayGame (a whole game headless, for tools and the
// score server). Both are part of the rules and need no window, GL, sound
// or player files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/FlightRules.h"

namespace Pipwhirl {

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
// The same for a replay already in memory (`name` says which in `error`).
bool ReadReplay(const void* data, size_t size, const char* name, std::vector<ReplayGame>& games,
                std::string& error);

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

// Plays recorded games on a flight's rules, one frame per call, each game
// from its own difficulty, quality and seed.
class ReplayPlayer {
public:
    ReplayPlayer(FlightRules& rules, const std::vector<ReplayGame>& games) : rules(rules), games(games) {}

    enum FrameResult { Frame_Played, Frame_GameEnded, Frame_AllOver };
    // One recorded frame; Frame_GameEnded after a game's last frame (or
    // the one that ended it), Frame_AllOver once no game is left.
    FrameResult Frame();
    // The game being played, or the one that just ended.
    size_t GameIndex() const { return game; }

private:
    FlightRules& rules;
    const std::vector<ReplayGame>& games;
    size_t game = 0;
    uint32_t frame = 0;
    bool ended = false;
};

// Plays a recorded game headless from its difficulty, quality, seed and
// frames, with the models and colour tables of `assets`, and returns how it
// ended. Safe to call on several threads at once with the same assets.
GameResult PlayReplayGame(const LandscapeAssets& assets, const ReplayGame& game);
// The same on rules made before (and ready), which may have played other
// games; what they carry over (player data, worlds) is reset by the new game.
GameResult PlayReplayGame(FlightRules& rules, const ReplayGame& game);

// What the program was asked to do with replays (pipwhirl --record FILE,
// --replay FILE); set before the states are registered.
struct ReplaySession {
    std::string record_file;
    std::vector<ReplayGame> playback;
    bool replaying = false;
};
ReplaySession& GameReplaySession();

}  // namespace Pipwhirl
