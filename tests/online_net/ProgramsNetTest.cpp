// SPDX-License-Identifier: GPL-3.0-or-later
// pipwhirl-scoreserver and kwtool online as programs: started, talked to
// and stopped the way an operator or a script does it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <atomic>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <thread>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "LoopbackExchange.h"
#include "ScoreStore.h"
#include "ServerProcess.h"
#include "data/TempDir.h"
#include "online/ScoreService.h"
#include "kwtool/ToolRun.h"
#include "online/HTTP.h"
#include "platform/System.h"

namespace {

// Reads the whole file in 4 KiB pieces; a file that cannot be opened yields an empty string, not
// an error.
std::string ReadFile(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    std::string text;
    char buf[4096];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
    if (f) fclose(f);
    return text;
}


// The server is told that version 3 is the latest, so a client at version 2 is answered "N". The
// log must record each request's address, path, status and handler, but never its query string.
TEST(ScoreServerProgram, ServesLogsAndStopsCleanly) {
    TempDir dir;
    ServerProcess server(dir, {"--latest-version", "3"});
    ASSERT_GT(server.port, 0) << server.Log();
    KW::WebAccess w(false);
    ASSERT_TRUE(w.Open(server.URL("/isuptodate.php?name=Pipwhirl&ver=2&sys=Linux").c_str()));
    EXPECT_STREQ(w.Body().c_str(), "N");
    EXPECT_FALSE(w.Open(server.URL("/tallyhall.php?package=secret-mail@example.org").c_str()));
    EXPECT_EQ(server.Stop(), 0);
    std::string log = server.Log();
    // The number after the status matches the reply body's size here: 1 for "N", just as healthz's
    // "ok\n" is logged as 3.
    EXPECT_NE(log.find("127.0.0.1 GET /isuptodate.php 200 1 isuptodate "), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1 GET /tallyhall.php 400 "), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;  // queries stay out of the log
}

TEST(ScoreServerProgram, StartFailuresSayWhy) {
    TempDir dir;
    // The database path lies in directories that do not exist, so start-up fails: no port, exit
    // status 1, and the reason in the log.
    ServerProcess badDb(dir, {}, "missing/dir/scores.db");
    EXPECT_EQ(badDb.port, 0);
    EXPECT_EQ(badDb.Stop(), 1);
    EXPECT_NE(badDb.Log().find("cannot open the database"), std::string::npos) << badDb.Log();
}

TEST(ScoreServerProgram, ASecondServerOnAPortInUseFailsWithOneLine) {
    TempDir dir;
    ServerProcess first(dir, {});
    ASSERT_GT(first.port, 0) << first.Log();
    // The second server has its own database and log file and differs only by reusing the first
    // one's port, so the port is the only conflict.
    ServerProcess second(dir, {}, "other.db", "second.log", first.port);
    EXPECT_EQ(second.port, 0);
    EXPECT_EQ(second.Stop(), 1);
    // The whole log is compared, so the failure produces this single line and nothing else.
    EXPECT_EQ(second.Log(), "pipwhirl-scoreserver: cannot listen on 127.0.0.1:" + std::to_string(first.port) +
                                ": Address already in use\n");
    KW::WebAccess w(false);
    // The first server keeps serving after the failed attempt.
    EXPECT_TRUE(w.Open(first.URL("/isuptodate.php?name=P&ver=1&sys=L").c_str()));
}


// Every add the server answered is in the database after kill -9 and a
// restart: an add is answered only after its commit.
TEST(ScoreServerProgram, AnsweredAddsSurviveKill9) {
    TempDir dir;
    // Filled by eight client threads under the mutex; it holds only adds the server confirmed.
    std::set<uint64_t> answered;
    {
        ServerProcess server(dir, {"--quiet"});
        ASSERT_GT(server.port, 0) << server.Log();
        std::string url = server.URL();
        KW::TString reply;
        // The key is registered once, before any add names it.
        ASSERT_TRUE(KW::SendTallyhallCommand(url.c_str(), KW::TallyhallCommand::Register("k@x", "K"), true, reply));
        std::mutex mutex;
        std::atomic<bool> killed{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < 8; ++c) {
            clients.emplace_back([&, c] {
                for (uint64_t i = 0; !killed && i < 100000; ++i) {
                    // The score is c × 1000000 + i. Client 2's fifth add is 2000004, and because i
                    // stays below 100000 no two clients ever send the same score.
                    uint64_t score = uint64_t(c) * 1000000 + i;
                    KW::TString text;
                    // Only successful replies are recorded; adds that fail around the kill are
                    // left out, so the set is exactly what must survive.
                    if (KW::SendTallyhallCommand(url.c_str(), KW::TallyhallCommand::Add("pw", score, "k@x"), false,
                                                 text)) {
                        std::lock_guard<std::mutex> lock(mutex);
                        answered.insert(score);
                    }
                }
            });
        }
        // Killed in the middle of the stream, once a few thousand are in,
        // so the log has been copied back and started over a few times
        // (60 s at most).
        for (int i = 0; i < 6000; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The wait ends at 3000 answered adds or after 6000 × 10 ms = 60 s, whichever
                // comes first.
                if (answered.size() >= 3000) break;
            }
            KW::SleepMiliSec(10);
        }
        // SIGKILL gives the server no chance to flush or close anything, so only what was already
        // committed can remain.
        server.Stop(SIGKILL);
        // Set after the kill, so the clients keep adding right up to it; their later failures are
        // not recorded.
        killed = true;
        for (std::thread& t : clients) t.join();
    }
    ASSERT_GE(answered.size(), 3000u);
    // The restarted server recovers the file; then it is read directly.
    ServerProcess again(dir, {"--quiet"});
    ASSERT_GT(again.port, 0) << again.Log();
    EXPECT_EQ(again.Stop(), 0);
    sqlite3* db = nullptr;
    // Opened read-only after the server has stopped, so the test sees only what was left on disk.
    ASSERT_EQ(sqlite3_open_v2((dir / "scores.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT score_key FROM scores", -1, &stmt, nullptr), SQLITE_OK);
    std::set<uint64_t> stored;
    while (sqlite3_step(stmt) == SQLITE_ROW) stored.insert(scoreserver::ScoreFromKey(sqlite3_column_int64(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    size_t lost = 0;
    // Only answered scores missing from the database count as lost. Extra stored scores, committed
    // but not answered before the kill, are allowed.
    for (uint64_t score : answered) lost += stored.count(score) ? 0 : 1;
    EXPECT_EQ(lost, 0u) << "of " << answered.size() << " answered adds";
}

TEST(ScoreServerProgram, ClientTextCannotForgeLogLines) {
    TempDir dir;
    ServerProcess server(dir, {});
    ASSERT_GT(server.port, 0) << server.Log();
    // The path holds escaped newline, carriage-return and escape bytes, a backslash and spaces,
    // and its text imitates a second request from another address.
    std::string reply = Exchange(server.port, "GET /x%0a1.2.3.4%20GET%20/fake%0d%1b[2J\\ HTTP/1.1\r\nHost: h\r\n"
                                              "Connection: close\r\n\r\n");
    EXPECT_EQ(reply.compare(0, 12, "HTTP/1.1 404"), 0) << reply;
    EXPECT_EQ(server.Stop(), 0);
    std::string log = server.Log();
    // Spaces are decoded, but control bytes and the backslash (the doubled "\\" in the source)
    // appear as \xNN, so the request stays on one log line.
    EXPECT_NE(log.find("127.0.0.1 GET /x\\x0a1.2.3.4 GET /fake\\x0d\\x1b[2J\\x5c 404 "), std::string::npos) << log;
    // No log line may begin with the forged address.
    EXPECT_EQ(log.find("\n1.2.3.4"), std::string::npos) << log;
}

// The client address in the log comes from X-Forwarded-For only when the
// connection comes from the configured proxy, and only the entry the proxy
// added (the last) counts.
TEST(ScoreServerProgram, ForwardedForIsTakenOnlyFromTheTrustedProxy) {
    // The cases cover a single forwarded address, a list of which only the last entry counts,
    // spaces trimmed and IPv6 written in lower case, a value that is no address, a proxy setting
    // that does not match, and loopback written as an IPv4-mapped IPv6 address.
    struct Case {
        const char* proxy;
        const char* forwarded;
        const char* logged;
    } cases[] = {
        {"127.0.0.1", "203.0.113.9", "203.0.113.9"},
        {"127.0.0.1", "10.9.9.9, 198.51.100.7", "198.51.100.7"},
        {"127.0.0.1", " 2001:DB8::1 ", "2001:db8::1"},
        {"127.0.0.1", "not-an-address", "127.0.0.1"},
        {"192.0.2.1", "203.0.113.9", "127.0.0.1"},
        {"::ffff:127.0.0.1", "203.0.113.10", "203.0.113.10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.proxy) + " / " + c.forwarded);
        TempDir dir;
        ServerProcess server(dir, {"--trusted-proxy", c.proxy});
        ASSERT_GT(server.port, 0) << server.Log();
        // Connection: close lets Exchange return as soon as the server closes.
        std::string reply = Exchange(server.port, std::string("GET /healthz HTTP/1.1\r\nHost: h\r\nX-Forwarded-For: ") +
                                                      c.forwarded + "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK");
        // The healthz body is "ok\n", three bytes, matching the "200 3" expected in the log.
        EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), "ok\n");
        EXPECT_EQ(server.Stop(), 0);
        // The leading newline means the address must start a log line, not merely appear inside
        // one.
        EXPECT_NE(server.Log().find(std::string("\n") + c.logged + " GET /healthz 200 3 healthz "), std::string::npos)
            << server.Log();
    }
    TempDir dir;
    // A host name is refused at start-up, with exit status 1 and exactly one line saying why.
    ServerProcess bad(dir, {"--trusted-proxy", "proxy.example.org"});
    EXPECT_EQ(bad.Stop(), 1);
    EXPECT_EQ(bad.Log(), "pipwhirl-scoreserver: the proxy address 'proxy.example.org' is not a numeric IPv4 or IPv6 address\n");
}

// The installed systemd unit passes systemd's own check, with its program
// path pointing at the built server, and the command line it runs starts
// the server.
TEST(ScoreServerProgram, ServiceUnitVerifies) {
    TempDir dir;
    std::string unit = ReadFile(SCORESERVER_UNIT);
    // Adjacent string literals join with the macro, so this is the unit's ExecStart prefix as
    // installed.
    const std::string installed = "ExecStart=" SCORESERVER_INSTALLED_PATH " ";
    size_t at = unit.find(installed);
    ASSERT_NE(at, std::string::npos) << unit;
    // The installed program path is swapped for the built one, so the check runs against a binary
    // that exists.
    unit.replace(at, installed.size(), std::string("ExecStart=") + SCORESERVER_PATH + " ");
    std::string path = dir / "pipwhirl-scoreserver.service";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    fputs(unit.c_str(), f);
    fclose(f);

    // The unit names its manual page, which verify looks up: the one of
    // this tree, where man finds it.
    const char* source = getenv("PIPWHIRL_SOURCE_DIR");
    ASSERT_TRUE(source);
    std::filesystem::create_directories(dir / "man/man8");
    std::filesystem::copy_file(std::string(source) + "/dist/man/pipwhirl-scoreserver.8",
                               dir / "man/man8/pipwhirl-scoreserver.8");
    // MANPATH points at the copied page; every other inherited variable is passed on, and any old
    // MANPATH is dropped.
    std::vector<std::string> environment = {"MANPATH=" + std::string(dir / "man")};
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "MANPATH=", 8) != 0) environment.push_back(*e);
    std::vector<char*> envp;
    // envp points into the strings of environment, which must stay alive until the spawn.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string log = dir / "verify.log";
    char tool[] = "systemd-analyze", verb[] = "verify";
    char* argv[] = {tool, verb, path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to the log file first; only then is standard error duplicated from it,
    // so both end up in verify.log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, tool, &actions, nullptr, argv, envp.data()), 0) << "systemd-analyze is missing";
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.Read("verify.log");
    // Any warning at all, not only a failing exit status, fails the test.
    EXPECT_EQ(dir.Read("verify.log"), "");
    // The options are looked for in the edited unit text.
    for (const char* option : {"DynamicUser=yes", "StateDirectory=pipwhirl-scoreserver", "Restart=on-failure",
                               "--db %S/pipwhirl-scoreserver/scores.db"})
        EXPECT_NE(unit.find(option), std::string::npos) << option;
}

// Header floods on several connections at once: the server's peak memory
// grows by its per-connection pools, not by what the clients send.
TEST(ScoreServerProgram, HeaderFloodsKeepMemoryBounded) {
    TempDir dir;
    ServerProcess server(dir, {"--quiet"});
    ASSERT_GT(server.port, 0) << server.Log();
    // Resident size before the floods; the peak afterwards (VmHWM) is compared against it in kB.
    long before = server.Memory("VmRSS");
    ASSERT_GT(before, 0);
    std::vector<std::thread> floods;
    for (int c = 0; c < 8; ++c) {
        floods.emplace_back([&server] {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr = {};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(uint16_t(server.port));
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
                std::string line = "GET / HTTP/1.1\r\n";
                std::string header = "X-Flood: " + std::string(4000, 'f') + "\r\n";
                // The send time-out lets a send that is stuck against a server that stopped
                // reading return within 30 s.
                timeval wait = {30, 0};
                setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
                send(fd, line.data(), line.size(), MSG_NOSIGNAL);
                // 16 MB each unless the server closes first.
                for (int i = 0; i < 4096; ++i)
                    if (send(fd, header.data(), header.size(), MSG_NOSIGNAL) <= 0) break;
            }
            close(fd);
        });
    }
    for (std::thread& t : floods) t.join();
    long peak = server.Memory("VmHWM");
    // Each header line is 4011 bytes, so 4096 of them are about 16 MB per connection and about 128
    // MB for all eight. The peak may grow by less than 32 × 1024 kB = 32 MB.
    EXPECT_LT(peak - before, 32 * 1024) << "kB before " << before << ", peak " << peak;
    KW::WebAccess w(false);
    // The server must still answer a normal request after the floods.
    EXPECT_TRUE(w.Open(server.URL("/isuptodate.php?name=P&ver=1&sys=L").c_str()));
}

}  // namespace
