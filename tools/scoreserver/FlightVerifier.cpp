// SPDX-License-Identifier: GPL-3.0-or-later
// The verifier of this build: the game's own flight, headless, as `kwtool
// fly --replay` plays it. The flight is one object of the game's process
// (its settings and generator are the game manager's), so games are played
// one at a time here; each takes milliseconds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "Verifier.h"
#include "core/GameManager.h"
#include "core/Settings.h"
#include "game/Replay.h"
#include "game/Flight.h"

namespace scoreserver {

namespace {

bool SameResult(const Pipwhirl::GameResult& a, const Pipwhirl::GameResult& b) {
    return a.frames == b.frames && a.score == b.score && a.energy == b.energy && a.hits == b.hits &&
           a.died == b.died && a.game_over == b.game_over;
}

class FlightVerifier : public ReplayVerifier {
public:
    FlightVerifier() = default;
    ~FlightVerifier() override {
        if (entered) flight->Exit();
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }

    bool Start(std::string& error) {
        char pattern[] = "/tmp/pipwhirl-verify-XXXXXX";
        if (!mkdtemp(pattern)) {
            error = "cannot make a directory for replays being checked";
            return false;
        }
        dir = pattern;
        // The flight's sounds play nowhere (before any other thread runs).
        setenv("ALSOFT_DRIVERS", "null", 1);
        KW::GameManager::Access();
        flight = std::make_unique<Pipwhirl::Flight>(true);
        KW::Settings& settings = KW::Settings::Access();
        settings.RegisterValue("difficulty", "1");
        settings.RegisterValue("quality", "4");
        return true;
    }

    Verdict Verify(const std::string& replay, CheckedGame& checked) override {
        Verdict head = CheckReplayHead(replay, Pipwhirl::kReplayFormatVersion, Pipwhirl::ReplayProgramVersion());
        if (head != Verdict::kVerified) return head;
        std::lock_guard<std::mutex> lock(mutex);
        // The game reads replays from files: the body goes through one in
        // the verifier's private directory.
        std::string path = dir + "/game.replay";
        FILE* f = fopen(path.c_str(), "wb");
        bool written = f && fwrite(replay.data(), 1, replay.size(), f) == replay.size();
        if (f && fclose(f) != 0) written = false;
        std::vector<Pipwhirl::ReplayGame> games;
        std::string error;
        bool loaded = written && Pipwhirl::LoadReplay(path.c_str(), games, error);
        unlink(path.c_str());
        if (!loaded || games.size() != 1) return Verdict::kDamaged;
        const Pipwhirl::ReplayGame& game = games[0];
        if (game.frames.size() > kMaxCheckedFrames) return Verdict::kTooLong;

        KW::Settings& settings = KW::Settings::Access();
        settings.Set("difficulty", unsigned(game.difficulty));
        settings.Set("quality", unsigned(game.quality));
        flight->SetNextGameSeed(game.seed);
        if (!entered) {
            if (!flight->Enter()) return Verdict::kDamaged;
            entered = true;
        } else {
            flight->TryAgain();
        }
        for (size_t k = 0; k < game.frames.size() && flight->GameOverFrame() < 0; ++k) flight->Step(game.frames[k], false);
        const Pipwhirl::GameResult result = flight->Result();
        if (!SameResult(result, game.result)) return Verdict::kMismatch;
        checked.difficulty = game.difficulty;
        checked.score = result.score;
        checked.frames = result.frames;
        return Verdict::kVerified;
    }

private:
    std::mutex mutex;
    std::string dir;
    std::unique_ptr<Pipwhirl::Flight> flight;
    bool entered = false;
};

}  // namespace

std::unique_ptr<ReplayVerifier> MakeFlightVerifier(std::string& error) {
    auto verifier = std::make_unique<FlightVerifier>();
    if (!verifier->Start(error)) return nullptr;
    return verifier;
}

}  // namespace scoreserver
