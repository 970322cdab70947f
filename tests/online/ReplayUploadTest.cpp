// SPDX-License-Identifier: GPL-3.0-or-later
// The client's reading of the score server's verdicts on submitted games,
// and of the pipwhirl:// links that lead to stored games.
#include <gtest/gtest.h>

#include <string>

#include "online/ReplayUpload.h"

using namespace KW;

namespace {

// The frame of a server reply. Document puts the inner elements in place of "%s".
const char kDocument[] = "<leaderboard><onlinesync value=\"1\"/>%s</leaderboard>";

std::string Document(const std::string& inner) {
    std::string text = kDocument;
    // Replaces only the first "%s", and the inner text is put in unescaped.
    return text.replace(text.find("%s"), 2, inner);
}

// Status and body together decide the outcome. Verified needs status 200 and a score that fits in
// 32 unsigned bits. 422 gives a refusal with a reason word. 413, 403 and 503 have fixed meanings,
// and only 503 sets busy. Any other status fails with "answered" and the first body line.
TEST(ReadSubmissionAnswer, EachAnswerOfTheServer) {
    using V = ReplayVerdict;
    struct Case {
        int status;
        std::string body;
        V::Outcome outcome;
        const char* reason;  // refused: the word; failed: a part of the line
        uint32_t score, rank;
        bool busy;
    } cases[] = {
        {200,
         Document("<replay status=\"verified\" leaderboard=\"PipwhirlHard\" score=\"4294967295\" rank=\"3\" "
                  "id=\"18446744073709551615\"/>"),
         V::Outcome_Verified, "", 4294967295u, 3, false},
        // A rank the server could not tell is 0; the game then says only
        // that the game was verified.
        {200, Document("<replay status=\"verified\" leaderboard=\"PipwhirlEasy\" score=\"12\"/>"), V::Outcome_Verified,
         "", 12, 0, false},
        {422, Document("<replay status=\"refused\" reason=\"mismatch\"/>"), V::Outcome_Refused, "mismatch", 0, 0, false},
        {422, Document("<replay status=\"refused\" reason=\"duplicate\"/>"), V::Outcome_Refused, "duplicate", 0, 0,
         false},
        // A reason a newer server may give is kept as it is when it looks
        // like one, and is "unknown" otherwise.
        {422, Document("<replay status=\"refused\" reason=\"too_early\"/>"), V::Outcome_Refused, "too_early", 0, 0,
         false},
        {422, Document("<replay status=\"refused\" reason=\"a&lt;b\"/>"), V::Outcome_Refused, "unknown", 0, 0, false},
        {413, "too long\n", V::Outcome_Refused, "too_long", 0, 0, false},
        {403, "unknown player\n", V::Outcome_Refused, "unregistered", 0, 0, false},
        {503, "busy\n", V::Outcome_Failed, "busy", 0, 0, true},
        {400, "bad package\nsecond line", V::Outcome_Failed, "answered 400: bad package", 0, 0, false},
        {500, "", V::Outcome_Failed, "answered 500", 0, 0, false},
        {200, Document(""), V::Outcome_Failed, "no verdict", 0, 0, false},
        {200, "not xml at all", V::Outcome_Failed, "no verdict", 0, 0, false},
        {200, Document("<replay status=\"verified\" score=\"-1\"/>"), V::Outcome_Failed, "no score", 0, 0, false},
        {200, Document("<replay status=\"verified\" score=\"4294967296\"/>"), V::Outcome_Failed, "no score", 0, 0, false},
        {422, Document("<replay status=\"verified\" score=\"5\"/>"), V::Outcome_Failed, "no verdict", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        HttpAnswer answer;
        answer.status = c.status;
        answer.body = c.body;
        ReplayVerdict v = ReadSubmissionAnswer(answer);
        EXPECT_EQ(v.outcome, c.outcome);
        EXPECT_EQ(v.busy, c.busy);
        // A refusal's reason must match exactly. A failure's reason need only contain the expected
        // text.
        if (c.outcome == V::Outcome_Refused) {
            EXPECT_EQ(v.reason, c.reason);
        }
        if (c.outcome == V::Outcome_Failed) {
            EXPECT_NE(v.reason.find(c.reason), std::string::npos) << v.reason;
        }
        // Score and rank are checked only for verified answers.
        if (c.outcome == V::Outcome_Verified) {
            EXPECT_EQ(v.score, c.score);
            EXPECT_EQ(v.rank, c.rank);
        }
    }
    // The id can take the largest 64-bit unsigned value, and the leaderboard name is read back.
    HttpAnswer verified;
    verified.status = 200;
    verified.body = cases[0].body;
    ReplayVerdict v = ReadSubmissionAnswer(verified);
    EXPECT_EQ(v.id, 18446744073709551615ull);
    EXPECT_EQ(v.leaderboard, "PipwhirlHard");
}

// A link from a web page only ever becomes an http request for a stored
// replay on the host it names: never a file, another path or another host.
TEST(ReplayLinkToURL, OnlyReplaysOverHttp) {
    // Only pipwhirl links, in any letter case, are accepted. They must name a plain host and an
    // optional port from 1 to 65535, the path /replay and a single id query. The id must be a
    // positive decimal that fits in a signed 64-bit value. The result is an http URL with leading
    // zeros dropped from the id.
    struct Case {
        const char* link;
        const char* url;  // null: refused
    } cases[] = {
        {"pipwhirl://127.0.0.1:8080/replay?id=12", "http://127.0.0.1:8080/replay?id=12"},
        {"PipWhirl://scores.example.org/replay?id=9223372036854775807",
         "http://scores.example.org/replay?id=9223372036854775807"},
        {"pipwhirl://a-b.example/replay?id=007", "http://a-b.example/replay?id=7"},
        {"http://127.0.0.1/replay?id=1", nullptr},
        {"file:///tmp/game.replay", nullptr},
        {"pipwhirl:///etc/passwd", nullptr},
        {"pipwhirl://h/etc/passwd?id=1", nullptr},
        {"pipwhirl://h/replay/../x?id=1", nullptr},
        {"pipwhirl://h/replay", nullptr},
        {"pipwhirl://h/replay?id=", nullptr},
        {"pipwhirl://h/replay?id=0", nullptr},
        {"pipwhirl://h/replay?id=-1", nullptr},
        {"pipwhirl://h/replay?id=9223372036854775808", nullptr},
        {"pipwhirl://h/replay?id=1&x=2", nullptr},
        {"pipwhirl://h/replay?id=1#top", nullptr},
        {"pipwhirl://h/replay?id=1\n", nullptr},
        {"pipwhirl://user@h/replay?id=1", nullptr},
        {"pipwhirl://evil.example@127.0.0.1/replay?id=1", nullptr},
        {"pipwhirl://h:0/replay?id=1", nullptr},
        {"pipwhirl://h:65536/replay?id=1", nullptr},
        {"pipwhirl://h:/replay?id=1", nullptr},
        {"pipwhirl://[::1]/replay?id=1", nullptr},
        {"pipwhirl://-h/replay?id=1", nullptr},
        {"pipwhirl://h%2f/replay?id=1", nullptr},
        {"pipwhirl:/h/replay?id=1", nullptr},
        {"pipwhirl://", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        std::string url, error;
        EXPECT_EQ(ReplayLinkToURL(c.link, url, error), c.url != nullptr);
        EXPECT_EQ(url, c.url ? c.url : "");
        if (!c.url) {
            EXPECT_NE(error.find("pipwhirl://"), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        }
    }
    std::string url, error;
    // A null link is refused.
    EXPECT_FALSE(ReplayLinkToURL(nullptr, url, error));
    // A 3000-character host is refused, and the message quoting it is cut short.
    EXPECT_FALSE(ReplayLinkToURL(("pipwhirl://" + std::string(3000, 'a') + "/replay?id=1").c_str(), url, error));
    EXPECT_LT(error.size(), 200u) << "a long link is cut in the message";
}

}  // namespace
