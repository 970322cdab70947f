// SPDX-License-Identifier: GPL-3.0-or-later
// Games sent to the score server as replays: played again with the game's
// own flight before their score counts, refused with a reason otherwise,
// stored once, downloadable; the queue of games waiting to be played has a
// cap; plain adds can be turned off. On loopback, against the server in
// this process, on both store back ends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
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
#include "online/ReplaySubmission.h"
#include "online/ScoreService.h"

using namespace KW;

namespace {

// The flight of this process, made once (the game manager is one per
// process).
std::shared_ptr<scoreserver::ReplayVerifier> FlightVerifier() {
    static std::shared_ptr<scoreserver::ReplayVerifier> verifier = [] {
        std::string error;
        std::shared_ptr<scoreserver::ReplayVerifier> v = scoreserver::MakeFlightVerifier(error);
        EXPECT_TRUE(v) << error;
        return v;
    }();
    return verifier;
}

// Two honest games, recorded before the verifier makes its flight.
std::vector<Pipwhirl::ReplayGame> RecordedGames() {
    static std::vector<Pipwhirl::ReplayGame> games = RecordGames({{3, 40, 3600, 1}, {2, 40, 3600, 2}});
    return games;
}

std::string ReplayFile(const TempDir& dir, const std::vector<Pipwhirl::ReplayGame>& games) {
    std::string path = dir / "upload.replay";
    EXPECT_TRUE(Pipwhirl::SaveReplay(path.c_str(), games));
    return dir.Read("upload.replay");
}


std::string Body(const std::string& response) {
    size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

int StatusOf(const std::string& response) {
    return response.size() > 12 ? atoi(response.c_str() + 9) : 0;
}

class Submissions {
public:
    Submissions(const std::string& db, std::shared_ptr<scoreserver::ReplayVerifier> verifier, unsigned threads = 2,
                unsigned queue = 32, bool requireReplays = false) {
        scoreserver::Options options;
        options.port = 0;
        options.db = db;
        options.log = false;
        options.verifier = std::move(verifier);
        options.verify_threads = threads;
        options.verify_queue = queue;
        options.require_replays = requireReplays;
        server = std::make_unique<scoreserver::ScoreServer>(options);
        std::string error;
        port = server->Start(error);
        EXPECT_GT(port, 0) << error;
        thread = std::thread([this] { server->Run(); });
    }
    ~Submissions() {
        server->Stop();
        thread.join();
    }

    // The command as the game packs one (with its "&os=" and "&salt=").
    static std::string Target(const std::string& command) {
        TString package;
        PackTallyhallCommand(TString((command + "&os=Linux&salt=7").c_str()), package);
        return std::string("/tallyhall.php?package=") + package.c_str();
    }

    std::string Submit(const std::string& mail, const std::string& replay) {
        return Exchange(port, "POST " + Target("cmd=replay&mail=" + mail) +
                                  " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n"
                                  "Content-Length: " + std::to_string(replay.size()) + "\r\n\r\n" + replay);
    }
    std::string Get(const std::string& target) {
        return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }
    bool Register(const std::string& mail, const std::string& name) {
        return StatusOf(Get(Target("cmd=register&mail=" + mail + "&name=" + name))) == 200;
    }

    std::unique_ptr<scoreserver::ScoreServer> server;
    std::thread thread;
    int port = 0;
};

class ReplaySubmission : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string why;
        db = StoreTestDatabase(GetParam(), dir, why);
        ASSERT_FALSE(db.empty()) << "no " << GetParam() << " database: " << why;
    }
    TempDir dir;
    std::string db;
};

// Honest games verify with the score the game reached and are stored with
// their replay; every altered, damaged, foreign, repeated or oversized one
// is refused with its reason and leaves the tables as they were.
TEST_P(ReplaySubmission, HonestGamesCountAndEveryOtherIsRefusedWithItsReason) {
    std::vector<Pipwhirl::ReplayGame> games = RecordedGames();
    ASSERT_EQ(games.size(), 2u) << "the flight did not start";
    ASSERT_GT(games[0].result.score, 0u);
    Submissions s(db, FlightVerifier());
    ASSERT_TRUE(s.Register("a@x", "Ann"));

    const std::string honest = ReplayFile(dir, {games[0]});
    std::string reply = s.Submit("a@x", honest);
    ASSERT_EQ(StatusOf(reply), 200) << reply;
    const char* board = kReplayBoards[games[0].difficulty];
    std::string verified = std::string("<replay status=\"verified\" leaderboard=\"") + board + "\" score=\"" +
                           std::to_string(games[0].result.score) + "\" rank=\"1\" id=\"";
    ASSERT_NE(Body(reply).find(verified), std::string::npos) << reply;
    std::string id = Body(reply).substr(Body(reply).find(verified) + verified.size());
    id = id.substr(0, id.find('"'));

    std::string download = s.Get("/replay?id=" + id);
    EXPECT_EQ(StatusOf(download), 200);
    EXPECT_NE(download.find("Content-Type: application/octet-stream"), std::string::npos);
    EXPECT_EQ(Body(download), honest);
    EXPECT_EQ(StatusOf(s.Get("/replay?id=999999")), 404);
    EXPECT_EQ(StatusOf(s.Get("/replay?id=x")), 400);

    Pipwhirl::ReplayGame edited = games[1];
    edited.result.score += 1000;
    std::string foreign = ReplayFile(dir, {games[1]});
    foreign[8] = char(foreign[8] + 1);  // the format version
    std::string cut = ReplayFile(dir, {games[1]});
    cut.resize(cut.size() - 3);
    struct Case {
        const char* what;
        std::string body;
        int status;
        const char* reason;
    } cases[] = {
        {"the same game again", honest, 422, "duplicate"},
        {"a result that the replay does not reach", ReplayFile(dir, {edited}), 422, "mismatch"},
        {"cut short", cut, 422, "damaged"},
        {"two games in one upload", ReplayFile(dir, games), 422, "damaged"},
        {"not a replay", "PWREPLAX and then some bytes", 422, "damaged"},
        {"another format version", foreign, 422, "version"},
        {"longer than the cap", std::string(kReplayBodyLimit + 1, 'x'), 413, nullptr},
    };
    for (const Case& c : cases) {
        std::string r = s.Submit("a@x", c.body);
        EXPECT_EQ(StatusOf(r), c.status) << c.what << "\n" << r;
        if (c.reason) {
            EXPECT_NE(Body(r).find(std::string("<replay status=\"refused\" reason=\"") + c.reason + "\"/>"),
                      std::string::npos)
                << c.what << "\n" << r;
        }
    }
    EXPECT_EQ(StatusOf(s.Submit("nobody@x", ReplayFile(dir, {games[1]}))), 403);

    // One entry, the honest game's, and one verification counted.
    TString table;
    std::string url = "http://127.0.0.1:" + std::to_string(s.port) + "/tallyhall.php";
    ASSERT_TRUE(SendTallyhallCommand(url.c_str(), TallyhallCommand::Table(board, 1, "a@x"), true, table));
    std::string xml = table.c_str();
    EXPECT_NE(xml.find("<score value=\"" + std::to_string(games[0].result.score) + "\"/>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<rank value=\"2\"/>"), std::string::npos) << xml;
    std::string metrics = Body(s.Get("/metrics"));
    for (const char* line : {"pipwhirl_verifications_total{outcome=\"verified\"} 1\n",
                             "pipwhirl_verifications_total{outcome=\"mismatch\"} 1\n",
                             "pipwhirl_verifications_total{outcome=\"duplicate\"} 1\n",
                             "pipwhirl_requests_total{command=\"replay\",status=\"200\"} 1\n",
                             "pipwhirl_verify_seconds_count 6\n"})
        EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
}

INSTANTIATE_TEST_SUITE_P(Backends, ReplaySubmission, ::testing::ValuesIn(kStoreTestBackends),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A verifier that holds every game until the test lets it go, and then
// takes it as a normal game scoring its length.
class GatedVerifier : public scoreserver::ReplayVerifier {
public:
    scoreserver::Verdict Verify(const std::string& replay, scoreserver::CheckedGame& game) override {
        std::unique_lock<std::mutex> lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        game.difficulty = 1;
        game.score = uint32_t(replay.size());
        return scoreserver::Verdict::kVerified;
    }
    void WaitForStarted(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started >= n; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool open = false;
};

// One worker and room for one waiting game: a third game at that moment is
// answered at once with 503 and Retry-After, the two others are played.
TEST(ReplayQueue, AFullQueueIsAnswered503WithRetryAfter) {
    TempDir dir;
    auto gate = std::make_shared<GatedVerifier>();
    Submissions s(dir / "scores.db", gate, 1, 1);
    ASSERT_TRUE(s.Register("a@x", "Ann"));
    std::string first, second;
    std::thread one([&] { first = s.Submit("a@x", "game one"); });
    gate->WaitForStarted(1);
    std::thread two([&] { second = s.Submit("a@x", "game two!"); });
    std::string metrics;
    for (int i = 0; i < 3000 && metrics.find("pipwhirl_verify_queue_length 1\n") == std::string::npos; ++i) {
        metrics = Body(s.Get("/metrics"));
        if (metrics.find("pipwhirl_verify_queue_length 1\n") == std::string::npos) usleep(10000);
    }
    ASSERT_NE(metrics.find("pipwhirl_verify_queue_length 1\n"), std::string::npos) << metrics;
    std::string third = s.Submit("a@x", "game three");
    EXPECT_EQ(StatusOf(third), 503) << third;
    EXPECT_NE(third.find("Retry-After: 5"), std::string::npos) << third;
    gate->Open();
    one.join();
    two.join();
    EXPECT_EQ(StatusOf(first), 200) << first;
    EXPECT_EQ(StatusOf(second), 200) << second;
}

// With --require-replays a plain add is refused and changes nothing, while
// a submitted game still counts.
TEST(ReplayQueue, RequireReplaysRefusesPlainAdds) {
    TempDir dir;
    auto gate = std::make_shared<GatedVerifier>();
    gate->Open();
    Submissions s(dir / "scores.db", gate, 1, 4, true);
    ASSERT_TRUE(s.Register("a@x", "Ann"));
    std::string add = s.Get(Submissions::Target("cmd=add&leaderboard=PipwhirlNormal&score=99999&mail=a@x"));
    EXPECT_EQ(StatusOf(add), 403) << add;
    EXPECT_EQ(StatusOf(s.Submit("a@x", "twelve bytes")), 200);
    std::string table = Body(s.Get(Submissions::Target(
        "cmd=xml&leaderboard=PipwhirlNormal&start=1&count=25&timerange=1&mail=a@x")));
    EXPECT_NE(table.find("<score value=\"12\"/>"), std::string::npos) << table;
    EXPECT_EQ(table.find("99999"), std::string::npos) << table;
}

}  // namespace
