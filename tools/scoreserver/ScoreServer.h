// SPDX-License-Identifier: GPL-3.0-or-later
// pipwhirl-scoreserver: the HTTP score service the game talks to.
//
//   /tallyhall.php?package=...   register, add and xml (table) commands as
//                                the game sends them (protected, Base64)
//   /tallyhall.php?cmd=show&...  a plain HTML page of a table
//   /isuptodate.php?name=&ver=&sys=   "N" when ver is older than the
//                                latest version, else "Y"
//   /healthz                     "ok" while the database takes reads and
//                                writes (503 not)
//   POST /tallyhall.php?package=...   a finished game's replay, played
//                                again before its score counts
//                                (ReplaySubmission.h)
//   /replay?id=N                 a verified game's stored replay
//   /metrics                     counters in the Prometheus text format
//   /                            the public web page of the tables
//                                (WebPage.h), /static/ its style and font
//
// Replies to the game are XML in the leaderboards.dat vocabulary with an
// "onlinesync" element, always with a Content-Length. Mail addresses are
// never sent to anybody.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HTTPServer.h"
#include "ScoreStore.h"
#include "Verifier.h"

namespace KW {
class StringPairs;
}

namespace scoreserver {

struct Options {
    std::string bind = "127.0.0.1";
    int port = 8080;  // 0: any free port
    std::string db = "scores.db";
    uint32_t latest_version = 0;  // 0: every version is current
    HTTPOptions http;
    // Workers for the requests that read or write the database, and how
    // many such requests may wait for them (beyond: 503).
    unsigned database_threads = 16;
    int database_timeout_ms = kDatabaseTimeoutMs;  // PostgreSQL: connect, and each statement
    unsigned database_queue = 1024;
    // Submitted replays: who plays them again (none: every submission is
    // answered 503), on how many workers (0: one per processor), and how
    // many may wait (beyond: 503 with Retry-After).
    std::shared_ptr<ReplayVerifier> verifier;
    unsigned verify_threads = 0;
    unsigned verify_queue = 32;
    // Plain adds (scores without a replay) are refused.
    bool require_replays = false;
    bool log = true;
};

class ScoreServer {
public:
    explicit ScoreServer(const Options& options);
    ~ScoreServer();

    // Opens the database and binds the socket. Returns the bound port, or
    // -1 with a reason.
    int Start(std::string& error);
    // Serves until Stop (blocking).
    void Run();
    void Stop();

    // The endpoints without HTTP: query is the raw query text.
    Reply HandleTallyhall(const std::string& query, uint32_t now);
    Reply HandleIsUpToDate(const std::string& query);
    // A submitted game: query as for HandleTallyhall, body the replay.
    Reply HandleSubmission(const std::string& query, const std::string& body, uint32_t now);
    Reply HandleReplayDownload(const std::string& query);
    Reply HandleMetrics();
    Reply HandlePage(const HTTPRequest& request, uint32_t now);
    Reply HandleStatic(const std::string& name);

private:
    Reply HandleCommand(const std::string& text, uint32_t now);
    Reply HandleShow(const std::string& query, uint32_t now);
    Reply Command(const KW::StringPairs& params, const std::string& cmd, uint32_t now);
    Reply Page(const KW::StringPairs& params, uint32_t now);
    Reply Route(const HTTPRequest& request);
    Reply HandleHealth();
    Reply Refused(Verdict verdict, double seconds);
    void Count(const Reply& reply);

    Options options;
    ScoreStore store;
    std::unique_ptr<HTTPServer> http;
    int database_lane = -1, verify_lane = -1;
    std::string font_regular, font_bold;  // for the web page

    // For /metrics.
    static constexpr size_t kBuckets = 12;
    std::mutex metrics_mutex;
    std::map<std::pair<std::string, int>, uint64_t> requests;  // (command, status)
    std::map<std::string, uint64_t> verifications;             // by outcome
    std::array<uint64_t, kBuckets + 1> verify_buckets = {};    // cumulative at output
    double verify_seconds = 0.0;
    uint64_t verify_count = 0;
};

// The start of the time range the game asks for: 0 and 1 all time, 2 the
// last 30 days, 3 the last 7 days, 4 the last 24 hours (others: all time).
uint32_t TimeRangeStart(unsigned range, uint32_t now);

// Text for an XML attribute value or an HTML text: & < > " ' and control
// bytes become references.
std::string XMLEscape(const std::string& text);

}  // namespace scoreserver
