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
// the count of state checksums (u32) and the checksums (u32 each, one after
// every FlightRules::kChecksumInterval frames of the game, so at most one
// for each whole interval), then per frame its time (f32), flags (u8) and
// quality (u8). A replay of another format or program version, or one that
// is damaged, is refused.
//
// Playing a game back compares the checksums as well as the result: a game
// that drifts from its recording (another compiler's arithmetic, a changed
// rule) is caught in the interval where it first differs, not only when it
// happens to end differently.
//
// Playing games back is ReplayPlayer (frame by frame, for a window that
// shows them) and PlayReplayGame (a whole game headless, for tools and the
// score server). Both are part of the rules and need no window, GL, sound
// or player files.
#pragma once

#include <cstdint>
#include <functional>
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
    // The state checksums the game took as it was played.
    std::vector<uint32_t> checksums;
};

// Raised whenever the file or the rules that decide a game change: a game
// recorded under other rules would not play back to its result.
constexpr uint32_t kReplayFormatVersion = 3;
// The longest game a file may hold: a day at 60 frames a second.
constexpr uint32_t kReplayMaxFrames = 24u * 3600u * 60u;
constexpr uint32_t kReplayMaxGames = 100000;

// The program version stamped into replay files.
const char* ReplayProgramVersion();

// The bytes of a replay file holding `games`.
std::string EncodeReplay(const std::vector<ReplayGame>& games);
// The whole file written atomically; false (old file intact) on failure.
bool SaveReplay(const char* path, const std::vector<ReplayGame>& games);
// False with one line in `error` for a missing, damaged or foreign file.
bool LoadReplay(const char* path, std::vector<ReplayGame>& games, std::string& error);
// The same for a replay already in memory (`name` says which in `error`).
bool ReadReplay(const void* data, size_t size, const char* name, std::vector<ReplayGame>& games,
                std::string& error);

// Collects the games of a session: with a file every game, and the file is
// written whenever one ends; without a file only the game being played.
// Either way each finished game is handed to the listener.
class ReplayRecorder {
public:
    using GameListener = std::function<void(const ReplayGame&)>;
    explicit ReplayRecorder(const char* path, GameListener listener = nullptr)
        : file(path ? path : ""), listener(std::move(listener)) {}

    void BeginGame(int difficulty, int quality, uint32_t seed);
    void AddFrame(const FlightInput& in);
    // Stores the game's result and checksums, writes the file and tells the
    // listener.
    void EndGame(const GameResult& result, const std::vector<uint32_t>& checksums);

    const std::vector<ReplayGame>& Games() const { return games; }
    // False once a write failed.
    bool Written() const { return written; }

private:
    std::string file;
    GameListener listener;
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

// How a recorded game went when it was played again.
struct ReplayCheck {
    GameResult result;
    // The first checksum interval in which the game differed from its
    // recording (interval k: frames k * kChecksumInterval up to the next
    // interval), or -1 when every recorded checksum agrees.
    int32_t drift = -1;
    bool same_result = false;

    bool Agrees() const { return same_result && drift < 0; }
    // One line on how it differed ("" when it agrees).
    std::string Describe() const;
};

// Plays a recorded game headless from its difficulty, quality, seed and
// frames, with the models and colour tables of `assets`, and returns how it
// ended. Safe to call on several threads at once with the same assets.
GameResult PlayReplayGame(const LandscapeAssets& assets, const ReplayGame& game);
// The same on rules made before (and ready), which may have played other
// games; what they carry over (player data, worlds) is reset by the new game.
GameResult PlayReplayGame(FlightRules& rules, const ReplayGame& game);
// Plays it and compares its checksums and result with the recording's.
ReplayCheck CheckReplayGame(FlightRules& rules, const ReplayGame& game);
// Compares the game the rules played last (as far as it went) with the
// recording.
ReplayCheck CompareReplayGame(const FlightRules& rules, const ReplayGame& game);

// What the program was asked to do with replays (pipwhirl --record FILE,
// --replay FILE); set before the states are registered.
struct ReplaySession {
    std::string record_file;
    std::vector<ReplayGame> playback;
    bool replaying = false;
    // Told about every game the player finishes (games played back are not
    // the player's).
    ReplayRecorder::GameListener finished_game;

    // The recorder of the game's flight (new, the caller owns it): it writes
    // record_file when there is one and tells finished_game, then also;
    // null when there is nothing to do.
    ReplayRecorder* MakeRecorder(ReplayRecorder::GameListener also = nullptr) const;
};
ReplaySession& GameReplaySession();

}  // namespace Pipwhirl
