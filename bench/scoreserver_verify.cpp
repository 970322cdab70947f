// SPDX-License-Identifier: GPL-3.0-or-later
// What checking submitted games costs the score server.
//
// Verify: one recorded game of about two minutes (the longest of a few
// flap rhythms, up to 7200 frames) played again by the server's verifier,
// on this thread. "game_s" is the game's length, "x_realtime" how many
// times faster than real time it is played (aim: 500 and more).
//
// Submissions: 16 clients sending over loopback, each request a connection
// of its own, against the server in this process, on SQLite and on a
// PostgreSQL server the benchmark starts (as the tests do): distinct honest
// one-second games as replays (POST, played again, stored with their
// replay) against plain adds of the same scores (the baseline).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackExchange.h"
#include "RecordGames.h"
#include "ScoreServer.h"
#include "StoreBackends.h"
#include "Verifier.h"
#include "data/TempDir.h"
#include "game/Replay.h"
#include "online/ScoreService.h"

namespace {

// Games played headless with the game's flight, as the game records them,
// before the verifier makes its own flight.
struct Recordings {
    TempDir dir;
    std::string long_game;
    double long_game_seconds = 0;
    std::vector<std::string> short_games;  // distinct, about a second each
    std::shared_ptr<scoreserver::ReplayVerifier> verifier;

    Recordings() {
        // The longest of a few flap rhythms, and the short games.
        std::vector<GameRecipe> recipes;
        for (unsigned every : {9u, 12u, 15u, 18u, 21u, 24u}) recipes.push_back({1, every, 7200, 1});
        for (uint32_t seed = 1; seed <= 3400; ++seed) recipes.push_back({seed, 15, 60, 1});
        std::vector<Pipwhirl::ReplayGame> games = RecordGames(recipes);
        size_t longest = 0;
        for (size_t i = 0; i < games.size(); ++i) {
            std::string path = dir / "game.replay";
            Pipwhirl::SaveReplay(path.c_str(), {games[i]});
            if (i >= 6) {
                short_games.push_back(dir.Read("game.replay"));
            } else if (games[i].frames.size() > longest) {
                longest = games[i].frames.size();
                long_game = dir.Read("game.replay");
            }
        }
        long_game_seconds = double(longest) / 60.0;
        std::string error;
        verifier = scoreserver::MakeFlightVerifier(error);
        if (!verifier) fprintf(stderr, "bench: %s\n", error.c_str());
    }
};

Recordings& TheRecordings() {
    static Recordings recordings;
    return recordings;
}

// On one thread, then on as many as the server's pool has by default (one
// per core), all verifying at once through the one verifier: "x_realtime"
// is then the pool's, the seconds of game it checks per second.
void Verify(benchmark::State& state) {
    Recordings& r = TheRecordings();
    if (!r.verifier) return state.SkipWithError("no verifier");
    for (auto _ : state) {
        scoreserver::CheckedGame game;
        if (r.verifier->Verify(r.long_game, game) != scoreserver::Verdict::kVerified)
            return state.SkipWithError("the recorded game did not verify");
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // Counters add up over the threads: averaged back, a game's length;
    // times the iterations of all threads over the time, the pool's rate.
    state.counters["game_s"] = benchmark::Counter(r.long_game_seconds, benchmark::Counter::kAvgThreads);
    state.counters["x_realtime"] = benchmark::Counter(
        r.long_game_seconds,
        benchmark::Counter::Flags(benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kAvgThreads));
}
BENCHMARK(Verify)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(std::max(2, int(std::thread::hardware_concurrency())));


std::string Target(const std::string& command) {
    KW::TString package;
    KW::PackTallyhallCommand(KW::TString((command + "&os=Linux&salt=1").c_str()), package);
    return std::string("/tallyhall.php?package=") + package.c_str();
}

struct Service {
    TempDir dir;
    std::unique_ptr<scoreserver::ScoreServer> server;
    std::thread thread;
    int port = 0;
    std::atomic<size_t> next_game{0};

    explicit Service(bool postgres) {
        scoreserver::Options options;
        options.port = 0;
        options.log = false;
        std::string error;
        options.db = StoreTestDatabase(postgres ? "postgresql" : "sqlite", dir, error);
        options.verifier = TheRecordings().verifier;
        server = std::make_unique<scoreserver::ScoreServer>(options);
        port = options.db.empty() ? -1 : server->Start(error);
        if (port <= 0) {
            fprintf(stderr, "bench: %s\n", error.c_str());
            return;
        }
        thread = std::thread([this] { server->Run(); });
        for (int p = 0; p < 200; ++p)
            Exchange(port, "GET " + Target("cmd=register&mail=p" + std::to_string(p) + "@x&name=P") +
                               " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }
    ~Service() {
        if (port > 0) {
            server->Stop();
            thread.join();
        }
    }
};

Service& TheService(bool postgres) {
    static Service sqlite(false);
    if (!postgres) return sqlite;
    static Service pg(true);
    return pg;
}

void Submissions(benchmark::State& state) {
    const bool postgres = state.range(0) != 0, replays = state.range(1) != 0;
    Recordings& recordings = TheRecordings();
    Service& service = TheService(postgres);
    if (service.port <= 0) return state.SkipWithError("no server");
    std::string mail = "p" + std::to_string(state.thread_index() % 200) + "@x";
    uint64_t failures = 0;
    for (auto _ : state) {
        std::string request;
        if (replays) {
            size_t n = service.next_game++;
            if (n >= recordings.short_games.size()) {
                state.SkipWithError("out of distinct games");
                break;
            }
            const std::string& body = recordings.short_games[n];
            request = "POST " + Target("cmd=replay&mail=" + mail) +
                      " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body;
        } else {
            request = "GET " + Target("cmd=add&leaderboard=PipwhirlNormal&score=" +
                                      std::to_string(service.next_game++) + "&mail=" + mail) +
                      " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        }
        std::string response = Exchange(service.port, request);
        if (response.compare(0, 12, "HTTP/1.1 200") != 0 && failures++ == 0 && state.thread_index() == 0)
            fprintf(stderr, "bench: a request failed: %s\n", response.substr(0, 300).c_str());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["failures"] = double(failures);
}
// 16 clients x 100 requests: the distinct games last for one run of each
// back end.
BENCHMARK(Submissions)
    ->ArgNames({"postgres", "replay"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Threads(16)
    ->Iterations(100)
    ->UseRealTime();

}  // namespace
