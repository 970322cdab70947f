// SPDX-License-Identifier: GPL-3.0-or-later
// The public web page of the score tables (GET /): the three difficulties as
// tabs, all time / month / week / day, 25 rows a page with paging, a player
// found by name, verified games marked with their replay to download and a
// link that opens it in the game. Plain HTML and one style sheet in the
// game's colours and font, all served by the score server itself: no script,
// nothing from elsewhere. English or German, as the browser prefers.
#pragma once

#include <string>
#include <vector>

#include "ScoreStore.h"

namespace scoreserver {

// Rows a page of the web table shows.
constexpr unsigned kWebPageRows = 25;

struct WebPageView {
    std::string lang = "en";  // "en" or "de"
    unsigned board = 1;       // 0 easy, 1 normal, 2 hard
    unsigned range = 1;       // 1 all time, 2 month, 3 week, 4 day
    unsigned page = 1;        // from 1
    unsigned total = 0;       // players ranked
    std::vector<TableRow> rows;
    bool searched = false;
    std::string name;              // the name looked for
    std::vector<TableRow> found;   // its entries (rank set), best first
    std::string watch_host;        // host[:port] for pipwhirl:// links; empty: none
    bool fonts = false;            // the game's fonts are served
};

// The page's language: "de" when the browser puts German before English,
// else "en"; an explicit choice (?lang=) wins.
std::string PageLanguage(const std::string& choice, const std::string& acceptLanguage);

// host[:port] from a Host header when it is a plain name or address with an
// optional port, else empty (never a text a link could be bent with).
std::string WatchHost(const std::string& hostHeader);

std::string RenderWebPage(const WebPageView& view);

// The style sheet (/static/scores.css).
const std::string& WebPageStyle();

}  // namespace scoreserver
