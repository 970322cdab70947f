// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool online submit against the real score server program: each game of
// a replay file goes as the game sends a finished one, and the server's
// verdict is printed a line per game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordGames.h"
#include "ServerProcess.h"
#include "data/TempDir.h"
#include "game/Replay.h"
#include "kwtool/ToolRun.h"

namespace {

TEST(KwtoolSubmit, HonestAlteredAndRepeatedGames) {
    const std::vector<Pipwhirl::ReplayGame> games = RecordGames({{5, 30, 3600, 1}, {6, 30, 3600, 2}, {7, 30, 3600, 0}});
    ASSERT_EQ(games.size(), 3u);
    ASSERT_GT(games[0].result.score, 0u);
    TempDir dir;
    ServerProcess server(dir, {});
    ASSERT_GT(server.port, 0) << server.Log();
    const std::string url = server.URL();
    ASSERT_EQ(Kwtool({"online", "--server", url, "register", "ann@example.org", "Ann"}).status, 0);

    const std::string two = dir / "two.replay";
    ASSERT_TRUE(Pipwhirl::SaveReplay(two.c_str(), {games[0], games[1]}));
    const std::string fresh = dir / "fresh.replay";
    ASSERT_TRUE(Pipwhirl::SaveReplay(fresh.c_str(), {games[2]}));
    std::vector<Pipwhirl::ReplayGame> edited = {games[0]};
    edited[0].result.score += 100;
    const std::string altered = dir / "altered.replay";
    ASSERT_TRUE(Pipwhirl::SaveReplay(altered.c_str(), edited));

    struct Case {
        const char* what;
        std::string file;
        const char* mail;
        std::string out;
        int status;
    } cases[] = {
        {"honest", two, "ann@example.org",
         "verified score=" + std::to_string(games[0].result.score) + " rank=1\nverified score=" +
             std::to_string(games[1].result.score) + " rank=1\n",
         0},
        // The same games again count once.
        {"repeated", two, "ann@example.org", "refused duplicate\nrefused duplicate\n", 1},
        // Played again, the game does not end with the score its file claims.
        {"altered", altered, "ann@example.org", "refused mismatch\n", 1},
        // The server knows the mail only once the game has been played again.
        {"unregistered", fresh, "bob@example.org", "refused unregistered\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun r = Kwtool({"online", "--server", url, "submit", c.file, "--mail", c.mail});
        EXPECT_EQ(r.out, c.out) << r.err;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
    }

    // The table holds the honest game only, with the score the server
    // reached.
    ToolRun table = Kwtool({"online", "--server", url, "table", "PipwhirlNormal"});
    EXPECT_EQ(table.out, "1\t" + std::to_string(games[0].result.score) + "\tAnn\n") << table.err;

    // What was not sent is an error of its own, on stderr.
    dir.Write("junk.replay", "not a replay");
    server.Stop();
    struct Failure {
        std::vector<std::string> args;
        const char* said;
    } failures[] = {
        {{"online", "--server", url, "submit", dir / "junk.replay", "--mail", "ann@example.org"}, "is not a replay"},
        {{"online", "--server", url, "submit", two, "--mail", "ann@example.org"}, "game 1 of 2 was not sent"},
        {{"online", "--server", url, "submit", two}, "submit needs --mail MAIL"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.said);
        ToolRun r = Kwtool(f.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(f.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    }
}

}  // namespace
