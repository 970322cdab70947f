// SPDX-License-Identifier: GPL-3.0-or-later
// Polled downloads and the keep-alive client under them, against scripted
// servers on loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestServer.h"
#include "online/Download.h"
#include "online/HttpConnection.h"
#include "platform/System.h"

using namespace KW;

namespace {

// Polls until the download ends; returns its final state and the bytes.
int Finish(Download*& d, std::string& bytes, float* percentSeen = nullptr, unsigned idleMs = 0) {
    // The idle timeout is set only when asked for; 0 keeps the download's own value.
    if (d && idleMs) d->idle_timeout_ms = idleMs;
    unsigned char* data = nullptr;
    unsigned size = 0;
    int state = 0;
    // At most 20000 polls about 1 ms apart. State 0 means still running, 1 finished and -1 failed.
    for (int i = 0; i < 20000 && state == 0; ++i) {
        if (percentSeen && d) {
            float p = GetDownloadPercent(d);
            if (p > *percentSeen) *percentSeen = p;
        }
        state = GetDownloadState(d, data, size, nullptr);
        if (state == 0) SleepMiliSec(1);
    }
    // data may be null, for instance on failure, so an empty literal is used instead.
    bytes.assign(reinterpret_cast<const char*>(data ? data : (const unsigned char*)""), size);
    unsigned char* none = nullptr;
    // The Download pointer is passed by reference. After the end, a further call must leave data
    // null, and callers expect d to be null.
    GetDownloadState(d, data, size, nullptr);  // frees data
    EXPECT_EQ(data, none);
    return state;
}

TEST(Download, ContentLengthBody) {
    std::string body(100000, 'a');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
    TestServer server(TestServer::Canned("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + body));
    Download* d = StartDownload(server.URL("/f?x=1").c_str(), false);
    ASSERT_NE(d, nullptr);
    std::string bytes;
    float percent = 0.0f;
    // The highest percentage seen while polling must lie above 0 and at most 100.
    EXPECT_EQ(Finish(d, bytes, &percent), 1);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(bytes, body);
    EXPECT_GT(percent, 0.0f);
    EXPECT_LE(percent, 100.0f);
    std::string request = server.LastRequest();
    // The request line carries the path and query as given, with HTTP/1.1, and the Host header
    // follows directly. Identity encoding asks for an uncompressed body.
    EXPECT_EQ(request.compare(0, 23, "GET /f?x=1 HTTP/1.1\r\nHo"), 0) << request;
    EXPECT_NE(request.find("Accept-Encoding: identity\r\n"), std::string::npos);
}

TEST(Download, ChunkedAndToCloseBodies) {
    struct Case {
        const char* what;
        std::string response;
        std::string body;
    } cases[] = {
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5;ext=1\r\nhello\r\n1A\r\n"
                    "abcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: t\r\n\r\n",
         "helloabcdefghijklmnopqrstuvwxyz"},
        {"to close", "HTTP/1.0 200 OK\r\n\r\nuntil the end", "until the end"},
        {"continue first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok"},
        {"empty", "HTTP/1.1 204 No Content\r\n\r\n", ""},
    };
    // Chunk sizes are hex, so "1A" is 26. Extensions after ';' and trailers after the 0 chunk are
    // dropped, and Transfer-Encoding is matched without regard to case. HTTP/1.0 without a length
    // is read until close, a 100 Continue is skipped, and 204 finishes with an empty body.
    for (const Case& c : cases) {
        TestServer server(TestServer::Canned(c.response));
        Download* d = StartDownload(server.URL().c_str());
        std::string bytes;
        EXPECT_EQ(Finish(d, bytes), 1) << c.what;
        EXPECT_EQ(bytes, c.body) << c.what;
    }
}

TEST(Download, FailuresEndInStateMinusOne) {
    struct Case {
        const char* what;
        std::string response;
    } cases[] = {
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"},
        {"301", "HTTP/1.1 301 Moved\r\nLocation: http://x/\r\nContent-Length: 0\r\n\r\n"},
        {"truncated length", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort"},
        {"truncated chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc"},
        {"unknown protocol", "SPDY/3 200 OK\r\n\r\nbody"},
        {"bad status line", "HTTP/1.1\r\n\r\n"},
        {"garbage", std::string("\x00\x01\x02\xff\xfe\n\n", 7)},
        {"too large", "HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\nabc"},
        {"endless line", "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'y')},
        {"closed at once", ""},
    };
    // Non-200 statuses such as 404 and 301, short bodies, malformed sizes, an unknown protocol, a
    // bad status line, a 5000000-byte length, a header line without end and an empty reply all end
    // in -1, reset d to null and hand out no bytes.
    for (const Case& c : cases) {
        TestServer server(TestServer::Canned(c.response));
        Download* d = StartDownload(server.URL().c_str());
        std::string bytes;
        EXPECT_EQ(Finish(d, bytes), -1) << c.what;
        EXPECT_EQ(d, nullptr) << c.what;
        EXPECT_TRUE(bytes.empty()) << c.what;
    }
}

TEST(Download, EndlessChunkedBodyHitsTheCap) {
    // The server sends 64 KiB chunks (hex 10000) until it is stopped.
    TestServer server([](TestServer& s, int fd) {
        s.ReadRequest(fd);
        TestServer::SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        std::string chunk = "10000\r\n" + std::string(65536, 'z') + "\r\n";
        while (!s.Stopping() && TestServer::SendAll(fd, chunk)) {
        }
    });
    Download* d = StartDownload(server.URL().c_str());
    ASSERT_NE(d, nullptr);
    // With max_size 300000, the download fails after a few chunks instead of growing without end.
    d->max_size = 300000;
    std::string bytes;
    EXPECT_EQ(Finish(d, bytes), -1);
}

TEST(Download, SilentServerTimesOut) {
    // The server never answers. With a 300 ms idle timeout, the download must fail after at least
    // 0.29 s and before 2 s.
    TestServer server([](TestServer& s, int fd) { s.HoldOpen(fd); });
    Download* d = StartDownload(server.URL().c_str());
    double start = GetTimeSinceBoot();
    std::string bytes;
    EXPECT_EQ(Finish(d, bytes, nullptr, 300), -1);
    double elapsed = GetTimeSinceBoot() - start;
    EXPECT_GE(elapsed, 0.29);
    EXPECT_LT(elapsed, 2.0);
}

TEST(Download, UnreachableOrRefusedURLs) {
    int port;
    {
        // A server opened and closed at once leaves a port with no listener, so connecting there
        // is refused.
        TestServer gone(nullptr);
        port = gone.port;
    }
    // A refused port, https, a URL with a space and an empty URL each still give a Download
    // object, already in state -1 at start.
    for (std::string url : {"http://127.0.0.1:" + std::to_string(port) + "/", std::string("https://127.0.0.1/"),
                            std::string("http://127.0.0.1/a b"), std::string("")}) {
        Download* d = StartDownload(url.c_str());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->state, -1) << url;
        std::string bytes;
        EXPECT_EQ(Finish(d, bytes), -1) << url;
    }
    Download* none = nullptr;
    unsigned char* data = nullptr;
    unsigned size = 7;
    // A null Download gives -1, size 0 and 0 percent.
    EXPECT_EQ(GetDownloadState(none, data, size), -1);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(GetDownloadPercent(none), 0.0f);
}

TEST(Download, PercentAndCancel) {
    TestServer server([](TestServer& s, int fd) {
        s.ReadRequest(fd);
        // Five of the ten announced bytes are sent, and the connection is then held open, so the
        // download stays in state 0.
        TestServer::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
        s.HoldOpen(fd);
    });
    Download* d = StartDownload(server.URL().c_str());
    TString text;
    for (int i = 0; i < 2000 && d && d->received < 5; ++i) {
        // The TString form of GetDownloadState also returns 0 while running and leaves the text
        // empty.
        EXPECT_EQ(GetDownloadState(d, text), 0);
        SleepMiliSec(1);
    }
    ASSERT_NE(d, nullptr);
    unsigned expected = 0;
    unsigned char* data = nullptr;
    unsigned size = 0;
    // expected reports the announced Content-Length; 5 of 10 bytes gives 50 percent.
    EXPECT_EQ(GetDownloadState(d, data, size, &expected), 0);
    EXPECT_EQ(expected, 10u);
    EXPECT_FLOAT_EQ(GetDownloadPercent(d), 50.0f);
    EXPECT_TRUE(text.Empty());
    // With an unknown size of 0, the percentage is 0 rather than a division by zero.
    d->expected = 0;
    EXPECT_EQ(GetDownloadPercent(d), 0.0f);  // unknown size
    // Cancelling ends a running download and nulls the caller's pointer.
    CancelDownload(d);
    EXPECT_EQ(d, nullptr);
}

// Two requests on one kept-alive connection, answered in one stream: each
// response takes its own bytes.
struct Collected {
    // One body per response, started in the header callback.
    std::vector<std::string> bodies;
    std::vector<int> statuses;
    // Counts the end-of-response callbacks.
    int completed = 0;
};

TEST(HttpConnection, KeepAliveResponsesInOrder) {
    // The server reads until it has two complete request heads and then answers both in one send.
    TestServer server([](TestServer& s, int fd) {
        std::string requests;
        char buf[1024];
        while (!s.Stopping()) {
            size_t first = requests.find("\r\n\r\n");
            if (first != std::string::npos && requests.find("\r\n\r\n", first + 4) != std::string::npos) break;
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) return;
            requests.append(buf, size_t(n));
        }
        TestServer::SendAll(fd,
                            "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none"
                            "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\nX-Long: a\r\n b\r\n\r\n"
                            "3\r\ntwo\r\n0\r\n\r\n");
        s.HoldOpen(fd);
    });
    Collected got;
    KW::HttpConnection c("127.0.0.1", server.port);
    // The callbacks handle headers, body data and completion, with got as the user pointer. The
    // header callback records the status, starts a body and seeds it with X-Long plus ':', asking
    // in two letter cases to show that header lookup ignores case.
    c.setcallbacks(
        [](const KW::HttpResponse* r, void* u) {
            Collected* g = static_cast<Collected*>(u);
            g->statuses.push_back(r->getstatus());
            g->bodies.emplace_back();
            if (r->getheader("x-long")) g->bodies.back() = std::string(r->getheader("X-LONG")) + ":";
        },
        [](const KW::HttpResponse*, void* u, const unsigned char* data, int n) {
            static_cast<Collected*>(u)->bodies.back().append(reinterpret_cast<const char*>(data), size_t(n));
        },
        [](const KW::HttpResponse*, void* u) { ++static_cast<Collected*>(u)->completed; }, &got);
    c.request("GET", "/1");
    const char* headers[] = {"X-Test", "yes", nullptr};
    // The second request is issued while the first is still outstanding on the same connection.
    c.request("GET", "/2", headers);
    // request() has already finished the head, so a further endheaders throws.
    EXPECT_THROW(c.endheaders(), KW::HttpError);
    // pump drives sending and receiving. The loop runs until nothing is outstanding or about 2 s
    // have passed.
    for (int i = 0; i < 2000 && c.outstanding(); ++i) {
        c.pump();
        SleepMiliSec(1);
    }
    EXPECT_FALSE(c.outstanding());
    ASSERT_EQ(got.completed, 2);
    EXPECT_EQ(got.statuses, (std::vector<int>{200, 404}));
    EXPECT_EQ(got.bodies, (std::vector<std::string>{"one", "a b:two"}));
}

TEST(HttpConnection, ErrorsAreWobblies) {
    KW::HttpConnection bad("name.does.not.resolve.invalid", 80);
    try {
        // putrequest alone does not connect, since the name never resolves. A second putrequest
        // throws "Request already issued".
        bad.putrequest("GET", "/");
        bad.putrequest("GET", "/");
        FAIL() << "no exception";
    } catch (const KW::HttpError& w) {
        EXPECT_STREQ(w.what(), "Request already issued");
    }
    int port;
    {
        TestServer gone(nullptr);
        port = gone.port;
    }
    KW::HttpConnection refused("127.0.0.1", port);
    try {
        // Connecting to a port with no listener throws a message that starts with "connect():".
        refused.connect();
        FAIL() << "no exception";
    } catch (const KW::HttpError& w) {
        EXPECT_EQ(std::string(w.what()).compare(0, 10, "connect():"), 0) << w.what();
    }
    KW::HttpConnection noPort("127.0.0.1", 0);
    // Port 0 also throws on connect.
    EXPECT_THROW(noPort.connect(), KW::HttpError);
    KW::HttpConnection idle("127.0.0.1", port);
    // putheader or endheaders without a putrequest throw.
    EXPECT_THROW(idle.putheader("X", "y"), KW::HttpError);
    EXPECT_THROW(idle.endheaders(), KW::HttpError);
}

}  // namespace
