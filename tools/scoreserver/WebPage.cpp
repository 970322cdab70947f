// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebPage.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "ScoreServer.h"
#include "online/ReplaySubmission.h"
#include "online/URL.h"

namespace scoreserver {

namespace {

// Every visible string of the page in one language; RenderWebPage picks one set and inserts these
// texts as they are, without escaping, so they must stay valid HTML text.
struct Texts {
    const char* title;
    const char* boards[3];
    const char* ranges[4];
    const char* rank;
    const char* name;
    const char* score;
    const char* date;
    const char* find_label;
    const char* find_button;
    const char* no_scores;
    const char* previous;
    const char* next;
    // Filled by Format with the current page and then the page count.
    const char* page_of;  // %u %u
    const char* verified;
    const char* verified_legend;
    const char* replay;
    const char* watch;
    // Filled by snprintf with the already escaped name and the rank; the result is cut at 399
    // bytes.
    const char* found_rank;  // %s (escaped name) %u
    const char* not_found;
    const char* difficulty;
    const char* period;
};

const Texts kEnglish = {
    "High scores",
    {"Easy", "Normal", "Hard"},
    {"All time", "Month", "Week", "Day"},
    "Rank",
    "Name",
    "Score",
    "Date",
    "Find a player",
    "Find",
    "No scores yet.",
    "Previous",
    "Next",
    "Page %u of %u",
    "Verified: the server played this game again",
    "verified game, played again by the server",
    "Replay",
    "Watch in Pipwhirl",
    "%s: rank %u",
    "Nobody of that name on this table.",
    "Difficulty",
    "Period",
};

// The string is split after each byte escape because a \x escape goes on taking hex digits, and
// the c or f that follows would otherwise join it.
const Texts kGerman = {
    "Bestenliste",
    {"Leicht", "Normal", "Schwer"},
    {"Gesamt", "Monat", "Woche", "Tag"},
    "Rang",
    "Name",
    "Punkte",
    "Datum",
    "Spieler suchen",
    "Suchen",
    "Noch keine Punkte.",
    "Zur\xC3\xBC" "ck",
    "Weiter",
    "Seite %u von %u",
    "Gepr\xC3\xBC" "ft: der Server hat dieses Spiel nachgespielt",
    "gepr\xC3\xBC" "ftes Spiel, vom Server nachgespielt",
    "Aufzeichnung",
    "In Pipwhirl ansehen",
    "%s: Rang %u",
    "Niemand dieses Namens in dieser Tabelle.",
    "Schwierigkeit",
    "Zeitraum",
};

// The query values of the links and the search form; a board indexes kBoardKeys directly, and a
// range (1 to 4) indexes kRangeKeys as range - 1.
const char* const kBoardKeys[3] = {"easy", "normal", "hard"};
const char* const kRangeKeys[4] = {"all", "month", "week", "day"};

// Fills a template holding at most two %u; snprintf cuts longer results at 127 characters.
std::string Format(const char* format, unsigned a, unsigned b) {
    char text[128];
    snprintf(text, sizeof(text), format, a, b);
    return text;
}

// Seconds since the epoch as a UTC date, e.g. 86400 gives 1970-01-02; an empty string when the
// time cannot be split into parts or written.
std::string Date(uint32_t date) {
    time_t t = time_t(date);
    tm parts;
    char text[16];
    if (!gmtime_r(&t, &parts) || !strftime(text, sizeof(text), "%Y-%m-%d", &parts)) return "";
    return text;
}

// A link to a view of the table (escaped for an attribute).
std::string Link(const WebPageView& v, unsigned board, unsigned range, unsigned page, const char* anchor = nullptr) {
    // Callers pass a board below 3 and a range from 1 to 4, already normalised. E.g. board 2,
    // range 3, page 2, lang de and anchor "#r26" give /?board=hard&range=week&page=2&lang=de#r26.
    std::string link = std::string("/?board=") + kBoardKeys[board] + "&range=" + kRangeKeys[range - 1];
    // Page 1 and English are the defaults, so they are left out of the link.
    if (page > 1) link += "&page=" + std::to_string(page);
    if (v.lang != "en") link += "&lang=" + v.lang;
    if (anchor) link += anchor;
    // Escaped as a whole once the query is complete, since the separators and the language text
    // all land inside an href attribute.
    return XMLEscape(link);
}

}  // namespace

std::string PageLanguage(const std::string& choice, const std::string& acceptLanguage) {
    // Only the two known codes count as a choice; anything else falls back to the header.
    if (choice == "de" || choice == "en") return choice;
    // The first of German or English the list names (weights aside: the
    // order is how browsers send them).
    std::string lower;
    for (char c : acceptLanguage) lower += char(tolower(static_cast<unsigned char>(c)));
    // A plain substring search on the lowered header: "en-US,de;q=0.8" finds en at 0 and de at 6,
    // so the page is English; an empty header finds neither and also gives English.
    size_t de = lower.find("de"), en = lower.find("en");
    return de != std::string::npos && (en == std::string::npos || de < en) ? "de" : "en";
}

std::string WatchHost(const std::string& host) {
    // Only letters, digits, dots, dashes, colons and brackets get through, enough for a name, an
    // IPv4 or bracketed IPv6 address and a port; a single other character rejects the whole
    // header.
    if (host.empty() || host.size() > 255) return "";
    for (char c : host)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
            return "";
    return host;
}

std::string RenderWebPage(const WebPageView& v) {
    // Any language other than "de" renders in English.
    const Texts& t = v.lang == "de" ? kGerman : kEnglish;
    // Out-of-range values fall back to the normal board and to all time, so the array lookups
    // below stay in bounds.
    const unsigned board = v.board < 3 ? v.board : 1;
    const unsigned range = v.range >= 1 && v.range <= 4 ? v.range : 1;
    // Ceiling division: 0 players still give 1 page, 25 give 1 and 26 give 2.
    const unsigned pages = v.total == 0 ? 1 : (v.total + kWebPageRows - 1) / kWebPageRows;
    std::string h;
    h.reserve(16384);
    h += "<!DOCTYPE html>\n<html lang=\"" + v.lang + "\">\n<head>\n<meta charset=\"utf-8\">\n";
    h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    h += std::string("<title>Pipwhirl: ") + t.title + " (" + t.boards[board] + ", " + t.ranges[range - 1] +
         ")</title>\n";
    // No icon to fetch: the page needs nothing but itself and its style.
    h += "<link rel=\"icon\" href=\"data:,\">\n";
    h += "<link rel=\"stylesheet\" href=\"/static/scores.css\">\n";
    // This inline rule comes after the linked sheet, so its --font wins and the page uses system
    // fonts instead of the served ones.
    if (!v.fonts) h += "<style>:root{--font:system-ui,sans-serif}</style>\n";
    h += "</head>\n<body>\n<main class=\"panel\">\n";
    h += std::string("<h1>") + t.title + "</h1>\n";

    h += std::string("<nav class=\"tabs\" aria-label=\"") + t.difficulty + "\">";
    for (unsigned b = 0; b < 3; ++b)
        h += "<a class=\"tab\" href=\"" + Link(v, b, range, 1) + "\"" + (b == board ? " aria-current=\"page\"" : "") +
             ">" + t.boards[b] + "</a>";
    h += "</nav>\n";
    h += std::string("<nav class=\"ranges\" aria-label=\"") + t.period + "\">";
    for (unsigned r = 1; r <= 4; ++r)
        h += "<a href=\"" + Link(v, board, r, 1) + "\"" + (r == range ? " aria-current=\"page\"" : "") + ">" +
             t.ranges[r - 1] + "</a>";
    h += "</nav>\n";

    // A GET to / whose hidden fields keep the board, range and language of the view while a name
    // is searched.
    h += "<form class=\"find\" method=\"get\" action=\"/\">";
    h += std::string("<input type=\"hidden\" name=\"board\" value=\"") + kBoardKeys[board] + "\">";
    h += std::string("<input type=\"hidden\" name=\"range\" value=\"") + kRangeKeys[range - 1] + "\">";
    if (v.lang != "en") h += "<input type=\"hidden\" name=\"lang\" value=\"" + v.lang + "\">";
    h += std::string("<label for=\"name\">") + t.find_label + "</label>";
    h += "<input id=\"name\" name=\"name\" type=\"search\" maxlength=\"64\" value=\"" + XMLEscape(v.name) + "\">";
    h += std::string("<button type=\"submit\">") + t.find_button + "</button></form>\n";
    if (v.searched) {
        h += "<ul class=\"found\">";
        if (v.found.empty()) h += std::string("<li>") + t.not_found + "</li>";
        for (const TableRow& row : v.found) {
            // The page holding this rank: rank 25 is on page 1 and rank 26 on page 2. The #r
            // anchor then points at the row's id, which the style sheet outlines as the target.
            unsigned page = (row.rank - 1) / kWebPageRows + 1;
            char text[400];
            snprintf(text, sizeof(text), t.found_rank, XMLEscape(row.name).c_str(), row.rank);
            std::string anchor = "#r" + std::to_string(row.rank);
            h += "<li><a href=\"" + Link(v, board, range, page, anchor.c_str()) + "\">" + text + "</a></li>";
        }
        h += "</ul>\n";
    }

    // With no rows, neither the table nor the legend for the check mark is written.
    if (v.rows.empty()) {
        h += std::string("<p class=\"empty\">") + t.no_scores + "</p>\n";
    } else {
        h += "<table class=\"scores\">\n<thead><tr><th scope=\"col\" class=\"rank\">" + std::string(t.rank) +
             "</th><th scope=\"col\">" + t.name + "</th><th scope=\"col\" class=\"score\">" + t.score +
             "</th><th scope=\"col\" class=\"date\">" + t.date + "</th></tr></thead>\n<tbody>\n";
        for (const TableRow& row : v.rows) {
            std::string rank = std::to_string(row.rank);
            h += "<tr id=\"r" + rank + "\"><td class=\"rank\">" + rank + ".</td><td class=\"name\"><span>" +
                 XMLEscape(row.name) + "</span>";
            if (row.replay) {
                std::string id = std::to_string(row.replay);
                h += std::string(" <span class=\"verified\" title=\"") + t.verified + "\" aria-label=\"" + t.verified +
                     "\">&#10003;</span><span class=\"links\"><a href=\"/replay?id=" + id + "\" download=\"pipwhirl-" +
                     id + ".replay\">" + t.replay + "</a>";
                if (!v.watch_host.empty())
                    h += "<a href=\"pipwhirl://" + XMLEscape(v.watch_host) + "/replay?id=" + id + "\">" + t.watch + "</a>";
                h += "</span>";
            }
            char score[24];
            // PRIu64 formats the score as a 64-bit unsigned value: at most 20 digits, which 24
            // bytes hold with the terminator.
            snprintf(score, sizeof(score), "%" PRIu64, row.score);
            h += std::string("</td><td class=\"score\">") + score + "</td><td class=\"date\"><time datetime=\"" +
                 Date(row.date) + "\">" + Date(row.date) + "</time></td></tr>\n";
        }
        h += "</tbody>\n</table>\n";
        h += std::string("<p class=\"legend\"><span class=\"verified\" aria-hidden=\"true\">&#10003;</span> ") +
             t.verified_legend + "</p>\n";
    }

    h += "<nav class=\"pages\">";
    if (v.page > 1) h += "<a rel=\"prev\" href=\"" + Link(v, board, range, v.page - 1) + "\">" + t.previous + "</a>";
    // The shown count is never below the current page, so a page past the end reads e.g. "Page 5
    // of 5" rather than "Page 5 of 2".
    h += "<span>" + Format(t.page_of, v.page, pages > v.page ? pages : v.page) + "</span>";
    // No next link on the last page or beyond it.
    if (v.page < pages) h += "<a rel=\"next\" href=\"" + Link(v, board, range, v.page + 1) + "\">" + t.next + "</a>";
    h += "</nav>\n</main>\n</body>\n</html>\n";
    return h;
}

// Built once on the first call and returned by reference, so every request for the sheet shares
// the same string.
const std::string& WebPageStyle() {
    // The game's menus: a cream panel with a dark plum edge and plum text on
    // a sky over green hills, gold tabs (the chosen one brighter), orange
    // focus rings, DejaVu Sans Bold.
    static const std::string kStyle = R"css(@font-face{font-family:"Pipwhirl";src:url("/static/font.ttf") format("truetype");font-weight:normal}
@font-face{font-family:"Pipwhirl";src:url("/static/font-bold.ttf") format("truetype");font-weight:bold}
:root{--font:"Pipwhirl",system-ui,sans-serif;--plum:#3d1f2b;--deep:#1a0d14;--cream:#fdf3dc;--stripe:#f5dfb0;--gold:#f3c04a;--gold-dark:#c8902a;--orange:#ff8c1a;--green:#3fae3a}
*{box-sizing:border-box}
html{background:linear-gradient(#4fb3ff 0,#9bd4ff 55%,#5cc94a 55%,#2b8a2e 100%) fixed;min-height:100%}
body{margin:0;padding:12px;font-family:var(--font);color:var(--plum);font-weight:bold}
.panel{max-width:760px;margin:0 auto;background:var(--cream);border:3px solid var(--plum);border-radius:12px;padding:16px 14px 20px;box-shadow:0 6px 0 rgba(26,13,20,.35)}
h1{margin:0 0 14px;text-align:center;font-size:2rem}
a{color:var(--plum)}
a:focus-visible,button:focus-visible,input:focus-visible{outline:3px solid var(--orange);outline-offset:2px}
.tabs{display:flex;gap:8px;justify-content:center;margin-bottom:10px}
.tab{flex:1;max-width:160px;text-align:center;text-decoration:none;padding:8px 4px;border:2px solid var(--plum);border-radius:8px;background:linear-gradient(#f6d27a,var(--gold-dark));font-size:1rem}
.tab[aria-current]{background:linear-gradient(#ffe9a3,var(--gold));box-shadow:inset 0 -3px 0 rgba(61,31,43,.25)}
.ranges{display:flex;flex-wrap:wrap;gap:4px 14px;justify-content:center;margin-bottom:12px}
.ranges a{padding:2px 2px;text-decoration:none;border-bottom:3px solid transparent}
.ranges a[aria-current]{border-bottom-color:var(--orange)}
.find{display:flex;flex-wrap:wrap;gap:6px;align-items:center;justify-content:center;margin-bottom:8px}
.find input{font:inherit;font-weight:normal;padding:5px 8px;border:2px solid var(--plum);border-radius:6px;min-width:0;width:12em;background:#fff;color:var(--deep)}
.find button{font:inherit;padding:5px 14px;border:2px solid var(--plum);border-radius:8px;background:linear-gradient(#ffe9a3,var(--gold));color:var(--plum);cursor:pointer}
.found{list-style:none;margin:0 0 8px;padding:0;text-align:center}
.scores{width:100%;border-collapse:collapse;font-size:1rem}
.scores th{text-align:left;padding:4px 8px;border-bottom:2px solid var(--plum)}
.scores td{padding:6px 8px;vertical-align:top}
.scores tbody tr:nth-child(odd){background:var(--stripe)}
.scores tr:target{outline:3px solid var(--orange);outline-offset:-3px}
.scores .rank{width:3.5em;white-space:nowrap}
.scores .score{text-align:right;white-space:nowrap}
.scores .date{white-space:nowrap;font-weight:normal}
.name span:first-child{overflow-wrap:anywhere}
.verified{color:var(--green);margin-left:2px}
.links{display:block;font-size:.8rem;font-weight:normal}
.links a{margin-right:12px}
.legend{font-size:.8rem;font-weight:normal;margin:8px 0 0}
.empty{text-align:center}
.pages{display:flex;gap:16px;justify-content:center;align-items:center;margin-top:14px}
@media (max-width:520px){body{padding:6px}.panel{padding:12px 8px 16px}h1{font-size:1.5rem}.scores .date{display:none}.scores td,.scores th{padding:5px 5px}}
)css";
    return kStyle;
}

}  // namespace scoreserver
