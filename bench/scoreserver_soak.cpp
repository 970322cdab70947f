// SPDX-License-Identifier: GPL-3.0-or-later
// The score server under a long mixed load: 16 clients, each request a
// fresh connection through the game's own client, 70 % table reads (the
// four time ranges in turn, as players flip the tabs) and 30 % adds, from
// 2000 registered players over the three difficulty tables, against
// pipwhirl-scoreserver's code in this process on loopback with a SQLite file.
//
// It runs for a fixed time (10 minutes; --seconds=N for a shorter run) and
// reports the first and the last 30 seconds (a tenth of a short run) side by
// side: the SQLite log's size, the process's resident memory, requests per
// second, and the median and 99th percentile request time. A server that
// keeps up shows the same figures at both ends; a log that grows with the
// run, memory that climbs or requests that slow down show as a difference.
// A line per 30 seconds goes to stderr while it runs.
//
//   bench_scoreserver_soak [--seconds=N] [benchmark options]
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ScoreServer.h"
#include "online/HTTP.h"
#include "online/ScoreService.h"
#include "platform/System.h"

namespace {

double g_seconds = 600.0;
const int kClients = 16;
const int kPlayers = 2000;
const char* const kBoards[] = {"pw_easy", "pw_normal", "pw_hard"};

double ResidentMB() {
    FILE* f = fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string Mail(int player) { return "player" + std::to_string(player) + "@example.org"; }

// Request kinds: an add, or a table read of time range 1 (all time) to 4
// (the last day).
const int kKinds = 5;
const char* const kKindNames[kKinds] = {"add", "all", "month", "week", "day"};

// Request times of one window of the run, from all clients.
struct Window {
    std::mutex mutex;
    std::vector<double> times;  // seconds
    std::vector<double> by_kind[kKinds];
    uint64_t failures = 0;
    double log_mb = 0, rss_mb = 0;

    void Add(int kind, double t, bool ok) {
        std::lock_guard<std::mutex> lock(mutex);
        times.push_back(t);
        by_kind[kind].push_back(t);
        failures += ok ? 0 : 1;
    }
    double Percentile(double p) {
        if (times.empty()) return 0.0;
        std::sort(times.begin(), times.end());
        return times[std::min(times.size() - 1, size_t(double(times.size()) * p))] * 1000.0;
    }
};

void Soak(benchmark::State& state) {
    char pattern[] = "/tmp/pipwhirl-soak-XXXXXX";
    std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    scoreserver::Options options;
    options.port = 0;
    options.db = dir + "/scores.db";
    options.log = false;
    auto server = std::make_unique<scoreserver::ScoreServer>(options);
    std::string error;
    int port = server->Start(error);
    if (port <= 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::thread serving([&] { server->Run(); });
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/tallyhall.php";
    std::string wal = options.db + "-wal";

    // Every player registered, with a first score on each table.
    {
        std::vector<std::thread> fill;
        for (int c = 0; c < kClients; ++c)
            fill.emplace_back([&, c] {
                KW::TString reply;
                for (int p = c; p < kPlayers; p += kClients) {
                    std::string mail = Mail(p);
                    KW::SendTallyhallCommand(url.c_str(), KW::TallyhallCommand::Register(mail.c_str(), "Player"), true,
                                             reply);
                    for (const char* board : kBoards)
                        KW::SendTallyhallCommand(url.c_str(), KW::TallyhallCommand::Add(board, uint64_t(p), mail.c_str()),
                                                 false, reply);
                }
            });
        for (std::thread& t : fill) t.join();
    }

    const double window = std::min(30.0, g_seconds / 10.0);
    for (auto _ : state) {
        Window first, last, current;
        std::atomic<bool> stopping{false};
        const double begin = KW::GetTimeSinceBoot();
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                KW::TString reply;
                uint64_t n = 0;
                uint32_t random = 0x9E3779B9u * uint32_t(c + 1);
                while (!stopping.load(std::memory_order_relaxed)) {
                    random = random * 1664525u + 1013904223u;
                    int player = int((random >> 8) % kPlayers);
                    std::string mail = Mail(player);
                    const char* board = kBoards[(random >> 4) % 3];
                    bool add = (random >> 24) % 10 < 3;
                    double start = KW::GetTimeSinceBoot();
                    bool ok = add ? KW::SendTallyhallCommand(
                                        url.c_str(), KW::TallyhallCommand::Add(board, (random >> 12) % 100000, mail.c_str()),
                                        false, reply)
                                  : KW::SendTallyhallCommand(
                                        url.c_str(), KW::TallyhallCommand::Table(board, unsigned(1 + n % 4), mail.c_str()),
                                        true, reply);
                    double end = KW::GetTimeSinceBoot();
                    int kind = add ? 0 : int(1 + n % 4);
                    if (start - begin < window) first.Add(kind, end - start, ok);
                    if (start - begin >= g_seconds - window) last.Add(kind, end - start, ok);
                    current.Add(kind, end - start, ok);
                    ++n;
                }
            });
        // The log's size and the memory are sampled five times a second; a window
        // reports its largest.
        double next_report = begin + window;
        std::error_code ignored;
        while (true) {
            usleep(200000);
            double now = KW::GetTimeSinceBoot();
            if (now - begin >= g_seconds) break;
            uintmax_t log_bytes = std::filesystem::file_size(wal, ignored);
            double log_mb = log_bytes == uintmax_t(-1) ? 0.0 : double(log_bytes) / (1024.0 * 1024.0);
            double rss = ResidentMB();
            Window& w = now - begin < window ? first : last;
            if (now - begin < window || now - begin >= g_seconds - window) {
                std::lock_guard<std::mutex> lock(w.mutex);
                w.log_mb = std::max(w.log_mb, log_mb);
                w.rss_mb = std::max(w.rss_mb, rss);
            }
            if (now >= next_report) {
                std::lock_guard<std::mutex> lock(current.mutex);
                size_t count = current.times.size();
                std::sort(current.times.begin(), current.times.end());
                // Where the memory is: SQLite's own heap, and what malloc
                // hands out and keeps.
                struct mallinfo2 heap = mallinfo2();
                fprintf(stderr,
                        "soak %4.0f s: %6.1f req/s  median %6.1f ms  p99 %6.1f ms  log %6.2f MB  rss %6.1f MB"
                        "  sqlite %5.1f MB  malloc %5.1f/%5.1f MB  median ms:",
                        now - begin, double(count) / window, count ? current.times[count / 2] * 1000.0 : 0.0,
                        count ? current.times[std::min(count - 1, size_t(double(count) * 0.99))] * 1000.0 : 0.0,
                        log_mb, rss, double(sqlite3_memory_used()) / (1024.0 * 1024.0),
                        double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0),
                        double(heap.arena + heap.hblkhd) / (1024.0 * 1024.0));
                for (int k = 0; k < kKinds; ++k) {
                    std::vector<double>& t = current.by_kind[k];
                    std::sort(t.begin(), t.end());
                    fprintf(stderr, " %s %.1f", kKindNames[k], t.empty() ? 0.0 : t[t.size() / 2] * 1000.0);
                    t.clear();
                }
                fprintf(stderr, "%s\n", current.failures ? "  FAILURES" : "");
                current.times.clear();
                current.failures = 0;
                next_report += window;
            }
        }
        stopping = true;
        for (std::thread& t : clients) t.join();
        state.SetIterationTime(KW::GetTimeSinceBoot() - begin);
        struct Side {
            const char* name;
            Window& w;
        };
        for (Side side : {Side{"start", first}, Side{"end", last}}) {
            std::string n = side.name;
            state.counters[n + "_req_per_s"] = double(side.w.times.size()) / window;
            state.counters[n + "_median_ms"] = side.w.Percentile(0.5);
            state.counters[n + "_p99_ms"] = side.w.Percentile(0.99);
            state.counters[n + "_log_mb"] = side.w.log_mb;
            state.counters[n + "_rss_mb"] = side.w.rss_mb;
            state.counters[n + "_failures"] = double(side.w.failures);
        }
    }

    server->Stop();
    serving.join();
    server.reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(Soak)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // Our own option first; the rest is Google Benchmark's.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && strncmp(argv[i], "--seconds=", 10) == 0) {
            g_seconds = atof(argv[i] + 10);
            if (g_seconds < 10.0) {
                fprintf(stderr, "bench_scoreserver_soak: --seconds must be at least 10\n");
                return 2;
            }
            continue;
        }
        rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
