// SPDX-License-Identifier: GPL-3.0-or-later
// Replay files: whatever the bytes, reading must not crash or allocate more
// than the file can hold, and a replay that was read must be written back
// and read again unchanged.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "game/Replay.h"

namespace {

// Aborting makes libFuzzer record the input as a failing case.
void Check(bool ok) {
    if (!ok) abort();
}

// A function-local static is built on first call and kept for the whole run, so each input reuses
// the same directory for its two files.
const std::string& Scratch() {
    static const ScratchDir dir("fuzz-replay");
    return dir.path;
}

// dt is compared by its bytes rather than with ==. A value written and read back unchanged
// therefore counts as equal even where == would not, for example a floating-point NaN. Values that
// == treats alike but differ in bits, such as +0 and -0, count as different.
bool SameFrames(const std::vector<Pipwhirl::FlightInput>& a, const std::vector<Pipwhirl::FlightInput>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (memcmp(&a[i].dt, &b[i].dt, sizeof a[i].dt) != 0 || a[i].flags != b[i].flags ||
            a[i].quality != b[i].quality)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = Scratch() + "/input.replay";
    const std::string again = Scratch() + "/again.replay";
    // The input goes through a file because LoadReplay reads from a path, not from memory.
    FILE* f = fopen(input.c_str(), "wb");
    Check(f != nullptr);
    Check(fwrite(data, 1, size, f) == size);
    Check(fclose(f) == 0);

    std::vector<Pipwhirl::ReplayGame> games;
    std::string error;
    if (!Pipwhirl::LoadReplay(input.c_str(), games, error)) {
        // A refused file must leave no games behind and must give a non-empty error on a single
        // line.
        Check(games.empty() && !error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    // Anything LoadReplay accepted must save and then load again without error.
    Check(Pipwhirl::SaveReplay(again.c_str(), games));
    std::vector<Pipwhirl::ReplayGame> read;
    Check(Pipwhirl::LoadReplay(again.c_str(), read, error));
    // Every field of every game must match, including the result and the checksums.
    Check(read.size() == games.size());
    for (size_t i = 0; i < games.size(); ++i) {
        const Pipwhirl::ReplayGame& a = games[i];
        const Pipwhirl::ReplayGame& b = read[i];
        Check(a.difficulty == b.difficulty && a.quality == b.quality && a.seed == b.seed &&
              SameFrames(a.frames, b.frames) && a.result.frames == b.result.frames &&
              a.result.score == b.result.score && a.result.hits == b.result.hits &&
              a.result.died == b.result.died && a.result.game_over == b.result.game_over &&
              a.checksums == b.checksums);
    }
    return 0;
}
