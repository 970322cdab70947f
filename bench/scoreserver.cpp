// SPDX-License-Identifier: GPL-3.0-or-later
// The score service under load and the game's client against servers that
// do not answer.
//
// Throughput: 16 client threads, each request a fresh connection through
// the game's own client (WebAccess), against pipwhirl-scoreserver's code in
// this process on loopback. The baseline is the update question, a request
// that never touches the database: table/add/mix divided by it is the price
// of SQLite. "cpu_us" is the CPU time of the whole process (clients and
// server) per request: on a shared machine the request rates swing with the
// share of the processors the run gets, what a request costs much less.
//
// Slow clients: the update question from one normal client while 0 or 320
// other connections (ten times the default worker threads) each send one
// byte of a never-ending request head per second. "median_ms" is the
// normal client's median request time, "failures" its failed requests;
// the ratio of the two runs' items per second is the price of the crowd.
//
// Stall: how long the blocking client holds the frame against a server that
// accepts and never answers, and against one whose connection queue is full
// (the handshake is never answered). The counter "over_timeout" is the stall
// divided by the configured time-out; 1.0 means the time-out and no more.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <stdlib.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ScoreServer.h"
#include "online/HTTP.h"
#include "online/ScoreService.h"
#include "platform/System.h"

namespace {

struct Service {
    std::string dir;
    std::unique_ptr<scoreserver::ScoreServer> server;
    std::thread thread;
    std::string url;
    std::string update_url;
    int port = 0;

    Service() {
        char pattern[] = "/tmp/pipwhirl-bench-XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
        scoreserver::Options options;
        options.port = 0;
        options.db = dir + "/scores.db";
        options.log = false;
        options.latest_version = 2;
        server.reset(new scoreserver::ScoreServer(options));
        std::string error;
        port = server->Start(error);
        if (port <= 0) {
            fprintf(stderr, "bench: %s\n", error.c_str());
            exit(1);
        }
        thread = std::thread([this] { server->Run(); });
        url = "http://127.0.0.1:" + std::to_string(port) + "/tallyhall.php";
        update_url = "http://127.0.0.1:" + std::to_string(port) + "/isuptodate.php?name=Pipwhirl&ver=1&sys=Linux";
        // 200 players with 10 scores each on one table.
        for (int p = 0; p < 200; ++p) {
            std::string mail = "player" + std::to_string(p) + "@example.org";
            KW::TString reply;
            KW::SendTallyhallCommand(url.c_str(), KW::TallyhallCommand::Register(mail.c_str(), "Player"), true, reply);
            for (int s = 0; s < 10; ++s)
                KW::SendTallyhallCommand(url.c_str(), KW::TallyhallCommand::Add("pw", uint64_t(p * 37 + s * 1001), mail.c_str()),
                                         false, reply);
        }
    }
    ~Service() {
        server->Stop();
        thread.join();
        server.reset();
        for (const char* suffix : {"/scores.db", "/scores.db-wal", "/scores.db-shm"}) unlink((dir + suffix).c_str());
        rmdir(dir.c_str());
    }
};

Service& TheService() {
    static Service service;
    return service;
}

enum Kind { kUpdateQuestion, kTable, kAdd, kMix };

double ProcessCPUSeconds() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Requests(benchmark::State& state) {
    Service& service = TheService();
    Kind kind = Kind(state.range(0));
    std::string mail = "player" + std::to_string(state.thread_index() % 200) + "@example.org";
    KW::TallyhallCommand table = KW::TallyhallCommand::Table("pw", 1, mail.c_str());
    KW::TString reply;
    uint64_t n = 0, failures = 0;
    double cpu = state.thread_index() == 0 ? ProcessCPUSeconds() : 0.0;
    for (auto _ : state) {
        bool ok;
        Kind k = kind == kMix ? (n % 5 == 0 ? kAdd : kTable) : kind;
        if (k == kUpdateQuestion) {
            KW::WebAccess w(false);
            ok = w.Open(service.update_url.c_str());
        } else if (k == kTable) {
            ok = KW::SendTallyhallCommand(service.url.c_str(), table, true, reply);
        } else {
            ok = KW::SendTallyhallCommand(service.url.c_str(), KW::TallyhallCommand::Add("pw", n, mail.c_str()), false,
                                          reply);
        }
        failures += ok ? 0 : 1;
        ++n;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["failures"] = benchmark::Counter(double(failures), benchmark::Counter::kAvgThreads);
    // Thread 0 measures for all: its loop spans the others' (they start
    // and stop together); the counters of the threads are added up.
    if (state.thread_index() == 0)
        state.counters["cpu_us"] =
            (ProcessCPUSeconds() - cpu) * 1e6 / double(state.iterations() * uint64_t(state.threads()));
    else
        state.counters["cpu_us"] = 0.0;
}
BENCHMARK(Requests)->ArgName("update0_table1_add2_mix3")->DenseRange(0, 3)->Threads(16)->UseRealTime()->MinTime(3.0);
// Adds with one client: the time of one commit, which many clients share.
BENCHMARK(Requests)->ArgName("update0_table1_add2_mix3")->Arg(2)->Threads(1)->UseRealTime()->MinTime(3.0);

// Connections that each send one byte of an endless request head per
// second; one that the server closes is opened again, as an attacker would.
// They come from 127.0.1.x, ten from each address, as a crowd of clients
// would (the server caps the connections of one address).
class Dribblers {
public:
    Dribblers(int port, int count) : port(port), fds(size_t(count), -1) {
        if (count > 0) thread = std::thread([this] { Run(); });
    }
    ~Dribblers() {
        stopping = true;
        if (thread.joinable()) thread.join();
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }

private:
    int Open(size_t index) const {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 0x100 + uint32_t(index / 10) + 1);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port));
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        return fd;
    }
    void Run() {
        static const char kHead[] = "GET /isuptodate.php?name=P&ver=1&sys=Linux HTTP/1.1\r\nX-Slow: ";
        size_t sent = 0;
        while (!stopping) {
            for (size_t i = 0; i < fds.size(); ++i) {
                int& fd = fds[i];
                if (fd < 0) fd = Open(i);
                char c = sent < sizeof(kHead) - 1 ? kHead[sent] : 'a';
                if (send(fd, &c, 1, MSG_NOSIGNAL) < 0 && errno != EAGAIN && errno != ENOTCONN) {
                    close(fd);
                    fd = -1;
                }
            }
            ++sent;
            for (int i = 0; i < 100 && !stopping; ++i) usleep(10000);
        }
    }

    int port;
    std::vector<int> fds;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

void SlowClients(benchmark::State& state) {
    Service& service = TheService();
    Dribblers crowd(service.port, int(state.range(0)));
    usleep(2000000);  // every slow connection has been accepted and is dribbling
    std::vector<double> times;
    uint64_t failures = 0;
    for (auto _ : state) {
        KW::WebAccess w(false);
        double start = KW::GetTimeSinceBoot();
        failures += w.Open(service.update_url.c_str()) ? 0 : 1;
        times.push_back(KW::GetTimeSinceBoot() - start);
    }
    std::sort(times.begin(), times.end());
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["median_ms"] = times.empty() ? 0.0 : times[times.size() / 2] * 1000.0;
    state.counters["failures"] = double(failures);
}
BENCHMARK(SlowClients)->ArgName("slow")->Arg(0)->Arg(320)->UseRealTime()->MinTime(3.0);

// A listener that never accepts. With backlog room the handshake completes
// and the request vanishes into the queue (a silent server); with the queue
// filled the handshake is never answered.
struct Listener {
    int fd = -1;
    int port = 0;
    std::vector<int> fillers;
    explicit Listener(bool fill) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(fd, fill ? 0 : 16);
        socklen_t size = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
        port = ntohs(addr.sin_port);
        for (int i = 0; fill && i < 4; ++i) {
            KW::ConnectResult result;
            int f = KW::ConnectTCP("127.0.0.1", (unsigned short)port, 100, &result, nullptr);
            if (f >= 0) fillers.push_back(f);
        }
    }
    ~Listener() {
        for (int f : fillers) close(f);
        close(fd);
    }
};

void Stall(benchmark::State& state) {
    bool unansweredConnect = state.range(0) != 0;
    Listener listener(unansweredConnect);
    std::string url = "http://127.0.0.1:" + std::to_string(listener.port) + "/tallyhall.php?package=x";
    double worst = 0.0;
    for (auto _ : state) {
        KW::WebAccess w(false);
        double start = KW::GetTimeSinceBoot();
        bool ok = w.Open(url.c_str());
        double stall = KW::GetTimeSinceBoot() - start;
        state.SetIterationTime(stall);
        if (stall > worst) worst = stall;
        if (ok) state.SkipWithError("a server that never answers gave a body");
    }
    double timeout = (unansweredConnect ? KW::kHTTPConnectTimeoutMs : KW::kHTTPRequestTimeoutMs) / 1000.0;
    state.counters["worst_s"] = worst;
    state.counters["over_timeout"] = worst / timeout;
}
BENCHMARK(Stall)->ArgName("silent0_noaccept1")->DenseRange(0, 1)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
