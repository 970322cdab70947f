// SPDX-License-Identifier: GPL-3.0-or-later
// The verifier of this build: the game's own flight rules, headless, as
// `kwtool fly --replay` plays them. The models are read once from the
// game's data directory; every game is played on a FlightRules of its own
// (kept for the next game), so games are checked on as many threads as the
// server runs.
#include <memory>
#include <mutex>
#include <vector>

#include "Verifier.h"
#include "game/PlayerData.h"
#include "game/Replay.h"

namespace scoreserver {

namespace {

// A flight's rules with the player data they play on.
struct Table {
    explicit Table(const Pipwhirl::LandscapeAssets& assets) : rules(player, assets) {}
    Pipwhirl::PlayerData player;
    Pipwhirl::FlightRules rules;
};

class FlightVerifier : public ReplayVerifier {
public:
    bool Start(std::string& error) {
        if (!assets.Load(nullptr, error)) {
            error = "cannot read the flight's models: " + error;
            return false;
        }
        return true;
    }

    Verdict Verify(const std::string& replay, CheckedGame& checked) override {
        Verdict head = CheckReplayHead(replay, Pipwhirl::kReplayFormatVersion, Pipwhirl::ReplayProgramVersion());
        if (head != Verdict::kVerified) return head;
        std::vector<Pipwhirl::ReplayGame> games;
        std::string error;
        if (!Pipwhirl::ReadReplay(replay.data(), replay.size(), "submitted", games, error) || games.size() != 1)
            return Verdict::kDamaged;
        const Pipwhirl::ReplayGame& game = games[0];
        if (game.frames.size() > kMaxCheckedFrames) return Verdict::kTooLong;

        std::unique_ptr<Table> table = Take();
        if (!table->rules.Ready()) return Verdict::kDamaged;
        // The state checksums the game took must agree as well as its end.
        const Pipwhirl::ReplayCheck check = Pipwhirl::CheckReplayGame(table->rules, game);
        Give(std::move(table));
        if (!check.Agrees()) return Verdict::kMismatch;
        checked.difficulty = game.difficulty;
        checked.score = check.result.score;
        checked.frames = check.result.frames;
        return Verdict::kVerified;
    }

private:
    std::unique_ptr<Table> Take() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!idle.empty()) {
                std::unique_ptr<Table> table = std::move(idle.back());
                idle.pop_back();
                return table;
            }
        }
        return std::make_unique<Table>(assets);
    }
    void Give(std::unique_ptr<Table> table) {
        std::lock_guard<std::mutex> lock(mutex);
        idle.push_back(std::move(table));
    }

    Pipwhirl::LandscapeAssets assets;
    std::mutex mutex;
    std::vector<std::unique_ptr<Table>> idle;
};

}  // namespace

std::unique_ptr<ReplayVerifier> MakeFlightVerifier(std::string& error) {
    auto verifier = std::make_unique<FlightVerifier>();
    if (!verifier->Start(error)) return nullptr;
    return verifier;
}

}  // namespace scoreserver
