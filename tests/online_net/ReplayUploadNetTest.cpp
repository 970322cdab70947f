// SPDX-License-Identifier: GPL-3.0-or-later
// Sending games to a score server, client side, against scripted servers on
// loopback: the request that waits for its whole answer, the submission
// with its retries, the upload on a thread of its own, and the leaderboards
// that send a finished game as its replay instead of a plain score.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "TestServer.h"
#include "data/Settings.h"
#include "online/HttpRequest.h"
#include "online/Leaderboards.h"
#include "online/ReplaySubmission.h"
#include "online/ReplayUpload.h"
#include "online/ScoreService.h"
#include "online/URL.h"
#include "platform/System.h"

using namespace KW;

namespace {

// A replay's bytes as far as the client cares: any bytes, NULs included.
const std::string kReplay("PWREPLAY\0\x02\0\0\0\x05" "1.2.3\xff\x00 body", 26);

// One request as the server read it: the head, and the body its
// Content-Length announced.
struct Received {
    // The request line and headers, cut after the blank line that ends them, so the "\r\n\r\n" is
    // kept and header searches can match a trailing "\r\n".
    std::string head;
    // The bytes after that blank line, topped up by further reads until Content-Length is reached;
    // it stays shorter if the peer closes first or the server is stopping.
    std::string body;
};

// A server answering the requests it gets with `answers` in turn (the last
// one again when they run out), keeping what it received.
class ScriptedServer {
public:
    // The answers member is declared before server, so it is filled before the TestServer that
    // calls Serve is constructed.
    explicit ScriptedServer(std::vector<std::string> answers)
        : answers(std::move(answers)), server([this](TestServer& s, int fd) { Serve(s, fd); }) {}

    std::string URL(const char* path = "/tallyhall.php") const { return server.URL(path); }
    // Returns a copy taken under the lock, so the caller can read it while Serve keeps appending.
    std::vector<Received> Requests() {
        std::lock_guard<std::mutex> hold(lock);
        return received;
    }

private:
    // A request with no blank line in what ReadRequest returned is neither recorded nor answered.
    void Serve(TestServer& s, int fd) {
        Received r;
        std::string text = s.ReadRequest(fd);
        size_t end = text.find("\r\n\r\n");
        if (end == std::string::npos) return;
        r.head = text.substr(0, end + 4);
        r.body = text.substr(end + 4);
        size_t length = 0;
        // "Content-Length: " is 16 characters, so atol starts at the digits; without the header
        // the length stays 0 and only the bytes already read count as body.
        if (size_t at = r.head.find("Content-Length: "); at != std::string::npos)
            length = size_t(atol(r.head.c_str() + at + 16));
        char buf[4096];
        // Stopping is checked between reads, so a short body does not keep the loop going while
        // the TestServer shuts down.
        while (r.body.size() < length && !s.Stopping()) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            r.body.append(buf, size_t(n));
        }
        std::string answer;
        {
            std::lock_guard<std::mutex> hold(lock);
            // The answer is picked by how many requests came before; with {kBusy, kVerified} the
            // first gets kBusy and the second and every later one gets kVerified. An empty answers
            // vector is not allowed here.
            answer = answers[received.size() < answers.size() ? received.size() : answers.size() - 1];
            // The answer is chosen and the request recorded under one lock, so two requests
            // arriving together never get the same position in the script.
            received.push_back(r);
        }
        // "hold" is a marker, not a reply: the connection is kept open with nothing sent; an empty
        // answer sends no bytes at all.
        if (answer != "hold") TestServer::SendAll(fd, answer);
        else s.HoldOpen(fd);
    }

    std::mutex lock;
    std::vector<Received> received;
    std::vector<std::string> answers;
    // Declared last, so it is destroyed first, before the lock, the received list and the answers
    // its handler uses.
    TestServer server;
};

// The Content-Length always matches the body, and the connection is always closed. The extra
// argument must be whole header lines, each ending in "\r\n".
std::string Reply(int status, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extra + "Connection: close\r\n\r\n" + body;
}

// The tests check the fields the client parses from this body: score 321, rank 2 and id 7.
const std::string kVerified = Reply(
    200, "<leaderboard><onlinesync value=\"1\"/><replay status=\"verified\" leaderboard=\"PipwhirlNormal\" "
         "score=\"321\" rank=\"2\" id=\"7\"/></leaderboard>");
// A 503 that asks the client to come back after one second.
const std::string kBusy = Reply(503, "busy\n", "Retry-After: 1\r\n");

// The command text a request's package holds.
std::string CommandOf(const Received& r) {
    // The package runs from just past "?package=" (9 characters) to the space that ends the
    // request target; an empty string means no package was found or it did not unpack.
    size_t at = r.head.find("?package=");
    if (at == std::string::npos) return "";
    std::string package = r.head.substr(at + 9, r.head.find(' ', at) - at - 9);
    TString text;
    if (!UnpackTallyhallPackage(package.c_str(), unsigned(package.size()), text)) return "";
    return text.c_str();
}

// The 1500 ms request time-out is what the silent-server case expects to see quoted as "no answer
// within 1.5 s".
HttpLimits Short() {
    HttpLimits limits;
    limits.connect_timeout_ms = 2000;
    limits.request_timeout_ms = 1500;
    return limits;
}

// A port nobody listens on.
std::string ClosedPortURL() {
    // A TestServer with no handler is built only for its port and is destroyed at the end of the
    // block, so that port has just stopped listening.
    int port;
    {
        TestServer gone(nullptr);
        port = gone.port;
    }
    return "http://127.0.0.1:" + std::to_string(port) + "/tallyhall.php";
}

TEST(RunHttpRequest, BytesGoAndComeBackWhole) {
    // The body holds a NUL and a "\r\n\r\n", so a client that stops at a NUL or splits at the
    // first blank line loses bytes; the chunked answer sends it as chunks of 3 and 5 bytes.
    const std::string binary("a\0b\r\n\r\nc", 8);
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n" + binary.substr(0, 3) +
                                "\r\n5\r\n" + binary.substr(3) + "\r\n0\r\n\r\n";
    struct Case {
        const char* what;
        std::string answer;
        int status;
        std::string body;
    } cases[] = {
        {"sized", Reply(200, binary), 200, binary},
        {"chunked", chunked, 200, binary},
        {"to the close", "HTTP/1.0 200 OK\r\n\r\n" + binary, 200, binary},
        {"another status", Reply(404, "no such replay\n"), 404, "no such replay\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server({c.answer});
        HttpAnswer answer;
        std::string error;
        ASSERT_TRUE(RunHttpRequest("POST", server.URL("/t?a=1").c_str(), "application/octet-stream", kReplay, answer,
                                   error))
            << error;
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_TRUE(answer.sent);
        ASSERT_EQ(server.Requests().size(), 1u);
        const Received r = server.Requests()[0];
        // 22 is the length of "POST /t?a=1 HTTP/1.1\r\n".
        EXPECT_EQ(r.head.compare(0, 22, "POST /t?a=1 HTTP/1.1\r\n"), 0) << r.head;
        EXPECT_NE(r.head.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
        // 26 is kReplay's length, given explicitly when it is built so that its embedded NULs
        // count.
        EXPECT_NE(r.head.find("Content-Length: 26\r\n"), std::string::npos);
        EXPECT_EQ(r.body, kReplay);
    }
}

TEST(RunHttpRequest, FailsWithOneLineWhenNoWholeAnswerComes) {
    struct Case {
        const char* what;
        std::string answer;  // "hold": nothing, the connection kept open
        bool sent;
        const char* said;
    } cases[] = {
        {"silent server", "hold", true, "no answer within 1.5 s"},
        {"closed without an answer", "", true, "127.0.0.1"},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, "127.0.0.1"},
        {"past the cap", Reply(200, std::string(2000, 'x')), true, "larger than 1000 bytes"},
        {"announced past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", true, "larger than 1000 bytes"},
        {"endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true, "larger than 1000 bytes"},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", true,
         "127.0.0.1"},
        {"cut inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", true, "127.0.0.1"},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc", true, "127.0.0.1"},
        {"unknown protocol", "SPDY/3 200 OK\r\n\r\nbody", true, "127.0.0.1"},
        {"no status code", "HTTP/1.1\r\n\r\n", true, "127.0.0.1"},
        {"binary garbage", std::string("\x00\x01\x02\xff\xfe\n\n", 7), true, "127.0.0.1"},
        {"endless header line", "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'y'), true, "127.0.0.1"},
    };
    // cases[5] is "endless chunks": each chunk-size line "400" is hex, so each chunk is 1024
    // bytes, and already the first passes the 1000-byte cap.
    for (int i = 0; i < 4; ++i) cases[5].answer += "400\r\n" + std::string(0x400, 'y') + "\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server({c.answer});
        HttpLimits limits = Short();
        // With this cap, the 2000-byte body and the announced 5000 bytes are both too large.
        limits.max_response_size = 1000;
        HttpAnswer answer;
        std::string error;
        EXPECT_FALSE(RunHttpRequest("GET", server.URL().c_str(), nullptr, "", answer, error, limits));
        // Every scripted server accepted the connection and read the request, so sent is true even
        // though the call fails.
        EXPECT_EQ(answer.sent, c.sent);
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        // The error has to fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    HttpAnswer answer;
    std::string error;
    // The only case where the connection itself is refused, so nothing was sent.
    EXPECT_FALSE(RunHttpRequest("GET", ClosedPortURL().c_str(), nullptr, "", answer, error, Short()));
    EXPECT_FALSE(answer.sent) << "a refused connection sent nothing";
    EXPECT_NE(error.find("connect()"), std::string::npos) << error;
    // Anything other than a plain http URL, an empty one included, fails before anything is sent.
    for (const char* url : {"https://127.0.0.1/x", "file:///etc/passwd", "ftp://h/x", ""}) {
        EXPECT_FALSE(RunHttpRequest("GET", url, nullptr, "", answer, error, Short())) << url;
        EXPECT_FALSE(answer.sent);
    }
}

TEST(SubmitReplay, SendsTheGameAsTheGameDoesAndReadsTheVerdict) {
    ScriptedServer server({kVerified});
    ReplayVerdict v = SubmitReplay(server.URL().c_str(), "ann@example.org", kReplay);
    EXPECT_EQ(v.outcome, ReplayVerdict::Outcome_Verified) << v.reason;
    EXPECT_EQ(v.score, 321u);
    EXPECT_EQ(v.rank, 2u);
    EXPECT_EQ(v.id, 7u);
    ASSERT_EQ(server.Requests().size(), 1u);
    const Received r = server.Requests()[0];
    // 28 is the length of "POST /tallyhall.php?package=".
    EXPECT_EQ(r.head.compare(0, 28, "POST /tallyhall.php?package="), 0) << r.head;
    std::string command = CommandOf(r);
    EXPECT_EQ(command.compare(0, 40, "cmd=replay&mail=ann@example.org&os=Linux"), 0) << command;
    EXPECT_NE(command.find("&salt="), std::string::npos);
    EXPECT_EQ(r.body, kReplay);
}

TEST(SubmitReplay, AsksABusyServerAgainButNeverResendsAnUnansweredGame) {
    SubmitPolicy quick;
    // With no wait between attempts and the Short limits, the held-open case ends after about 1.5
    // s.
    quick.reconnect_wait_s = 0;
    quick.limits = Short();
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        size_t requests;
        ReplayVerdict::Outcome outcome;
        bool busy;
    } cases[] = {
        {"busy, then verified", {kBusy, kVerified}, 2, ReplayVerdict::Outcome_Verified, false},
        {"busy to the end", {kBusy}, 3, ReplayVerdict::Outcome_Failed, true},
        // Longer than the client waits: said at once.
        {"busy for an hour", {Reply(503, "", "Retry-After: 3600\r\n")}, 1, ReplayVerdict::Outcome_Failed, true},
        // The server may have stored it: sent again it would be a duplicate.
        {"no answer", {"hold"}, 1, ReplayVerdict::Outcome_Failed, false},
        {"closed", {""}, 1, ReplayVerdict::Outcome_Failed, false},
        {"refused", {Reply(422, "<leaderboard><replay status=\"refused\" reason=\"mismatch\"/></leaderboard>")}, 1,
         ReplayVerdict::Outcome_Refused, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.answers);
        ReplayVerdict v = SubmitReplay(server.URL().c_str(), "ann@example.org", kReplay, quick);
        EXPECT_EQ(v.outcome, c.outcome) << v.reason;
        EXPECT_EQ(v.busy, c.busy);
        // An always-busy server expects 3 requests, while an unanswered or closed one expects
        // exactly 1.
        EXPECT_EQ(server.Requests().size(), c.requests);
        // Each attempt is a request of its own: a fresh salt.
        if (server.Requests().size() == 2) {
            EXPECT_NE(CommandOf(server.Requests()[0]), CommandOf(server.Requests()[1]));
        }
    }

    // Nothing is sent without a service, a player, or for a game larger
    // than the server takes.
    EXPECT_EQ(SubmitReplay(ClosedPortURL().c_str(), "a@b", kReplay, quick).outcome, ReplayVerdict::Outcome_Failed);
    // An empty service URL and, on the next line, an empty player both give Failed.
    EXPECT_EQ(SubmitReplay("", "a@b", kReplay).outcome, ReplayVerdict::Outcome_Failed);
    EXPECT_EQ(SubmitReplay("http://127.0.0.1:1/t", "", kReplay).outcome, ReplayVerdict::Outcome_Failed);
    // One byte past kReplayBodyLimit is refused on the client with reason "too_long", not Failed.
    ReplayVerdict big = SubmitReplay("http://127.0.0.1:1/t", "a@b", std::string(kReplayBodyLimit + 1, 'x'));
    EXPECT_EQ(big.outcome, ReplayVerdict::Outcome_Refused);
    EXPECT_EQ(big.reason, "too_long");
}

TEST(ReplayUpload, RunsBesideTheCallerAndStopsWaitingWhenDropped) {
    ScriptedServer server({kVerified});
    ReplayUpload upload(server.URL(), "ann@example.org", kReplay);
    // Done is polled every 10 ms, for at most 30 s.
    for (int i = 0; i < 3000 && !upload.Done(); ++i) SleepMiliSec(10);
    ASSERT_TRUE(upload.Done());
    EXPECT_EQ(upload.Verdict().outcome, ReplayVerdict::Outcome_Verified);
    EXPECT_EQ(upload.Verdict().rank, 2u);

    // A server that asks to come back in 50 minutes: dropping the upload
    // (the game quits) cancels the wait instead of sitting it out.
    ScriptedServer busy({Reply(503, "", "Retry-After: 3000\r\n")});
    SubmitPolicy patient;
    // The 3000 s Retry-After is within this longest_wait_s of 3600, so the upload waits instead of
    // failing at once as in the "busy for an hour" case.
    patient.longest_wait_s = 3600;
    {
        ReplayUpload waiting(busy.URL(), "ann@example.org", kReplay, patient);
        // Waits until the first request has arrived, so the upload is surely in its wait when the
        // block ends and its destructor runs.
        for (int i = 0; i < 3000 && busy.Requests().empty(); ++i) SleepMiliSec(10);
        EXPECT_FALSE(waiting.Done());
        EXPECT_EQ(waiting.Verdict().outcome, ReplayVerdict::Outcome_Pending);
    }
    // Only the one request, so dropping the upload also ended its retries.
    EXPECT_EQ(busy.Requests().size(), 1u);
}

// The game's path: a finished game goes as its replay, never as a plain
// score, and a verified one makes the table's online list be fetched anew.
TEST(LeaderboardsReplays, AFinishedGameGoesAsItsReplayInsteadOfAScore) {
    // The first answer is for the registration; kVerified then answers the replay and the plain
    // add at the end.
    ScriptedServer server({Reply(200, "<leaderboard><onlinesync value=\"1\"/></leaderboard>"), kVerified});
    // The server URL comes from this environment variable and is removed again at the end of the
    // test.
    setenv("PIPWHIRL_SCORE_URL", server.URL().c_str(), 1);
    Leaderboards boards(&Settings::Access());
    Leaderboard_Table* table = boards.RegisterTable(1, "Normal", "PipwhirlNormal", Leaderboard_ScoreFormat_Int64, 64);
    ASSERT_NE(table, nullptr);
    // A submission number of 0 means nothing was queued.
    EXPECT_EQ(boards.SubmitReplay(kReplay), 0u) << "logged out: nothing is sent";
    boards.SetOnlinePlayerName(TString("Ann"), TString("ann@example.org"));
    ASSERT_TRUE(boards.IsConnectedToOnlineService());
    ASSERT_EQ(server.Requests().size(), 1u) << "the registration";

    boards.SetScoresGoWithReplays(true);
    Leaderboard_Score score = Leaderboard_Score::FromUnsigned(321);
    // With replays on, the score is kept locally and no add is sent, so the request count stays at
    // 1.
    boards.EnterScore(1, score, nullptr, false);
    EXPECT_EQ(server.Requests().size(), 1u) << "no plain add";
    EXPECT_EQ(table->LocalCount(), 1u);

    // An online list fetched before the game.
    table->InsertOnlineScore(1, score, TString("Bob"), false, false);
    ASSERT_EQ(table->OnlineCount(), 1u);

    uint32_t number = boards.SubmitReplay(kReplay);
    ASSERT_NE(number, 0u);
    ReplayVerdict v;
    ASSERT_TRUE(boards.GetSubmissionVerdict(number, v));
    // The verdict is polled every 10 ms until it leaves Pending, for at most 30 s.
    for (int i = 0; i < 3000 && v.outcome == ReplayVerdict::Outcome_Pending; ++i) {
        SleepMiliSec(10);
        ASSERT_TRUE(boards.GetSubmissionVerdict(number, v));
    }
    EXPECT_EQ(v.outcome, ReplayVerdict::Outcome_Verified);
    EXPECT_EQ(table->OnlineCount(), 0u) << "the list changed on the server";
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(CommandOf(server.Requests()[1]).compare(0, 31, "cmd=replay&mail=ann@example.org"), 0);
    EXPECT_EQ(server.Requests()[1].body, kReplay);
    // A number that was never handed out has no verdict.
    EXPECT_FALSE(boards.GetSubmissionVerdict(number + 1, v));

    // Without replays the score goes as a plain add, as for older games.
    boards.SetScoresGoWithReplays(false);
    Leaderboard_Score other = Leaderboard_Score::FromUnsigned(5);
    boards.EnterScore(1, other, nullptr, false);
    // The third request is a plain "cmd=add&", answered with the scripted kVerified reply.
    ASSERT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(CommandOf(server.Requests()[2]).compare(0, 8, "cmd=add&"), 0);
    unsetenv("PIPWHIRL_SCORE_URL");
}

}  // namespace
