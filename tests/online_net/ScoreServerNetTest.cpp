// SPDX-License-Identifier: GPL-3.0-or-later
// The game's score-service client against the real score server, in this
// process, on loopback, with a fresh database per test.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScoreServer.h"
#include "StoreBackends.h"
#include "data/TempDir.h"
#include "online/HTTP.h"
#include "online/ScoreService.h"

using namespace KW;

namespace {

// Each test gets its own TempDir and a server on a port the system picks; SetUp starts it and
// TearDown stops it.
class ScoreServerTest : public ::testing::Test {
protected:
    void SetUp() override { StartServer(); }
    void TearDown() override { StopServer(); }

    // Port 0 lets the system pick; Start returns the chosen port or a value of 0 or less with an
    // error. An empty db means scores.db in the test's TempDir. latest_version 5 is the version
    // the update question compares against.
    void StartServer(const std::string& db = "", int timeoutMs = scoreserver::kDatabaseTimeoutMs) {
        scoreserver::Options options;
        options.port = 0;
        options.db = db.empty() ? std::string(dir / "scores.db") : db;
        options.database_timeout_ms = timeoutMs;
        options.latest_version = 5;
        options.log = false;
        options.http.threads = 16;
        server.reset(new scoreserver::ScoreServer(options));
        std::string error;
        port = server->Start(error);
        ASSERT_GT(port, 0) << error;
        // Run blocks until Stop, so it gets a thread of its own, which StopServer joins.
        thread = std::thread([this] { server->Run(); });
        url = "http://127.0.0.1:" + std::to_string(port) + "/tallyhall.php";
    }

    // Every step checks first, so this also works when no server was started (as in
    // StalledDatabase) or after a test has already stopped it.
    void StopServer() {
        if (server) server->Stop();
        if (thread.joinable()) thread.join();
        server.reset();
    }

    // The reply text is copied out only when a string is given.
    bool Send(const TallyhallCommand& command, std::string* reply = nullptr) {
        TString text;
        bool ok = SendTallyhallCommand(url.c_str(), command, true, text);
        if (reply) *reply = text.c_str();
        return ok;
    }

    std::string Table(const char* board, const char* mail, unsigned range = 1) {
        std::string reply;
        EXPECT_TRUE(Send(TallyhallCommand::Table(board, range, mail), &reply));
        return reply;
    }

    // A command handled directly at a chosen time (seconds since 1970).
    scoreserver::Reply At(uint32_t now, const TallyhallCommand& command) {
        TString text, package;
        TallyhallCommandText(command, 1, text);
        PackTallyhallCommand(text, package);
        return server->HandleTallyhall(std::string("package=") + package.c_str(), now);
    }

    // The raw response to GET target (status line, headers, body).
    std::string Raw(const std::string& target) {
        HttpGet http;
        if (!http.Connect("127.0.0.1", (unsigned short)port)) return "";
        http.Send(("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").c_str());
        TString response;
        http.Recv(response);
        return response.c_str();
    }

    static std::string Package(const std::string& text) {
        TString package;
        PackTallyhallCommand(text.c_str(), package);
        return package.c_str();
    }

    // The status of GET target, read as the game's client reads it.
    int Status(const std::string& target) {
        // WebAccess is the game's own client, so this shows the status exactly as the game sees
        // it.
        WebAccess w(false);
        w.Open(("http://127.0.0.1:" + std::to_string(port) + target).c_str());
        return w.GetHttpResultCode();
    }

    // Builds one entry exactly as the server writes it, so whole replies can be compared byte for
    // byte; board defaults to "pw", and flags are placed after the name.
    static std::string Entry(unsigned rank, unsigned long long score, unsigned date, const std::string& name,
                             const char* board = "pw", const char* flags = "") {
        return std::string("<online_entry value=\"") + board + "\"><rank value=\"" + std::to_string(rank) +
               "\"/><score value=\"" + std::to_string(score) + "\"/><date value=\"" + std::to_string(date) +
               "\"/><name value=\"" + name + "\"/>" + flags + "</online_entry>";
    }

    TempDir dir;
    std::unique_ptr<scoreserver::ScoreServer> server;
    std::thread thread;
    int port = 0;
    std::string url;
};

const char kOwn[] = "<own_score value=\"1\"/>";
const char kHead[] = "<leaderboard><onlinesync value=\"1\"/>";

// Alice's later 300 replaces her 100. Alice and Carol tie at 300, and Alice, who reached it
// earlier (1001 against 1003), is ranked first. Carol's score on "other" does not appear on "pw".
TEST_F(ScoreServerTest, BestScorePerPlayerRankedBestFirst) {
    ASSERT_TRUE(Send(TallyhallCommand::Register("alice@example.org", "Alice")));
    ASSERT_TRUE(Send(TallyhallCommand::Register("bob@example.org", "Bob & \"B\" <b> 'x'")));
    ASSERT_TRUE(Send(TallyhallCommand::Register("carol@example.org", "Carol")));
    EXPECT_EQ(At(1000, TallyhallCommand::Add("pw", 100, "alice@example.org")).status, 200);
    EXPECT_EQ(At(1001, TallyhallCommand::Add("pw", 300, "alice@example.org")).status, 200);
    EXPECT_EQ(At(1002, TallyhallCommand::Add("pw", 200, "BOB@example.org")).status, 200);  // mail in any case
    EXPECT_EQ(At(1003, TallyhallCommand::Add("pw", 300, "carol@example.org")).status, 200);
    EXPECT_EQ(At(1004, TallyhallCommand::Add("other", 999, "carol@example.org")).status, 200);

    std::string reply = Table("pw", "bob@example.org");
    EXPECT_EQ(reply, kHead + Entry(1, 300, 1001, "Alice") + Entry(2, 300, 1003, "Carol") +
                         Entry(3, 200, 1002, "Bob &amp; &quot;B&quot; &lt;b&gt; &apos;x&apos;", "pw", kOwn) +
                         "</leaderboard>");
    EXPECT_EQ(reply.find('@'), std::string::npos);  // no mail address ever goes out
    // Without a mail (or an unknown one) nobody is flagged.
    EXPECT_EQ(Table("pw", "").find(kOwn), std::string::npos);
    EXPECT_EQ(Table("pw", "nobody@example.org").find(kOwn), std::string::npos);
}

// Thirty players score 1000 to 1029. The list holds 25 entries plus the asking player's own entry,
// 26 in all; P0 with 1000 is 30th, outside the list, so it is sent with rank 0.
TEST_F(ScoreServerTest, OwnEntryOutsideTheListComesWithRankZero) {
    for (int i = 0; i < 30; ++i) {
        std::string mail = "p" + std::to_string(i) + "@x.org";
        ASSERT_TRUE(Send(TallyhallCommand::Register(mail.c_str(), ("P" + std::to_string(i)).c_str())));
        ASSERT_EQ(At(2000 + i, TallyhallCommand::Add("pw", 1000 + i, mail.c_str())).status, 200);
    }
    std::string reply = Table("pw", "p0@x.org");
    size_t entries = 0;
    for (size_t at = reply.find("<online_entry"); at != std::string::npos; at = reply.find("<online_entry", at + 1))
        ++entries;
    EXPECT_EQ(entries, 26u);
    // P29's 1029 is the best score, so its entry starts right after the head.
    EXPECT_EQ(reply.find(Entry(1, 1029, 2029, "P29")), std::string(kHead).size());
    EXPECT_NE(reply.find(Entry(25, 1005, 2005, "P5") + Entry(0, 1000, 2000, "P0", "pw", kOwn) + "</leaderboard>"),
              std::string::npos);
    // Inside the list the own entry keeps its rank.
    EXPECT_NE(Table("pw", "p10@x.org").find(Entry(20, 1010, 2010, "P10", "pw", kOwn)), std::string::npos);
}

// An empty board answers with one entry of rank 1, score 0 and date 0, flagged no_scores_yet.
TEST_F(ScoreServerTest, EmptyTableGetsOnePlaceholder) {
    EXPECT_EQ(Table("nothing_here", "a@b.c"),
              kHead + Entry(1, 0, 0, "", "nothing_here", "<no_scores_yet value=\"1\"/>") + "</leaderboard>");
}

TEST_F(ScoreServerTest, AddsForUnknownPlayersAreRefused) {
    // The server answers 403 (as At shows next), so Send reports failure, and nothing is stored.
    EXPECT_FALSE(Send(TallyhallCommand::Add("pw", 5, "stranger@x.org")));
    EXPECT_EQ(At(1, TallyhallCommand::Add("pw", 5, "stranger@x.org")).status, 403);
    EXPECT_NE(Table("pw", "").find("no_scores_yet"), std::string::npos);
}

TEST_F(ScoreServerTest, BadRequestsGet400) {
    std::string tampered = Package("cmd=xml&leaderboard=pw");
    // Changes one character of the package: an 'A' becomes 'B' and anything else becomes 'A', so
    // the character always differs.
    tampered[3] = tampered[3] == 'A' ? 'B' : 'A';
    const std::string bad[] = {
        "/tallyhall.php",
        "/tallyhall.php?package=",
        "/tallyhall.php?package=not*base64",
        "/tallyhall.php?package=Y21kPXhtbA",  // "cmd=xml" without protection
        "/tallyhall.php?package=" + tampered,
        "/tallyhall.php?package=" + Package("cmd=drop&leaderboard=pw"),
        "/tallyhall.php?package=" + Package("cmd=register&mail=no-at-sign&name=x"),
        "/tallyhall.php?package=" + Package("cmd=register&mail=a%20b@c&name=x"),
        "/tallyhall.php?package=" + Package("cmd=add&leaderboard=pw&score=12x&mail=a@b"),
        "/tallyhall.php?package=" + Package("cmd=add&leaderboard=pw&score=18446744073709551616&mail=a@b"),
        "/tallyhall.php?package=" + Package("cmd=xml&leaderboard="),
        "/tallyhall.php?package=" + Package("cmd=xml&leaderboard=" + std::string(65, 'x')),
        "/isuptodate.php?name=P&ver=x&sys=Linux",
    };
    for (const std::string& target : bad) EXPECT_EQ(Status(target), 400) << target;
    // Only "some 4xx or 5xx" is required for an oversized package, not exactly 400.
    EXPECT_GE(Status("/tallyhall.php?package=" + std::string(10000, 'A')), 400);
    EXPECT_EQ(Status("/other.php"), 404);
}

TEST_F(ScoreServerTest, RepliesHaveALengthAndAreNeverChunked) {
    std::string response = Raw("/tallyhall.php?package=" + Package("cmd=xml&leaderboard=pw"));
    size_t headerEnd = response.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos);
    std::string headers = response.substr(0, headerEnd);
    // The length must equal the bytes after the blank line that ends the headers.
    EXPECT_NE(headers.find("Content-Length: " + std::to_string(response.size() - headerEnd - 4)), std::string::npos);
    EXPECT_EQ(headers.find("chunked"), std::string::npos);
}

TEST_F(ScoreServerTest, PercentEncodedValuesArriveDecoded) {
    // Each of these characters has a meaning in a query string, and with the bytes outside ASCII
    // they must come back unchanged after encoding and decoding.
    const char* name = "A&B=C%+# \xc3\xa9";
    ASSERT_TRUE(Send(TallyhallCommand::Register("odd+mail&x=1@example.org", name)));
    ASSERT_TRUE(Send(TallyhallCommand::Add("pw&cmd=x", 7, "odd+mail&x=1@example.org")));
    std::string reply = Table("pw&cmd=x", "odd+mail&x=1@example.org");
    EXPECT_NE(reply.find("<online_entry value=\"pw&amp;cmd=x\">"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<name value=\"A&amp;B=C%+# \xc3\xa9\"/>" + std::string(kOwn)), std::string::npos) << reply;
}

TEST_F(ScoreServerTest, RegisteringAgainRenames) {
    ASSERT_TRUE(Send(TallyhallCommand::Register("m@x.org", "Old")));
    ASSERT_EQ(At(5, TallyhallCommand::Add("pw", 1, "m@x.org")).status, 200);
    // The mail differs only in case, so this renames the existing player. The control byte becomes
    // a space, and the 88-character name is cut to 64: "New Name" plus 56 n's.
    ASSERT_TRUE(Send(TallyhallCommand::Register("M@X.org", ("New\x01Name" + std::string(80, 'n')).c_str())));
    std::string reply = Table("pw", "");
    EXPECT_NE(reply.find("<name value=\"New Name" + std::string(56, 'n') + "\"/>"), std::string::npos) << reply;
}

TEST_F(ScoreServerTest, ScoresOrderAsUnsigned64Bit) {
    ASSERT_TRUE(Send(TallyhallCommand::Register("a@x", "A")));
    ASSERT_TRUE(Send(TallyhallCommand::Register("b@x", "B")));
    ASSERT_EQ(At(10, TallyhallCommand::Add("pw", 5, "a@x")).status, 200);
    // 9223372036854775813 is 2^63 + 5, above the largest signed 64-bit value, so it ranks first
    // only if scores are compared as unsigned.
    ASSERT_EQ(At(11, TallyhallCommand::Add("pw", 9223372036854775813ull, "b@x")).status, 200);
    EXPECT_EQ(Table("pw", ""), kHead + Entry(1, 9223372036854775813ull, 11, "B") + Entry(2, 5, 10, "A") +
                                   "</leaderboard>");
}

TEST_F(ScoreServerTest, TimeRangesSelectRecentScores) {
    uint32_t now = uint32_t(time(nullptr));
    // Ages of 40 days, 10 days, 2 days and 1 hour; t3 also gets 100 at 50 days.
    const uint32_t ages[] = {40 * 86400, 10 * 86400, 2 * 86400, 3600};
    for (int i = 0; i < 4; ++i) {
        std::string mail = "t" + std::to_string(i) + "@x";
        ASSERT_TRUE(Send(TallyhallCommand::Register(mail.c_str(), "T")));
        ASSERT_EQ(At(now - ages[i], TallyhallCommand::Add("pw", 10 + i, mail.c_str())).status, 200);
    }
    // A player's best of all time may be older than the range: then the
    // best inside the range counts.
    ASSERT_EQ(At(now - 50 * 86400, TallyhallCommand::Add("pw", 100, "t3@x")).status, 200);
    // The counts for ranges 1 to 5 (index 0 is not used): 1 and 5 take all four players and show
    // t3's 100, 2 drops the 40-day score, 3 also the 10-day one, and 4 keeps only the 1-hour
    // score. t3's 100 is older than ranges 2 to 4, so there its 13 counts.
    const unsigned expected[] = {0, 4, 3, 2, 1, 4};
    for (unsigned range = 1; range <= 5; ++range) {
        std::string reply = Table("pw", "", range);
        size_t entries = 0;
        for (size_t at = reply.find("<rank "); at != std::string::npos; at = reply.find("<rank ", at + 1)) ++entries;
        EXPECT_EQ(entries, expected[range]) << range;
        bool topIs100 = reply.find("<score value=\"100\"/>") != std::string::npos;
        EXPECT_EQ(topIs100, range == 1 || range == 5) << range;
    }
}

// With latest_version 5, version 4 is told "N" while 5 and 6 get "Y"; the name does not matter.
TEST_F(ScoreServerTest, UpdateQuestion) {
    struct Case {
        const char* target;
        const char* body;
    } cases[] = {
        {"/isuptodate.php?name=Pipwhirl&ver=4&sys=Linux", "N"},
        {"/isuptodate.php?name=Pipwhirl&ver=5&sys=Linux", "Y"},
        {"/isuptodate.php?name=P%20w&ver=6&sys=Linux", "Y"},
    };
    for (const Case& c : cases) {
        WebAccess w(false);
        ASSERT_TRUE(w.Open(("http://127.0.0.1:" + std::to_string(port) + c.target).c_str()));
        EXPECT_STREQ(w.Body().c_str(), c.body) << c.target;
    }
}

TEST_F(ScoreServerTest, ShowPage) {
    ASSERT_TRUE(Send(TallyhallCommand::Register("a@x.org", "<script>alert(1)</script>")));
    // Time 86400 is one day after the epoch, which the page must print as "1970-01-02 00:00".
    ASSERT_EQ(At(86400, TallyhallCommand::Add("pw", 42, "a@x.org")).status, 200);
    TString page;
    std::string base = "http://127.0.0.1:" + std::to_string(port) + "/tallyhall.php";
    ASSERT_TRUE(TallyhallShowURL(base.c_str(), "pw", "http://s/a.css", page));
    WebAccess w(false);
    ASSERT_TRUE(w.Open(page.c_str()));
    std::string html = w.Body().c_str();
    EXPECT_NE(html.find("<td>1</td><td>&lt;script&gt;alert(1)&lt;/script&gt;</td><td>42</td><td>1970-01-02 00:00</td>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<link rel=\"stylesheet\" href=\"http://s/a.css\">"), std::string::npos);
    EXPECT_EQ(html.find('@'), std::string::npos);
    // A javascript: stylesheet URL must not reach the page at all.
    ASSERT_TRUE(TallyhallShowURL(base.c_str(), "pw", "javascript:alert(1)", page));
    ASSERT_TRUE(w.Open(page.c_str()));
    EXPECT_EQ(std::string(w.Body().c_str()).find("javascript"), std::string::npos);
    ASSERT_TRUE(w.Open((base + "?cmd=show&leaderboard=empty").c_str()));
    EXPECT_NE(std::string(w.Body().c_str()).find("No scores yet."), std::string::npos);
}

// Sixteen clients each register and then alternate five adds with five table reads. Client c adds
// c*10 + i, so the best score is client 15's 154, and the table ends at rank 16.
TEST_F(ScoreServerTest, ManyClientsAtOnce) {
    std::vector<std::thread> clients;
    std::atomic<int> failures{0};
    for (int c = 0; c < 16; ++c) {
        clients.emplace_back([&, c] {
            std::string mail = "c" + std::to_string(c) + "@x";
            TString reply;
            if (!SendTallyhallCommand(url.c_str(), TallyhallCommand::Register(mail.c_str(), "C"), true, reply))
                ++failures;
            for (int i = 0; i < 5; ++i) {
                if (!SendTallyhallCommand(url.c_str(), TallyhallCommand::Add("pw", uint64_t(c * 10 + i), mail.c_str()),
                                          false, reply))
                    ++failures;
                if (!SendTallyhallCommand(url.c_str(), TallyhallCommand::Table("pw", 1, mail.c_str()), true, reply) ||
                    std::string(reply.c_str()).find(kOwn) == std::string::npos)
                    ++failures;
            }
        });
    }
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(failures, 0);
    std::string reply = Table("pw", "");
    EXPECT_NE(reply.find("<rank value=\"16\"/>"), std::string::npos);
    EXPECT_EQ(reply.find("<rank value=\"17\"/>"), std::string::npos);
    EXPECT_NE(reply.find("<rank value=\"1\"/><score value=\"154\"/>"), std::string::npos);
}

// The restart uses the same TempDir, so the same scores.db is opened again.
TEST_F(ScoreServerTest, ScoresSurviveARestart) {
    ASSERT_TRUE(Send(TallyhallCommand::Register("a@x", "Keep")));
    ASSERT_TRUE(Send(TallyhallCommand::Add("pw", 77, "a@x")));
    StopServer();
    StartServer();
    EXPECT_NE(Table("pw", "a@x").find("<score value=\"77\"/>"), std::string::npos);
}

// A disk that takes no more bytes (the file size limit at the database's
// present size): writes fail with 500 while reads go on, and the health
// check says so; once the disk takes bytes again, writes and the health
// check recover without a restart.
TEST_F(ScoreServerTest, HealthSaysWhetherTheDatabaseTakesWrites) {
    ASSERT_TRUE(Send(TallyhallCommand::Register("a@x", "A")));
    ASSERT_EQ(At(1000, TallyhallCommand::Add("pw", 5, "a@x")).status, 200);
    EXPECT_EQ(Status("/healthz"), 200);

    std::error_code ignored;
    // file_size reports errors through ignored and then returns uintmax_t(-1), so files that do
    // not exist are skipped.
    uintmax_t largest = 0;
    for (const char* name : {"scores.db", "scores.db-wal", "scores.db-shm"}) {
        uintmax_t size = std::filesystem::file_size(dir / name, ignored);
        if (size != uintmax_t(-1)) largest = std::max(largest, size);
    }
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    rlimit old = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The soft limit is set to the largest database file's present size, so any write that grows a
    // file fails; the hard limit is kept so the old limit can be restored.
    rlimit full = {rlim_t(largest), old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);

    EXPECT_EQ(At(1001, TallyhallCommand::Add("pw", 6, "a@x")).status, 500);
    EXPECT_EQ(Status("/healthz"), 503);
    EXPECT_NE(Raw("/healthz").find("cannot write"), std::string::npos);
    // Reads still work while writes fail.
    EXPECT_NE(Table("pw", "a@x").find("<score value=\"5\"/>"), std::string::npos);

    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    int status = 0;
    // Health is polled every 100 ms, for at most 10 s, until it recovers.
    for (int i = 0; i < 100 && (status = Status("/healthz")) != 200; ++i) usleep(100000);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(At(1002, TallyhallCommand::Add("pw", 7, "a@x")).status, 200);
}

// Requests parked on the database while a PostgreSQL server is frozen.
class StalledDatabase : public ScoreServerTest {
protected:
    // The server is not started here; each test starts it with this database and its own time-out.
    void SetUp() override {
        std::string why;
        db = StoreTestDatabase("postgresql", dir, why);
        ASSERT_FALSE(db.empty()) << "no postgresql database: " << why;
    }
    // The database is thawed before the parked connections are closed and the server is stopped,
    // so requests still waiting on it can end.
    void TearDown() override {
        TestPostgres::Get().Freeze(false);
        for (int fd : parked) close(fd);
        StopServer();
    }

    // Sends GET target and leaves the connection open, unread.
    int Park(const std::string& target) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port));
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            !TestServer_SendAll(fd, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n")) {
            close(fd);
            return -1;
        }
        parked.push_back(fd);
        return fd;
    }
    static bool TestServer_SendAll(int fd, const std::string& bytes) {
        // MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE; true only when one
        // send takes every byte.
        return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    static bool Answered(int fd) {
        // A timeout of 0 only asks whether a reply is readable right now, without waiting.
        pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }

    std::string db;
    std::vector<int> parked;
};

// With a time-out far longer than the test, requests for the database stay
// unanswered while the server is frozen; the update question and the health
// check, which need no database, are answered meanwhile however many
// database requests are waiting (more than there are HTTP threads).
TEST_F(StalledDatabase, RequestsWithoutTheDatabaseNeverWaitForIt) {
    // A 60 s time-out, far longer than the test, so frozen requests wait rather than get a 503.
    StartServer(db, 60000);
    ASSERT_TRUE(Send(TallyhallCommand::Register("a@x", "A")));
    TestPostgres::Get().Freeze(true);
    std::string table = "/tallyhall.php?package=" + Package("cmd=xml&leaderboard=pw&start=1&count=25&timerange=2&mail=a@x");
    // 24 parked requests, more than the 16 HTTP threads StartServer sets.
    for (int i = 0; i < 24; ++i) ASSERT_GE(Park(table), 0);
    WebAccess w(false);
    ASSERT_TRUE(w.Open(("http://127.0.0.1:" + std::to_string(port) + "/isuptodate.php?name=P&ver=5&sys=Linux").c_str()));
    EXPECT_STREQ(w.Body().c_str(), "Y");
    Status("/healthz");  // answered, whatever it says
    for (int fd : parked) EXPECT_FALSE(Answered(fd));
    TestPostgres::Get().Freeze(false);
    // Thawed, the parked requests are answered.
    for (int fd : parked) {
        pollfd p = {fd, POLLIN, 0};
        // Each parked request gets up to 30 s to be answered after the thaw.
        ASSERT_EQ(poll(&p, 1, 30000), 1);
        // "HTTP/1.1 200 OK" is 15 bytes; the 16th byte stays 0, so head ends as a C string.
        char head[16] = {};
        ASSERT_GT(recv(fd, head, sizeof(head) - 1, 0), 0);
        EXPECT_STREQ(head, "HTTP/1.1 200 OK");
    }
}

// With the default time-out, a frozen server costs a request that long:
// 503 with Retry-After, for adds and table reads alike, and the health check
// turns to 503; thawed, everything works again without a restart and
// nothing answered was lost.
TEST_F(StalledDatabase, AFrozenServerIsAnsweredWith503WithinTheTimeOut) {
    // With this 1500 ms time-out the 503 replies are expected to carry "Retry-After: 2".
    StartServer(db, 1500);
    ASSERT_TRUE(Send(TallyhallCommand::Register("a@x", "A")));
    ASSERT_EQ(Status("/healthz"), 200);
    TestPostgres::Get().Freeze(true);
    std::string add = "/tallyhall.php?package=" + Package("cmd=add&leaderboard=pw&score=9&mail=a@x");
    std::string table = "/tallyhall.php?package=" + Package("cmd=xml&leaderboard=pw&start=1&count=25&timerange=1&mail=a@x");
    for (const std::string& target : {add, table}) {
        std::string reply = Raw(target);
        // 12 is the length of "HTTP/1.1 503".
        EXPECT_EQ(reply.compare(0, 12, "HTTP/1.1 503"), 0) << reply;
        EXPECT_NE(reply.find("Retry-After: 2"), std::string::npos) << reply;
    }
    int status = 0;
    // Health is polled every 100 ms, for at most 10 s, both while frozen and after the thaw.
    for (int i = 0; i < 100 && (status = Status("/healthz")) != 503; ++i) usleep(100000);
    EXPECT_EQ(status, 503);
    TestPostgres::Get().Freeze(false);
    for (int i = 0; i < 100 && (status = Status("/healthz")) != 200; ++i) usleep(100000);
    EXPECT_EQ(status, 200);
    // After the thaw, an add through the normal client succeeds and is visible in the table.
    ASSERT_TRUE(Send(TallyhallCommand::Add("pw", 11, "a@x")));
    EXPECT_NE(Table("pw", "a@x").find("<score value=\"11\"/>"), std::string::npos);
}

}  // namespace
