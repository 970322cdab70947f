// SPDX-License-Identifier: GPL-3.0-or-later
// The score server against clients that do not play fair: connections that
// trickle their request head, floods of header lines, and one address
// opening connection after connection. Every wait is bounded and every
// client stops itself; nothing here depends on how fast the machine is.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ScoreServer.h"
#include "data/TempDir.h"
#include "online/HTTP.h"
#include "platform/System.h"

namespace {

// A blocking TCP connection to 127.0.0.1:port from the loopback address
// `from` (127.0.0.x: each is a client address of its own to the server).
int Connect(int port, const char* from) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, from, &addr.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ADD_FAILURE() << "bind " << from;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ADD_FAILURE() << "connect";
    return fd;
}

bool SendText(int fd, const std::string& text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

// Reads until the server closes (true) or `seconds` pass (false).
bool ReadToEnd(int fd, std::string& got, double seconds) {
    double end = KW::GetTimeSinceBoot() + seconds;
    char buf[4096];
    while (KW::GetTimeSinceBoot() < end) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) return true;
        got.append(buf, size_t(n));
    }
    return false;
}

class HostileClients : public ::testing::Test {
protected:
    void Start(const scoreserver::HTTPOptions& limits) {
        scoreserver::Options options;
        options.port = 0;
        options.db = dir / "scores.db";
        options.log = false;
        options.http = limits;
        server.reset(new scoreserver::ScoreServer(options));
        std::string error;
        port = server->Start(error);
        ASSERT_GT(port, 0) << error;
        thread = std::thread([this] { server->Run(); });
    }
    void TearDown() override {
        if (server) server->Stop();
        if (thread.joinable()) thread.join();
    }
    bool NormalRequest() {
        KW::WebAccess w(false);
        return w.Open(("http://127.0.0.1:" + std::to_string(port) + "/isuptodate.php?name=P&ver=1&sys=L").c_str()) &&
               std::string(w.Body().c_str()) == "Y";
    }

    TempDir dir;
    std::unique_ptr<scoreserver::ScoreServer> server;
    std::thread thread;
    int port = 0;
};

TEST_F(HostileClients, TricklingHeadsNeitherBlockOthersNorStayForever) {
    scoreserver::HTTPOptions limits;
    limits.threads = 2;
    limits.head_seconds = 1;
    limits.idle_seconds = 120;  // only the head deadline may cut them
    Start(limits);
    // Ten times the threads, from five addresses, each a byte at a time.
    const int kSlow = 20;
    std::vector<int> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(Connect(port, ("127.0.0." + std::to_string(2 + i % 5)).c_str()));
        SendText(slow.back(), "GET /isuptodate.php?ver=1 HTTP/1.1\r\n");
    }
    std::atomic<bool> done{false};
    std::vector<bool> cut(slow.size(), false);
    std::thread trickle([&] {
        // Until every slow connection is cut, or 60 s at most.
        for (int round = 0; round < 600 && !done; ++round) {
            bool all = true;
            for (size_t i = 0; i < slow.size(); ++i) {
                if (cut[i]) continue;
                char c;
                if (!SendText(slow[i], "X") || recv(slow[i], &c, 1, MSG_DONTWAIT) == 0) cut[i] = true;
                all = all && cut[i];
            }
            if (all) break;
            KW::SleepMiliSec(100);
        }
    });
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(NormalRequest()) << i;
    trickle.join();
    done = true;
    for (size_t i = 0; i < slow.size(); ++i) {
        EXPECT_TRUE(cut[i]) << "slow connection " << i << " was never cut";
        close(slow[i]);
    }
}

TEST_F(HostileClients, HeaderFloodIsRefusedWithinTheCap) {
    scoreserver::HTTPOptions limits;
    Start(limits);
    int fd = Connect(port, "127.0.0.2");
    SendText(fd, "GET /isuptodate.php?ver=1 HTTP/1.1\r\nHost: x\r\n");
    const std::string line = "X-Flood: " + std::string(1000, 'a') + "\r\n";
    // The server must stop reading and answer long before 64 MB went out;
    // the socket buffers on both sides hold a few MB at most.
    const size_t kLimit = 64u << 20;
    size_t sent = 0;
    std::string got;
    bool closed = false;
    while (sent < kLimit && !closed) {
        pollfd p = {fd, POLLIN | POLLOUT, 0};
        if (poll(&p, 1, 30000) <= 0) break;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
            if (n > 0) got.append(buf, size_t(n));
            else if (n == 0 || errno != EAGAIN) closed = true;
        } else if (p.revents & POLLOUT) {
            ssize_t n = send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN) break;  // refused: the answer may still be waiting
            if (n > 0) sent += size_t(n);
        }
    }
    if (!closed) ReadToEnd(fd, got, 30);
    close(fd);
    EXPECT_LT(sent, kLimit);
    EXPECT_TRUE(got.compare(0, 12, "HTTP/1.1 431") == 0 || got.compare(0, 12, "HTTP/1.1 400") == 0) << got;
    EXPECT_TRUE(NormalRequest());
}

TEST_F(HostileClients, OneAddressGetsOnlyItsShareOfConnections) {
    scoreserver::HTTPOptions limits;
    limits.max_per_address = 4;
    limits.head_seconds = 120;
    limits.idle_seconds = 120;
    Start(limits);
    const std::string request = "GET /isuptodate.php?ver=1 HTTP/1.1\r\nHost: x\r\n\r\n";
    // Four kept-alive connections, each answered once, so the server has
    // surely counted them.
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(Connect(port, "127.0.0.3"));
        ASSERT_TRUE(SendText(held.back(), request));
        std::string got;
        char buf[512];
        for (int tries = 0; tries < 600 && got.find("\r\n\r\nY") == std::string::npos; ++tries) {
            pollfd p = {held.back(), POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                ssize_t n = recv(held.back(), buf, sizeof(buf), 0);
                if (n <= 0) break;
                got.append(buf, size_t(n));
            }
        }
        ASSERT_NE(got.find("\r\n\r\nY"), std::string::npos) << got;
    }
    // A fifth from the same address is closed unanswered; others are served.
    int fifth = Connect(port, "127.0.0.3");
    SendText(fifth, request);
    std::string got;
    EXPECT_TRUE(ReadToEnd(fifth, got, 30));
    EXPECT_EQ(got, "");
    close(fifth);
    EXPECT_TRUE(NormalRequest());
    for (int fd : held) close(fd);
}

}  // namespace
