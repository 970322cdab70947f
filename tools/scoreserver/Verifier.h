// SPDX-License-Identifier: GPL-3.0-or-later
// Checking a submitted game: its replay is played again with the game's own
// flight rules, and only the score that replay reaches counts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace scoreserver {

enum class Verdict {
    kVerified,
    kDamaged,   // not a replay, cut short, or not exactly one game
    kVersion,   // another program or file format version
    kMismatch,  // played again, it ends differently from the result it records
    kTooLong,   // more frames than a game may have
};

// The reason's name in replies and metrics (ReplaySubmission.h).
const char* VerdictName(Verdict verdict);

struct CheckedGame {
    unsigned difficulty = 0;  // 0 easy, 1 normal, 2 hard
    uint32_t score = 0;       // as the replay reaches it
    uint32_t frames = 0;
};

// Plays replays again. Verify is called from several worker threads at
// once; implementations bound the time and memory one replay may take.
class ReplayVerifier {
public:
    virtual ~ReplayVerifier() = default;
    virtual Verdict Verify(const std::string& replay, CheckedGame& game) = 0;
};

// The head every replay file keeps, whatever its version: "PWREPLAY", the
// format version (u32, little-endian), the program version (u8 length and
// text), the game count (u32). kVerified when it names `format` and
// `program` and one game, else the reason.
Verdict CheckReplayHead(const std::string& replay, uint32_t format, const std::string& program);

// The longest game a server plays again: 40 minutes at 60 frames a second.
constexpr uint32_t kMaxCheckedFrames = 40u * 60u * 60u;

// The verifier of this build: the game's flight, headless (the game's data
// directory is found as the game finds it).
std::unique_ptr<ReplayVerifier> MakeFlightVerifier(std::string& error);

}  // namespace scoreserver
