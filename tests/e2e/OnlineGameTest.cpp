// SPDX-License-Identifier: GPL-3.0-or-later
// The game with the real score server program on loopback: a game a
// logged-in player plays to its end goes to the server as its replay and
// the game-over dialog follows the verdict; a pipwhirl:// link from the
// server's web page plays a stored game; a bad link ends with one line.
#include <memory>

#include "GameTest.h"
#include "game/Replay.h"
#include "online/HttpRequest.h"
#include "online_net/RecordGames.h"
#include "online_net/ServerProcess.h"
#include "online_net/TestServer.h"

namespace {

const char kMail[] = "ann@example.org";

class OnlineGameTest : public GameTest {
protected:
    void SetUp() override {
        // Plain scores are refused here: only games sent as replays count.
        server = std::make_unique<ServerProcess>(dir, std::vector<std::string>{"--require-replays"});
        ASSERT_GT(server->port, 0) << server->Log();
        ASSERT_EQ(Kwtool({"online", "--server", server->URL(), "register", kMail, "Ann"}).status, 0);
    }

    // A path of the server, fetched whole.
    KW::HttpAnswer Fetch(const char* path) {
        KW::HttpAnswer answer;
        std::string error;
        EXPECT_TRUE(KW::RunHttpRequest("GET", server->URL(path).c_str(), nullptr, "", answer, error)) << error;
        return answer;
    }
    // The count of a series of /metrics ("" when absent).
    std::string Metric(const std::string& series) {
        std::string text = "\n" + Fetch("/metrics").body;
        size_t at = text.find("\n" + series + " ");
        if (at == std::string::npos) return "";
        at += series.size() + 2;
        return text.substr(at, text.find('\n', at) - at);
    }
    std::string Link(const std::string& path) const { return "pipwhirl://127.0.0.1:" + std::to_string(server->port) + path; }

    std::unique_ptr<ServerProcess> server;
};

// The game's part of the pixel at design position x, y in the plum of the
// dialog's texts.
bool Plum(const Shot& s, int x, int y) { return s.Near(x, y, 61, 31, 43, 40); }

TEST_F(OnlineGameTest, AGamePlayedToItsEndIsVerifiedByTheServer) {
    ASSERT_EQ(mkdir((dir.path + "/storage").c_str(), 0700), 0);
    dir.Write("storage/settings.dat", std::string("<settings><online_score_mail value=\"") + kMail +
                                          "\"/><username value=\"Ann\"/></settings>");
    setenv("PIPWHIRL_SCORE_URL", server->URL().c_str(), 1);
    Launch({"--record", dir / "played.replay"});
    unsetenv("PIPWHIRL_SCORE_URL");

    WaitFor("the intro", [](const Shot& s) { return s.Near(20, 20, 79, 179, 255, 60); });
    Key("Return");
    Until("the title menu", [this] { Key("Escape"); }, TitleMenu);
    // A game scores only by what the bird picks up. One tap, the one that
    // starts the flight, takes the bird through the first coins; it is
    // given once the flight has shown for a few pictures on end, since a
    // key pressed while the curtain between screens is up is lost. Should
    // a game still end without a score, it was not sent, and another is
    // played.
    std::vector<Pipwhirl::ReplayGame> played;
    std::string error;
    for (int game = 1; game <= 3 && (played.empty() || played.back().result.score == 0); ++game) {
        Key("Return");
        WaitFor("the flight", Flight);
        for (int seen = 0, shots = 0; seen < 3 && shots < 60; ++shots) seen = Flight(TakeShot()) ? seen + 1 : 0;
        Key("space");
        WaitFor("game over", GameOver, kFlightTimeout);
        // The file is written as the game ends.
        for (double start = Now(); Now() - start < kScreenTimeout && played.size() < size_t(game); Pause(0.05))
            Pipwhirl::LoadReplay((dir / "played.replay").c_str(), played, error);
        ASSERT_EQ(played.size(), size_t(game)) << error;
    }
    ASSERT_GT(played.back().result.score, 0u) << "three games without a score";

    // The verdict arrives while the dialog is open; the line under the
    // score shows it.
    const std::string said = "pipwhirl: the score server verified the game: score ";
    std::string log;
    for (double start = Now(); Now() - start < kScreenTimeout; Pause(0.1)) {
        log = dir.Read("game.log");
        if (log.find("pipwhirl: the ") != std::string::npos) break;
    }
    const size_t at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    const unsigned score = unsigned(atoi(log.c_str() + at + said.size()));
    EXPECT_NE(log.find(said + std::to_string(score) + ", rank 1\n"), std::string::npos) << log;
    Shot dialog = WaitFor("game over with its verdict", GameOver);
    bool line = false;
    for (int x = 430; x < 600 && !line; ++x)
        for (int y = 428; y <= 440 && !line; ++y) line = Plum(dialog, x, y);
    EXPECT_TRUE(line) << "no text under the score in " << dialog.path;

    Until("the title menu after the game", [this] { Key("Escape"); }, TitleMenu);
    Click(887, 656);
    int status = -1;
    for (double start = Now(); Now() - start < kScreenTimeout && game > 0; Pause(0.05))
        if (waitpid(game, &status, WNOHANG) == game) game = -1;
    ASSERT_EQ(game, -1) << "the game did not quit";

    // The server's table holds the game with the score it reached itself;
    // it got one replay and no plain score; the replay it stored is the
    // game as the game recorded it.
    ToolRun table = Kwtool({"online", "--server", server->URL(), "table", "PipwhirlNormal"});
    EXPECT_EQ(table.out, "1\t" + std::to_string(score) + "\tAnn\n") << table.err;
    EXPECT_EQ(Metric("pipwhirl_verifications_total{outcome=\"verified\"}"), "1");
    EXPECT_EQ(Metric("pipwhirl_requests_total{command=\"add\",status=\"403\"}"), "");
    EXPECT_EQ(played.back().result.score, score);
    EXPECT_EQ(Fetch("/replay?id=1").body, Pipwhirl::EncodeReplay({played.back()}));
}

TEST_F(OnlineGameTest, ALinkPlaysTheStoredGameAndABadOneEndsWithOneLine) {
    const std::vector<Pipwhirl::ReplayGame> games = RecordGames({{9, 25, 420, 1}});
    ASSERT_EQ(games.size(), 1u);
    ASSERT_TRUE(Pipwhirl::SaveReplay((dir / "game.replay").c_str(), games));
    ToolRun sent = Kwtool({"online", "--server", server->URL(), "submit", dir / "game.replay", "--mail", kMail});
    ASSERT_EQ(sent.out.compare(0, 9, "verified "), 0) << sent.out << sent.err;

    // Played in the window to its end, then the game ends by itself.
    ASSERT_EQ(mkdir((dir.path + "/storage").c_str(), 0700), 0);
    ToolRun watched = RunProgram({"timeout", "300", PIPWHIRL_GAME, "--windowed", "--data", PIPWHIRL_ASSETS_DIR,
                                  "--storage", dir / "storage", "--screenshot", dir / "end.png",
                                  Link("/replay?id=1")});
    EXPECT_EQ(watched.status, 0) << watched.err;
    Shot end;
    ASSERT_TRUE(test::ReadPNG(dir / "end.png", end.width, end.height, end.rgb));
    EXPECT_GT(end.Colours(), 40u) << "the last frame of the flight, not a fill";
    EXPECT_EQ(Metric("pipwhirl_requests_total{command=\"download\",status=\"200\"}"), "1");

    // A file that is no replay, from a server that is no score server.
    TestServer junk(TestServer::Canned("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nnothing"));
    const std::string junkLink = "pipwhirl://127.0.0.1:" + std::to_string(junk.port) + "/replay?id=1";
    int closedPort;
    {
        TestServer gone(nullptr);
        closedPort = gone.port;
    }
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{Link("/replay?id=99")}, "the server answered 404"},
        {{Link("/etc/passwd")}, "not a pipwhirl://HOST[:PORT]/replay?id=N link"},
        {{Link("/replay?id=../../x")}, "not a pipwhirl://"},
        {{"file:///etc/passwd"}, "not a pipwhirl://"},
        {{"http://127.0.0.1:1/replay?id=1"}, "not a pipwhirl://"},
        {{junkLink}, "is not a replay"},
        {{"pipwhirl://127.0.0.1:" + std::to_string(closedPort) + "/replay?id=1"}, "cannot download the replay"},
        {{Link("/replay?id=1"), Link("/replay?id=1")}, "one pipwhirl:// link"},
        {{Link("/replay?id=1"), "--replay", dir / "game.replay"}, "not both"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> args = {"timeout", "60", PIPWHIRL_GAME, "--windowed", "--storage", dir / "storage"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun r = RunProgram(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.compare(0, 10, "pipwhirl: "), 0) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
}

}  // namespace
