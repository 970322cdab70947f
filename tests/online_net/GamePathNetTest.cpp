// SPDX-License-Identifier: GPL-3.0-or-later
// The whole way of a score: the game's score tables log in, enter scores and
// read the online list through the game's client from the real score
// server; kwtool online does the same from the command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "ScoreServer.h"
#include "data/Settings.h"
#include "data/TempDir.h"
#include "kwtool/ToolRun.h"
#include "online/Leaderboards.h"

using namespace KW;

namespace {

class GamePathTest : public ::testing::Test {
protected:
    // Starts the real score server on a free port (port 0), with its database in the temporary
    // directory and logging off. It runs on its own thread, and PIPWHIRL_SCORE_URL points the
    // game's client and kwtool at it.
    void SetUp() override {
        scoreserver::Options options;
        options.port = 0;
        options.db = dir / "scores.db";
        options.log = false;
        server.reset(new scoreserver::ScoreServer(options));
        std::string error;
        int port = server->Start(error);
        // Start returns the bound port, or a value of 0 or less with error text.
        ASSERT_GT(port, 0) << error;
        thread = std::thread([this] { server->Run(); });
        url = "http://127.0.0.1:" + std::to_string(port) + "/tallyhall.php";
        setenv("PIPWHIRL_SCORE_URL", url.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("PIPWHIRL_SCORE_URL");
        // Stop comes before join so that Run on the server thread can end.
        server->Stop();
        thread.join();
    }

    // The game's table for normal difficulty, with its ten default entries.
    static Leaderboard_Table* NormalTable(Leaderboards& boards) {
        // Registers table 1 under the service board PipwhirlNormal with signed 64-bit scores, then
        // fills the ten local default entries.
        Leaderboard_Table* t = boards.RegisterTable(1, "Normal", "PipwhirlNormal", Leaderboard_ScoreFormat_Int64, 64);
        t->FillWithDefaults({{"Marlow", 10000}, {"Fenna", 9000}, {"Kestrel", 8000}, {"Quill", 7000}, {"Lune", 6000},
                             {"Petra", 5000}, {"Ismo", 4000}, {"Vesna", 3000}, {"Orrin", 2000}, {"Tobin", 1000}});
        return t;
    }

    TempDir dir;
    std::unique_ptr<scoreserver::ScoreServer> server;
    std::thread thread;
    std::string url;
};

TEST_F(GamePathTest, ScoresTravelFromGameToServerAndBack) {
    Settings settings;
    Leaderboards ann(&settings);
    Leaderboard_Table* annTable = NormalTable(ann);
    // Setting a name and mail registers with the service; success shows as being connected.
    ann.SetOnlinePlayerName("Ann & \"Co\"", "ann@example.org");
    ASSERT_TRUE(ann.IsConnectedToOnlineService());
    Leaderboard_Score annScore = Leaderboard_Score::FromSigned(4242);
    // The score goes to the online board as well as the local table.
    ann.EnterScore(1, annScore, nullptr, false);

    Settings otherSettings;
    // The second player has Settings of its own, so the two identities do not mix.
    Leaderboards ben(&otherSettings);
    NormalTable(ben);
    ben.SetOnlinePlayerName("Ben", "ben@example.org");
    Leaderboard_Score benScore = Leaderboard_Score::FromSigned(5000);
    ben.EnterScore(1, benScore, nullptr, false);
    Leaderboard_Score benWorse = Leaderboard_Score::FromSigned(10);
    // A worse later score from the same player does not replace the better one online; only 5000
    // comes back.
    ben.EnterScore(1, benWorse, nullptr, false);

    // Mode 1 shows the online list fetched from the server, and GetEntryByRank with false reads
    // from that list.
    ASSERT_TRUE(ann.SetLeaderboardMode(1));
    Leaderboard_TableEntry* first = annTable->GetEntryByRank(1, false);
    Leaderboard_TableEntry* second = annTable->GetEntryByRank(2, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->name.c_str(), "Ben");
    EXPECT_EQ(first->score.value, 5000u);
    EXPECT_FALSE(first->own);
    // The quotes in the name come back as spaces, as the name was changed at login.
    EXPECT_STREQ(second->name.c_str(), "Ann &  Co ");  // the login makes the name XML-conform
    EXPECT_EQ(second->score.value, 4242u);
    EXPECT_TRUE(second->own);
    // Only the two online scores exist; the defaults stay local.
    EXPECT_EQ(annTable->GetEntryByRank(3, false), nullptr);
    // The reply touched neither the local list nor the identity.
    EXPECT_EQ(annTable->LocalCount(), 11u);
    EXPECT_STREQ(ann.GetOnlineMail().c_str(), "ann@example.org");

    // While logged in, ToggleLogin logs out, returns false and clears the stored mail.
    EXPECT_FALSE(ann.ToggleLogin());
    EXPECT_TRUE(settings.Get("online_score_mail").Empty());
}

TEST_F(GamePathTest, RefusedRegistrationLogsOut) {
    Settings settings;
    Leaderboards boards(&settings);
    // The server refuses a mail without '@', and the client stays logged out with nothing stored.
    boards.SetOnlinePlayerName("Nobody", "not-a-mail-address");
    EXPECT_FALSE(boards.IsConnectedToOnlineService());
    EXPECT_TRUE(settings.Get("online_score_mail").Empty());
}

TEST_F(GamePathTest, KwtoolOnline) {
    // On success kwtool prints "registered". Failures exit with 1, print nothing to stdout and
    // write an error prefixed "kwtool online: ".
    ToolRun r = Kwtool({"online", "--server", url, "register", "me@example.org", "Me & You"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "registered\n");
    r = Kwtool({"online", "--server", url, "register", "no-at-sign", "X"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("kwtool online: "), std::string::npos);

    // The largest 64-bit score is accepted. An unregistered mail and a negative score are refused.
    EXPECT_EQ(Kwtool({"online", "--server", url, "add", "PipwhirlNormal", "18446744073709551615", "--mail",
                      "me@example.org"})
                  .status,
              0);
    EXPECT_EQ(Kwtool({"online", "--server", url, "add", "PipwhirlNormal", "5", "--mail", "stranger@example.org"})
                  .status,
              1);
    EXPECT_EQ(Kwtool({"online", "--server", url, "add", "PipwhirlNormal", "-5", "--mail", "me@example.org"}).status,
              1);
    // Without --server, the address comes from PIPWHIRL_SCORE_URL. --mail=value works like --mail
    // value.
    EXPECT_EQ(Kwtool({"online", "register", "b@example.org", "Bee"}).status, 0);  // the service from the environment
    EXPECT_EQ(Kwtool({"online", "add", "PipwhirlNormal", "77", "--mail=b@example.org"}).status, 0);

    r = Kwtool({"online", "--server", url, "table", "PipwhirlNormal", "--mail", "b@example.org"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Rows are rank, score and name separated by tabs, highest first, with the name as registered.
    EXPECT_EQ(r.out, "1\t18446744073709551615\tMe & You\n2\t77\tBee\n");
    // Mode 4 gives the same two rows, and no mail is needed to read the table.
    r = Kwtool({"online", "--server", url, "table", "PipwhirlNormal", "--mode", "4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\t18446744073709551615\tMe & You\n2\t77\tBee\n");

    // A missing command, a missing board, mode 0, an unknown command and an unreachable server all
    // fail.
    for (std::vector<std::string> bad : {std::vector<std::string>{"online"},
                                         {"online", "--server", url, "table"},
                                         {"online", "--server", url, "table", "T", "--mode", "0"},
                                         {"online", "--server", url, "fly"},
                                         {"online", "--server", "http://127.0.0.1:1/tallyhall.php", "table", "T"}}) {
        r = Kwtool(bad);
        EXPECT_EQ(r.status, 1) << bad.back();
        EXPECT_EQ(r.err.compare(0, 15, "kwtool online: "), 0) << r.err;
    }
    unsetenv("PIPWHIRL_SCORE_URL");
    // With neither --server nor the environment variable, the error reports that there is no score
    // service.
    r = Kwtool({"online", "table", "T"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no score service"), std::string::npos) << r.err;
}

}  // namespace
