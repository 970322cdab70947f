// SPDX-License-Identifier: GPL-3.0-or-later
// pipwhirl-scoreserver: the HTTP score service the game talks to.
//
//   /tallyhall.php?package=...   register, add and xml (table) commands as
//                                the game sends them (protected, Base64)
//   /tallyhall.php?cmd=show&...  a plain HTML page of a table
//   /isuptodate.php?name=&ver=&sys=   "N" when ver is older than the
//                                latest version, else "Y"
//   /healthz                     "ok" while the database answers (503 not)
//
// Replies to the game are XML in the leaderboards.dat vocabulary with an
// "onlinesync" element, always with a Content-Length. Mail addresses are
// never sent to anybody.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "HTTPServer.h"
#include "ScoreStore.h"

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

private:
    Reply HandleCommand(const std::string& text, uint32_t now);
    Reply HandleShow(const std::string& query, uint32_t now);
    Reply Command(const KW::StringPairs& params, const std::string& cmd, uint32_t now);
    Reply Page(const KW::StringPairs& params, uint32_t now);
    Reply Route(const HTTPRequest& request);

    Options options;
    ScoreStore store;
    std::unique_ptr<HTTPServer> http;
};

// The start of the time range the game asks for: 0 and 1 all time, 2 the
// last 30 days, 3 the last 7 days, 4 the last 24 hours (others: all time).
uint32_t TimeRangeStart(unsigned range, uint32_t now);

// Text for an XML attribute value or an HTML text: & < > " ' and control
// bytes become references.
std::string XMLEscape(const std::string& text);

}  // namespace scoreserver
