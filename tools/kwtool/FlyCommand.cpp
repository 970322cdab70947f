// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool fly: plays the flight's rules headless (no window, GL, sound or
// player files) with chosen taps, or replays a recorded game, and prints how
// it went frame by frame.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Kwtool.h"
#include "foundation/RandomMT.h"
#include "game/FlightRules.h"
#include "game/PlayerData.h"
#include "game/Replay.h"

namespace kwtool {

namespace {

const char kUsage[] =
    "kwtool fly [--difficulty D] [--quality Q] [--seconds S] [--flap-frames K[,K...]] [--seed N] [--every K] "
    "[--events] [--record FILE | --replay FILE]";

void PrintHelp() {
    printf("usage: %s\n\n"
           "Starts a game of the flight headless on difficulty D (0-2, default 1) and\n"
           "quality Q (0-4, default 4), with the shared generator seeded with N\n"
           "(default 1), and runs one update per frame of exactly 1/60 s. The flap is\n"
           "pressed in the frames listed by --flap-frames (counted from 0). Stops after\n"
           "the frame that opens the game-over dialog, or after S seconds (default 10).\n"
           "After every K-th frame (default 60) it prints\n"
           "  frame=F t=T y=Y v=V x=X energy=E score=S coins=C size=Z alive=A sections=N\n"
           "(F the frame's number from 0, T = (F+1)/60, X the distance flown in terrain\n"
           "voxels). With --events also, as they happen:\n"
           "  event frame=F hit energy=E | died | gameover | pickup KIND\n"
           "and at the end\n"
           "  summary frames=N score=S energy=E hits=H died=F gameover=F\n"
           "With --record, also writes the game to FILE as pipwhirl --record does.\n"
           "With --replay, plays every game of a file that pipwhirl --record wrote\n"
           "instead (its difficulty, quality, seed, frame times and input), and fails\n"
           "when a game drifts from its recording (the state checksums the game took\n"
           "every %u frames, naming the first frames that differ) or ends differently\n"
           "than it did when it was played.\n",
           kUsage, Pipwhirl::FlightRules::kChecksumInterval);
}

// Prints the events of a game as they happen.
class EventPrinter : public Pipwhirl::FlightObserver {
public:
    // Keeps a reference to flight, so it must not outlive it; when disabled it stays installed but
    // prints nothing.
    EventPrinter(const Pipwhirl::FlightRules& flight, bool enabled) : flight(flight), enabled(enabled) {}
    void OnHit(float energy) override {
        if (enabled) printf("event frame=%u hit energy=%.4f\n", flight.Frame(), double(energy));
    }
    void OnDied() override {
        if (enabled) printf("event frame=%u died\n", flight.Frame());
    }
    void OnGameOver() override {
        if (enabled) printf("event frame=%u gameover\n", flight.Frame());
    }
    void OnPickup(const char* kind) override {
        if (enabled) printf("event frame=%u pickup %s\n", flight.Frame(), kind);
    }

private:
    const Pipwhirl::FlightRules& flight;
    bool enabled;
};

// k counts frames from 0 and t is the time at the end of frame k: k = 59 prints t = 1.0000.
void PrintFrame(const Pipwhirl::FlightRules& flight, uint32_t k) {
    const Pipwhirl::PlayerData& p = flight.Player();
    printf("frame=%u t=%.4f y=%.4f v=%.4f x=%.4f energy=%.4f score=%u coins=%u size=%.4f alive=%d sections=%u\n",
           k, double(k + 1) / 60.0, double(flight.BirdY()), double(flight.VerticalSpeed()),
           double(flight.DistanceFlown()), double(p.energy), p.score, p.coins, double(p.size), int(flight.Alive()),
           flight.SectionsScrolled());
}

void PrintSummary(const Pipwhirl::GameResult& r) {
    printf("summary frames=%u score=%u energy=%.4f hits=%u died=%d gameover=%d\n", r.frames, r.score,
           double(r.energy), r.hits, r.died, r.game_over);
}

bool ParseFrameList(const std::string& text, std::set<uint32_t>& frames) {
    size_t start = 0;
    // Every comma-separated item must parse as a number, or the whole list is refused; duplicates
    // collapse in the set.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint32_t k = 0;
        if (!ParseUnsigned(item.c_str(), k)) return false;
        frames.insert(k);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

}  // namespace

int Run_fly(int argc, char** argv) {
    const char* cmd = argv[0];
    CommandLine line(cmd, kUsage, PrintHelp);
    uint32_t difficulty = 1, quality = 4, seed = 1, every = 60;
    double seconds = 10.0;
    std::string flap_text, replay, record;
    bool events = false;
    line.Number("--difficulty", "D", difficulty, 0, 2);
    line.Number("--quality", "Q", quality, 0, 4);
    // 86400 s becomes at most 5184000 frames, well within uint32_t.
    line.Real("--seconds", "S", seconds, 0.0, 86400.0);
    line.Text("--flap-frames", "K[,K...]", flap_text);
    line.Number("--seed", "N", seed, 0, 0xFFFFFFFFu);
    // A minimum of 1 keeps the modulo below from dividing by zero.
    line.Number("--every", "K", every, 1, 0xFFFFFFFFu);
    line.Flag("--events", events);
    line.Text("--replay", "FILE", replay);
    line.Text("--record", "FILE", record);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;
    std::set<uint32_t> flap_frames;
    // Only parsed when given, since an empty text would otherwise be read as one empty item.
    if (!flap_text.empty() && !ParseFrameList(flap_text, flap_frames))
        return line.Fail("--flap-frames takes frame numbers separated by commas, not '%s'", flap_text.c_str());
    if (!replay.empty())
        for (const char* own : {"--difficulty", "--quality", "--flap-frames", "--seed"})
            if (line.Given(own)) return line.Fail("%s comes from the replay file with --replay", own);
    if (!replay.empty() && !record.empty()) return line.Fail("--record and --replay cannot be given together");

    std::vector<Pipwhirl::ReplayGame> games;
    if (!replay.empty()) {
        std::string error;
        if (!Pipwhirl::LoadReplay(replay.c_str(), games, error)) return Fail(cmd, "%s", error.c_str());
        if (games.empty()) return Fail(cmd, "the replay %s holds no game", replay.c_str());
    }

    Pipwhirl::LandscapeAssets assets;
    std::string error;
    if (!assets.Load(nullptr, error)) return Fail(cmd, "cannot start the flight: %s", error.c_str());
    Pipwhirl::PlayerData player;
    Pipwhirl::FlightRules flight(player, assets);
    if (!flight.Ready()) return Fail(cmd, "cannot start the flight: %s", flight.error());
    EventPrinter printer(flight, events);
    flight.SetObserver(&printer);
    // Seeds of new games come from the shared generator, seeded with N.
    KW::BuiltInRandomGenerator.Seed(seed);
    flight.SetSeedSource(&KW::BuiltInRandomGenerator);
    std::unique_ptr<Pipwhirl::ReplayRecorder> recorder;
    if (!record.empty()) {
        recorder = std::make_unique<Pipwhirl::ReplayRecorder>(record.c_str());
        flight.SetRecorder(recorder.get());
    }
    // Rounded to whole frames at 60 per second: 10 s gives 600 frames.
    const uint32_t max_frames = uint32_t(std::lround(seconds * 60.0));
    int status = 0;
    // One game without a replay, otherwise one round per recorded game.
    const size_t rounds = replay.empty() ? 1 : games.size();
    for (size_t g = 0; g < rounds && status == 0; ++g) {
        if (replay.empty()) flight.SetNextGame(int(difficulty), int(quality));
        else flight.SetNextGame(games[g].difficulty, games[g].quality, games[g].seed);
        // FinishGame comes before every NewGame, the first round included.
        flight.FinishGame();
        flight.NewGame();
        const uint32_t frames = replay.empty() ? max_frames : uint32_t(games[g].frames.size());
        // Ends after the frame count, or right after the frame where GameOverFrame turns
        // non-negative; a replay runs at most its recorded number of frames.
        for (uint32_t k = 0; k < frames && flight.GameOverFrame() < 0; ++k) {
            Pipwhirl::FlightInput in;
            if (replay.empty()) {
                in.dt = 1.0f / 60.0f;
                // Fixed 1/60 s steps; the flap is pressed only in the listed frames.
                in.flags = flap_frames.count(k) ? Pipwhirl::Input_Flap : 0;
            } else {
                in = games[g].frames[k];
            }
            flight.Step(in);
            // With every = 60, prints after k = 59, 119 and so on; a final partial stretch is not
            // printed.
            if ((k + 1) % every == 0) PrintFrame(flight, k);
        }
        const Pipwhirl::GameResult result = flight.Result();
        // Printed before the replay check, so a drifting game still shows its summary.
        PrintSummary(result);
        if (!replay.empty()) {
            const Pipwhirl::ReplayCheck check = Pipwhirl::CompareReplayGame(flight, games[g]);
            // Games are numbered from 1 in the message, and the loop stops at the first one that
            // disagrees.
            if (!check.Agrees()) status = Fail(cmd, "game %zu of the replay %s", g + 1, check.Describe().c_str());
        }
    }
    if (recorder) {
        // The last game is finished while the recorder is still attached; the recorder is then
        // detached before Written is checked.
        flight.FinishGame();
        flight.SetRecorder(nullptr);
        if (!recorder->Written()) status = Fail(cmd, "cannot write the replay %s", record.c_str());
    }
    return status;
}

}  // namespace kwtool
