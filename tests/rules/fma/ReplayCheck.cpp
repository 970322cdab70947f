// SPDX-License-Identifier: GPL-3.0-or-later
// Plays every game of the committed replay on the flight's rules and checks that
// each takes the state checksums and reaches the end it was recorded with.
// Built with the rules compiled for another target (see CMakeLists.txt).
//
//   rules_replay_check_fma DATA_DIR REPLAY
#include <cstdio>
#include <string>
#include <vector>

#include "../FixtureReplay.h"
#include "game/PlayerData.h"
#include "game/Replay.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s DATA_DIR REPLAY\n", argv[0]);
        return 2;
    }
    Pipwhirl::LandscapeAssets assets;
    std::string error;
    std::vector<Pipwhirl::ReplayGame> games;
    if (!assets.Load(argv[1], error) || !LoadFixtureReplay(argv[2], games, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Pipwhirl::PlayerData player;
    Pipwhirl::FlightRules rules(player, assets);
    if (!rules.Ready() || games.empty()) {
        fprintf(stderr, "no game to play: %s\n", rules.Ready() ? "the replay is empty" : rules.error());
        return 1;
    }
    int failed = 0;
    for (size_t g = 0; g < games.size(); ++g) {
        const Pipwhirl::ReplayCheck check = Pipwhirl::CheckReplayGame(rules, games[g]);
        printf("game %zu: %zu checksums, score %u: %s\n", g + 1, games[g].checksums.size(), check.result.score,
               check.Agrees() ? "agrees" : check.Describe().c_str());
        if (!check.Agrees() || games[g].checksums.empty()) failed = 1;
    }
    return failed;
}
