// SPDX-License-Identifier: GPL-3.0-or-later
// A game the player finishes goes from the flight's recorder to the score
// server as its replay, through the score-table handler: only games that
// ended with a score, only for a logged-in player, never games played back.
// Against a scripted server on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/GameManager.h"
#include "foundation/Hash.h"
#include "game/LeaderBoardHandler.h"
#include "game/Replay.h"
#include "layout/LocaleManager.h"
#include "online/Leaderboards.h"
#include "online/ReplayUpload.h"
#include "online_net/TestServer.h"
#include "platform/System.h"

using namespace Pipwhirl;

namespace {

const std::string kVerifiedBody =
    "<leaderboard><onlinesync value=\"1\"/><replay status=\"verified\" leaderboard=\"PipwhirlNormal\" "
    "score=\"40\" rank=\"3\" id=\"1\"/></leaderboard>";

// Answers every request with 200 and the verified document, keeping the
// bodies of the replays it got.
class ScoreServerStandIn {
public:
    ScoreServerStandIn()
        : server([this](TestServer& s, int fd) {
              std::string text = s.ReadRequest(fd);
              size_t end = text.find("\r\n\r\n");
              size_t at = text.find("Content-Length: ");
              std::string body = end == std::string::npos ? "" : text.substr(end + 4);
              size_t length = at == std::string::npos ? 0 : size_t(atol(text.c_str() + at + 16));
              char buf[4096];
              while (body.size() < length) {
                  ssize_t n = recv(fd, buf, sizeof buf, 0);
                  if (n <= 0) break;
                  body.append(buf, size_t(n));
              }
              if (text.compare(0, 5, "POST ") == 0) {
                  std::lock_guard<std::mutex> hold(lock);
                  replays.push_back(body);
              }
              TestServer::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kVerifiedBody.size()) +
                                          "\r\nConnection: close\r\n\r\n" + kVerifiedBody);
          }) {}

    std::string URL() const { return server.URL("/tallyhall.php"); }
    std::vector<std::string> Replays() {
        std::lock_guard<std::mutex> hold(lock);
        return replays;
    }

private:
    std::mutex lock;
    std::vector<std::string> replays;
    TestServer server;
};

ReplayGame Game(uint32_t score, int32_t gameOver) {
    ReplayGame game;
    game.seed = 77;
    game.result.score = score;
    game.result.frames = 2;
    game.result.game_over = gameOver;
    return game;
}

// Plays a game into a recorder: begin, two frames, end with the result.
void Play(ReplayRecorder& recorder, const ReplayGame& game) {
    recorder.BeginGame(game.difficulty, game.quality, game.seed);
    for (int frame = 0; frame < 2; ++frame) {
        FlightInput in;
        in.dt = 1.0f / 60.0f;
        recorder.AddFrame(in);
    }
    recorder.EndGame(game.result, game.checksums);
}

TEST(FinishedGame, GoesToTheServerOnlyWhenItCounts) {
    ScoreServerStandIn server;
    setenv("PIPWHIRL_SCORE_URL", server.URL().c_str(), 1);
    KW::GameManager::Destroy();
    KW::Leaderboards& boards = KW::GameManager::Access().GetLeaderboards();
    LeaderBoardHandler handler;
    ReplaySession session;
    session.finished_game = [&](const ReplayGame& game) { handler.SubmitFinishedGame(boards, game); };
    std::unique_ptr<ReplayRecorder> recorder(session.MakeRecorder());
    ASSERT_TRUE(recorder) << "the game's flight records even without a file";

    // Logged out: nothing goes.
    Play(*recorder, Game(40, 100));
    EXPECT_EQ(handler.TakeUnshownSubmission(), 0u);
    boards.SetOnlinePlayerName(KW::TString("Ann"), KW::TString("ann@example.org"));
    ASSERT_TRUE(boards.IsConnectedToOnlineService());

    // A game left before its end, and one without a score, have nothing to
    // rank.
    Play(*recorder, Game(40, -1));
    Play(*recorder, Game(0, 100));
    EXPECT_EQ(handler.TakeUnshownSubmission(), 0u);

    const ReplayGame counted = Game(40, 100);
    Play(*recorder, counted);
    uint32_t number = handler.TakeUnshownSubmission();
    ASSERT_NE(number, 0u);
    EXPECT_EQ(handler.TakeUnshownSubmission(), 0u) << "taken once";
    KW::ReplayVerdict verdict;
    for (int i = 0; i < 3000 && boards.GetSubmissionVerdict(number, verdict) &&
                    verdict.outcome == KW::ReplayVerdict::Outcome_Pending;
         ++i)
        KW::SleepMiliSec(10);
    EXPECT_EQ(verdict.outcome, KW::ReplayVerdict::Outcome_Verified);
    // One game, the one that counted, as a replay file of that game alone;
    // the recorder kept only it (there is no file to collect games in).
    ASSERT_EQ(server.Replays().size(), 1u);
    std::vector<ReplayGame> sent;
    std::string error;
    const std::string body = server.Replays()[0];
    ASSERT_TRUE(ReadReplay(body.data(), body.size(), "the upload", sent, error)) << error;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].seed, counted.seed);
    EXPECT_EQ(sent[0].frames.size(), 2u);
    EXPECT_EQ(sent[0].result.score, 40u);
    EXPECT_EQ(recorder->Games().size(), 1u);

    // Games played back are not the player's: their recorder tells nobody.
    session.replaying = true;
    EXPECT_EQ(session.MakeRecorder(), nullptr);
    session.record_file = "/nonexistent/dir/x.replay";
    std::unique_ptr<ReplayRecorder> playback(session.MakeRecorder());
    ASSERT_TRUE(playback);
    Play(*playback, Game(40, 100));
    EXPECT_EQ(handler.TakeUnshownSubmission(), 0u);

    KW::GameManager::Destroy();
    unsetenv("PIPWHIRL_SCORE_URL");
}

// What the game-over dialog says, in the player's language.
TEST(FinishedGame, VerdictTexts) {
    KW::LocaleManager& locale = KW::LocaleManager::Access();
    locale.Clear();
    for (auto [name, text] : {std::pair<const char*, const char*>{"verifying", "V..."},
                              {"verified_rank", "rank %u"}, {"verified", "ok"}, {"refused", "no"},
                              {"refused_mismatch", "no: differs"}, {"verify_busy", "busy"}, {"verify_failed", "away"}})
        locale.Add(KW::GenerateHashFromString(name), KW::TString(text));
    using V = KW::ReplayVerdict;
    struct Case {
        V::Outcome outcome;
        uint32_t rank;
        const char* reason;
        bool busy;
        const char* text;
    } cases[] = {
        {V::Outcome_Pending, 0, "", false, "V..."},
        {V::Outcome_Verified, 12, "", false, "rank 12"},
        {V::Outcome_Verified, 0, "", false, "ok"},
        {V::Outcome_Refused, 0, "mismatch", false, "no: differs"},
        {V::Outcome_Refused, 0, "too_early", false, "no"},
        {V::Outcome_Failed, 0, "x", true, "busy"},
        {V::Outcome_Failed, 0, "x", false, "away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        V v;
        v.outcome = c.outcome;
        v.rank = c.rank;
        v.reason = c.reason;
        v.busy = c.busy;
        KW::TString text;
        LeaderBoardHandler::BuildVerdictText(v, text);
        EXPECT_STREQ(text.c_str(), c.text);
    }
    locale.Clear();
}

}  // namespace
