// SPDX-License-Identifier: GPL-3.0-or-later
// The blocking client against scripted servers on loopback: what it sends,
// what it accepts, and how long a bad server can hold it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/time.h>

#include "TestServer.h"
#include "online/HTTP.h"
#include "platform/System.h"

using namespace KW;

namespace {

// A complete reply whose Content-Length of 5 matches its five body bytes and which announces a
// close, so it ends cleanly however the client decides to stop reading.
const std::string kOkHello = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";

// The request bytes are compared whole: the path and query go out exactly as given, and Host and
// Connection are the only headers.
TEST(HTTPClient, SendsAMinimalGetAndReadsTheBody) {
    TestServer server(TestServer::Canned(kOkHello));
    WebAccess w(false);
    // "%41" must arrive unchanged, so the client neither decodes nor re-encodes the URL.
    ASSERT_TRUE(w.Open(server.URL("/a/b.php?x=1&y=%41").c_str()));
    EXPECT_EQ(w.Read(), 1);
    EXPECT_STREQ(w.Body().c_str(), "hello");
    EXPECT_EQ(server.LastRequest(), "GET /a/b.php?x=1&y=%41 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                        std::to_string(server.port) + "\r\nConnection: close\r\n\r\n");
    // No path: "/" is sent.
    ASSERT_TRUE(w.Open(("http://127.0.0.1:" + std::to_string(server.port)).c_str()));
    // Sixteen bytes are exactly the request line "GET / HTTP/1.1\r\n".
    EXPECT_EQ(server.LastRequest().compare(0, 16, "GET / HTTP/1.1\r\n"), 0);
    ASSERT_TRUE(w.Open(("127.0.0.1:" + std::to_string(server.port) + "?q").c_str()));
    // Seventeen bytes cover the request line up to its carriage return.
    EXPECT_EQ(server.LastRequest().compare(0, 17, "GET /?q HTTP/1.1\r"), 0);
}

// The server sends three body bytes plus extra bytes and then keeps the socket open. The client
// must stop at Content-Length instead of waiting for a close, which the one-second bound checks,
// and the extra bytes must stay out of the body.
TEST(HTTPClient, StopsAtContentLengthWhenTheServerKeepsTheConnection) {
    TestServer server([](TestServer& s, int fd) {
        s.ReadRequest(fd);
        TestServer::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcEXTRA");
        s.HoldOpen(fd);
    });
    WebAccess w(false);
    double start = GetTimeSinceBoot();
    ASSERT_TRUE(w.Open(server.URL().c_str()));
    EXPECT_LT(GetTimeSinceBoot() - start, 1.0);
    EXPECT_STREQ(w.Body().c_str(), "abc");
}

// The server accepts but never reads or writes, so only request_timeout_ms can end Open. It must
// not fail early (0.39 s leaves 10 ms for clock granularity) nor much late.
TEST(HTTPClient, SilentServerCostsExactlyTheTimeout) {
    TestServer server([](TestServer& s, int fd) { s.HoldOpen(fd); });
    WebAccess w(false);
    w.request_timeout_ms = 400;
    double start = GetTimeSinceBoot();
    EXPECT_FALSE(w.Open(server.URL().c_str()));
    double elapsed = GetTimeSinceBoot() - start;
    EXPECT_GE(elapsed, 0.39);
    EXPECT_LT(elapsed, 0.9);
    EXPECT_TRUE(w.Body().Empty());
}

TEST(HTTPClient, SlowDripIsBoundedByTheWholeRequestTime) {
    // One byte every 50 ms never trips a per-read time-out; the request
    // deadline still ends it.
    TestServer server([](TestServer& s, int fd) {
        s.ReadRequest(fd);
        // The head has no Content-Length, so the body would run until the server closes; only the
        // whole-request deadline can end it.
        TestServer::SendAll(fd, "HTTP/1.1 200 OK\r\n\r\n");
        while (!s.Stopping() && TestServer::SendAll(fd, "x")) SleepMiliSec(50);
    });
    WebAccess w(false);
    w.request_timeout_ms = 500;
    double start = GetTimeSinceBoot();
    EXPECT_FALSE(w.Open(server.URL().c_str()));
    // With a 500 ms deadline, the one-second bound leaves room for a busy machine.
    EXPECT_LT(GetTimeSinceBoot() - start, 1.0);
}

TEST(HTTPClient, EndlessBodyStopsAtTheCap) {
    TestServer server([](TestServer& s, int fd) {
        s.ReadRequest(fd);
        TestServer::SendAll(fd, "HTTP/1.1 200 OK\r\n\r\n");
        std::string block(65536, 'x');
        // The server sends 64 KiB blocks without end; the loop stops only when the client drops
        // the connection or the server is stopping.
        while (!s.Stopping() && TestServer::SendAll(fd, block)) {
        }
    });
    WebAccess w(false);
    double start = GetTimeSinceBoot();
    EXPECT_FALSE(w.Open(server.URL().c_str()));
    EXPECT_LT(GetTimeSinceBoot() - start, 3.0);  // the cap, not the time-out, ended it
    // Whatever was read before the client gave up stays within kHTTPMaxResponseSize.
    EXPECT_LE(w.response.Length(), int(kHTTPMaxResponseSize));
    // An announced length beyond the cap is refused before reading it.
    TestServer big(TestServer::Canned("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\nxx"));
    // Only two body bytes follow, so this refusal can come only from the announced length itself.
    EXPECT_FALSE(w.Open(big.URL().c_str()));
}

// Error statuses, a reply that is not HTTP, an empty body, a body shorter than its Content-Length,
// and a server that closes without a byte all make Open fail, Read return 0 and the body stay
// empty.
TEST(HTTPClient, FailuresLeaveNoBody) {
    struct Case {
        const char* what;
        // The response is a std::string built with an explicit length, so the garbage case keeps
        // its NUL bytes instead of ending at the first one.
        std::string response;
    } cases[] = {
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
        {"500", "HTTP/1.1 500 Oops\r\n\r\nerror"},
        {"garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\xff garbage\r\n\r\n", 20)},
        {"headers only", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
        {"truncated", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh server and client, so no state carries over between cases.
        TestServer server(TestServer::Canned(c.response));
        WebAccess w(false);
        EXPECT_FALSE(w.Open(server.URL().c_str())) << c.what;
        EXPECT_EQ(w.Read(), 0) << c.what;
        EXPECT_TRUE(w.Body().Empty()) << c.what;
    }
}

TEST(HTTPClient, ChunkedReplyKeepsTheDescribedHeuristic) {
    TestServer server(TestServer::Canned(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\n<leaderboard></leaderboard>\r\n0\r\n\r\n"));
    WebAccess w(false);
    ASSERT_TRUE(w.Open(server.URL().c_str()));
    // The chunk-size line is dropped, but everything after it, including the closing zero chunk
    // and the blank line, stays in the body. The test pins that behaviour.
    EXPECT_STREQ(w.Body().c_str(), "<leaderboard></leaderboard>\r\n0\r\n\r\n");
}

TEST(HTTPClient, RefusedConnectionFailsAtOnce) {
    int port;
    {
        // The server is built without a handler, only to obtain a port; its scope ends before the
        // connect.
        TestServer gone(nullptr);
        port = gone.port;
    }  // the port is free again: connecting is refused
    WebAccess w(false);
    double start = GetTimeSinceBoot();
    EXPECT_FALSE(w.Open(("http://127.0.0.1:" + std::to_string(port) + "/").c_str()));
    EXPECT_LT(GetTimeSinceBoot() - start, 0.5);
}

TEST(HTTPClient, ConnectTimeOutWhenNobodyAnswers) {
    // A listener that never accepts, with its queue filled, leaves the
    // handshake unanswered.
    TestServer full(nullptr, 0);
    // Each filler has a 100 ms connect time-out, so one that is not queued cannot hold the test
    // up.
    std::vector<Socket*> fillers;
    for (int i = 0; i < 4; ++i) {
        Socket* s = new Socket;
        s->connect_timeout_ms = 100;
        s->Connect("127.0.0.1", (unsigned short)full.port);
        fillers.push_back(s);
    }
    Socket s;
    s.connect_timeout_ms = 300;
    double start = GetTimeSinceBoot();
    bool connected = s.Connect("127.0.0.1", (unsigned short)full.port);
    double elapsed = GetTimeSinceBoot() - start;
    // The fillers are deleted only after the measured Connect, so the queue stays full while it
    // runs.
    for (Socket* f : fillers) delete f;
    EXPECT_FALSE(connected);
    // Bounds of 0.29 s and 0.8 s around the 300 ms connect time-out.
    EXPECT_GE(elapsed, 0.29);
    EXPECT_LT(elapsed, 0.8);
}

TEST(HTTPClient, PeerResetDoesNotRaiseSigpipe) {
    TestServer server([](TestServer&, int fd) {
        char byte;
        recv(fd, &byte, 1, 0);  // the connection is up on both sides
        linger l = {1, 0};      // close with a reset
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    });
    Socket s;
    ASSERT_TRUE(s.Connect("127.0.0.1", (unsigned short)server.port));
    ASSERT_TRUE(s.Send("x"));
    EXPECT_LT(s.Recv(), 1);  // the reset has arrived
    // Sending on the reset connection fails with EPIPE, which without
    // MSG_NOSIGNAL raises SIGPIPE and ends the process.
    std::string block(65536, 'x');
    int failures = 0;
    for (int i = 0; i < 4; ++i) failures += s.Send(block.c_str()) ? 0 : 1;
    // Each of the four 64 KiB sends must report failure; reaching this check at all shows that no
    // SIGPIPE ended the process.
    EXPECT_EQ(failures, 4);
}

// An empty handler, so SIGALRM interrupts blocking calls instead of taking its default action of
// ending the process.
void IgnoreAlarm(int) {}

TEST(HTTPClient, SignalsDuringTheRequestAreRetried) {
    TestServer server([](TestServer& s, int fd) {
        s.ReadRequest(fd);
        // During the 150 ms delay the 5 ms timer fires about 30 times while the client is waiting
        // in poll or recv.
        SleepMiliSec(150);
        TestServer::SendAll(fd, kOkHello);
    });
    // The previous disposition is kept in old so it can be put back afterwards.
    struct sigaction action = {}, old = {};
    action.sa_handler = IgnoreAlarm;  // no SA_RESTART: poll and recv see EINTR
    sigaction(SIGALRM, &action, &old);
    // it_value sets the first expiry at 5 ms and it_interval repeats it every 5 ms after that.
    itimerval every5ms = {{0, 5000}, {0, 5000}}, off = {};
    setitimer(ITIMER_REAL, &every5ms, nullptr);
    WebAccess w(false);
    bool ok = w.Open(server.URL().c_str());
    // The timer is stopped and the old handler restored before any ASSERT, because a failed ASSERT
    // returns from the test and would leave the alarms running.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    ASSERT_TRUE(ok);
    EXPECT_STREQ(w.Body().c_str(), "hello");
}

}  // namespace
