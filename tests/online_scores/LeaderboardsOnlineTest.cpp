// SPDX-License-Identifier: GPL-3.0-or-later
// The leaderboards against a small score service on 127.0.0.1 that this
// test runs itself (TinyService.h), so the number and content of the
// requests can be checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data/Settings.h"
#include "online/Leaderboards.h"
#include "online/ScoreService.h"
#include "online/URL.h"
#include "online_scores/TinyService.h"

namespace {

using test::TinyService;

// The value of one parameter of a command text, decoded.
std::string Param(const std::string& command, const std::string& name) {
    // Prefixing "&" to the command lets the first parameter be found like the later ones. For
    // example, Param("cmd=add&score=7000", "score") searches "&cmd=add&score=7000" for "&score=",
    // starts the value after it and runs to the end, giving "7000". A missing parameter gives
    // "(none)", so it can never match an expected empty value.
    std::string key = "&" + name + "=";
    std::string text = "&" + command;
    size_t at = text.find(key);
    if (at == std::string::npos) return "(none)";
    at += key.size();
    size_t end = text.find('&', at);
    // With no later '&' the value runs to the end of the text; otherwise it stops just before that
    // '&'.
    std::string raw = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    KW::TString decoded;
    // Values arrive percent-encoded, so a name such as "Ann & Bo=1" shows up here as one value and
    // is only turned back into text after it has been cut out.
    KW::PercentDecode(raw.c_str(), unsigned(raw.size()), decoded);
    return decoded.c_str();
}

// Each test gets a fresh service, settings and leaderboards. Members are built in declaration
// order, so the service is listening before SetUp reads its URL, and settings exists before boards
// takes its address.
class LeaderboardsOnline : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(service.URL().empty());
        // Points the leaderboards at this test's local service; it is set before any call that
        // could send a request.
        setenv("PIPWHIRL_SCORE_URL", service.URL().c_str(), 1);
        // Table id 0 with online name "PipwhirlNormal"; that name is expected in the "leaderboard"
        // parameter of the add command.
        table = boards.RegisterTable(0, "Normal", "PipwhirlNormal", KW::Leaderboard_ScoreFormat_Int64, 64);
        // The defaults 10000 and 1000 bracket the scores entered later, which fixes the ranks
        // checked below.
        table->FillWithDefaults({{"Marlow", 10000}, {"Tobin", 1000}});
    }
    // Removed again so the setting cannot leak into later tests.
    void TearDown() override { unsetenv("PIPWHIRL_SCORE_URL"); }

    TinyService service;
    KW::Settings settings;
    KW::Leaderboards boards{&settings};
    KW::Leaderboard_Table* table = nullptr;
};

// A score entered while logged out sends nothing; after login, registration and a non-zero score
// are sent, and a zero score is not.
TEST_F(LeaderboardsOnline, LoggedOutScoresStayLocalLoggedInTheyAreSent) {
    KW::Leaderboard_Score score = KW::Leaderboard_Score::FromSigned(5000);
    boards.EnterScore(0, score, "Ann", false);
    EXPECT_TRUE(service.Commands().empty());

    // The '&' and '=' in the name check that encoding keeps the whole name inside the one "name"
    // parameter.
    boards.SetOnlinePlayerName(KW::TString("Ann & Bo=1"), KW::TString("ann+x@example.org"));
    ASSERT_TRUE(boards.IsConnectedToOnlineService());
    EXPECT_EQ(settings.Get(KW::kOnlineScoreMail), "ann+x@example.org");
    KW::Leaderboard_Score next = KW::Leaderboard_Score::FromSigned(7000);
    boards.EnterScore(0, next, nullptr, false);
    KW::Leaderboard_Score zero = KW::Leaderboard_Score::FromSigned(0);
    // A zero score must not reach the service; the count of exactly two commands below checks
    // this.
    boards.EnterScore(0, zero, nullptr, false);

    std::vector<std::string> commands = service.Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(Param(commands[0], "cmd"), "register");
    EXPECT_EQ(Param(commands[0], "mail"), "ann+x@example.org");
    EXPECT_EQ(Param(commands[0], "name"), "Ann & Bo=1");
    EXPECT_EQ(Param(commands[1], "cmd"), "add");
    EXPECT_EQ(Param(commands[1], "leaderboard"), "PipwhirlNormal");
    EXPECT_EQ(Param(commands[1], "score"), "7000");
    EXPECT_EQ(Param(commands[1], "mail"), "ann+x@example.org");
    // The local list is 10000, 7000, 5000, 1000, so 7000 is rank 2. It was entered with a null
    // name and therefore carries the online player name.
    EXPECT_EQ(table->GetEntryByRank(2, true)->name, "Ann & Bo=1");
}

TEST_F(LeaderboardsOnline, FailedRegistrationLogsOut) {
    // A 500 reply to the registration must leave the player logged out and clear the stored mail.
    service.Answer(500, "");
    boards.SetOnlinePlayerName(KW::TString("Ann"), KW::TString("ann@example.org"));
    EXPECT_FALSE(boards.IsConnectedToOnlineService());
    EXPECT_EQ(settings.Get(KW::kOnlineScoreMail), "");
    // Status 200 is not enough on its own; a body without XML also fails.
    service.Answer(200, "no xml here");
    boards.SetOnlinePlayerName(KW::TString("Ann"), KW::TString("ann@example.org"));
    EXPECT_FALSE(boards.IsConnectedToOnlineService()) << "a reply without XML is a failure";
    // Both failed registrations did reach the service: one command each.
    EXPECT_EQ(service.Commands().size(), 2u);
}

// The default answer is a synced list with no entries. Each mode, and each new login, asks for it
// once, however often the empty table is read.
TEST_F(LeaderboardsOnline, EmptyOnlineListIsAskedForOncePerModeAndLogin) {
    boards.SetLeaderboardMode(1);
    // The service answers, but has nothing for the table.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(table->GetEntryByRank(1, false), nullptr);
    // Five reads of the empty table made one "xml" request, whose timerange is the mode that was
    // set.
    ASSERT_EQ(service.Commands().size(), 1u);
    EXPECT_EQ(Param(service.Commands()[0], "cmd"), "xml");
    EXPECT_EQ(Param(service.Commands()[0], "timerange"), "1");

    // A new mode counts as a new list and is asked for again.
    boards.SetLeaderboardMode(2);
    table->GetEntryByRank(1, false);
    table->GetEntryByRank(1, false);
    ASSERT_EQ(service.Commands().size(), 2u);
    EXPECT_EQ(Param(service.Commands()[1], "timerange"), "2");

    boards.SetOnlinePlayerName(KW::TString("Ann"), KW::TString("ann@example.org"));  // register
    table->GetEntryByRank(1, false);
    table->GetEntryByRank(1, false);
    // Index 2 is the registration and index 3 the list request after login, which now carries the
    // player's mail.
    ASSERT_EQ(service.Commands().size(), 4u);
    EXPECT_EQ(Param(service.Commands()[3], "mail"), "ann@example.org");
}

TEST_F(LeaderboardsOnline, FailedListRequestWaitsBeforeTheNextTry) {
    boards.SetLeaderboardMode(1);
    // After a failed request no new one is made until 0.3 s have passed; the sleep below waits 0.4
    // s.
    boards.SetOnlineRetryDelay(0.3);
    service.Answer(404, "");
    for (int i = 0; i < 5; ++i) table->GetEntryByRank(1, false);
    // All five reads fall within the delay, so only the failed 404 request was sent.
    EXPECT_EQ(service.Commands().size(), 1u);
    usleep(400 * 1000);
    service.Answer(200,
                   "<leaderboard><onlinesync/><online_entry value=\"PipwhirlNormal\"><rank value=\"1\"/>"
                   "<score value=\"42\"/><name value=\"Zoe\"/></online_entry></leaderboard>");
    KW::Leaderboard_TableEntry* first = table->GetEntryByRank(1, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "Zoe");
    EXPECT_EQ(service.Commands().size(), 2u);
    // A filled list is not asked for again.
    table->GetEntryByRank(2, false);
    EXPECT_EQ(service.Commands().size(), 2u);
}

// The game's own tables open the server's public page, in the game's
// language; any other table the service's page of that table.
TEST_F(LeaderboardsOnline, WebPageOfATable) {
    const std::string server = service.URL().substr(0, service.URL().rfind('/'));
    KW::TString url;
    ASSERT_TRUE(boards.BuildScoreTablePageURL(0, url));
    EXPECT_EQ(url, (server + "/?board=normal").c_str());
    boards.SetShowPageLanguage("de");
    ASSERT_TRUE(boards.BuildScoreTablePageURL(0, url));
    EXPECT_EQ(url, (server + "/?board=normal&lang=de").c_str());
    // No table is registered under id 5, so no URL is built.
    EXPECT_FALSE(boards.BuildScoreTablePageURL(5, url));

    boards.RegisterTable(7, "Other", "OtherTable", KW::Leaderboard_ScoreFormat_Int64, 64);
    ASSERT_TRUE(boards.BuildScoreTablePageURL(7, url));
    // A table that is not one of the game's own links to the service's "show" command with the
    // first 25 entries.
    EXPECT_EQ(url, (service.URL() + "?cmd=show&leaderboard=OtherTable&start=1&count=25&nav=1").c_str());
    boards.SetShowPageStyle("dark");
    ASSERT_TRUE(boards.BuildScoreTablePageURL(7, url));
    // The page style is appended as a "css" parameter.
    EXPECT_EQ(url, (service.URL() + "?cmd=show&leaderboard=OtherTable&start=1&count=25&nav=1&css=dark").c_str());
}

}  // namespace
