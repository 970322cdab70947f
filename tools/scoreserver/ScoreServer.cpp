// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScoreServer.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/StringPairs.h"
#include "online/ScoreService.h"
#include "online/URL.h"

namespace scoreserver {

namespace {

// Limits on what a request may carry. The table of a game holds 25 entries;
// nobody needs more than 100 at once.
const unsigned kMaxMail = 254;
const unsigned kMaxName = 64;
const unsigned kMaxBoard = 64;
const unsigned kMaxCount = 100;
const size_t kMaxPackage = 4096;

using Params = KW::StringPairs;

void ParseQuery(const std::string& query, Params& params) {
    KW::ParseQuery(query.data(), unsigned(query.size()), params);
}

std::string Param(const Params& params, const char* name) {
    return std::string(params.ValueByNameI(name).c_str(), size_t(params.ValueByNameI(name).Length()));
}

// Decimal digits only, nothing around them, no overflow.
bool ParseU64(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    value = strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

bool ParseU32(const std::string& text, uint32_t& value) {
    uint64_t v;
    if (!ParseU64(text, v) || v > 0xFFFFFFFFull) return false;
    value = uint32_t(v);
    return true;
}

bool HasControlBytes(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool ValidMail(const std::string& mail) {
    if (mail.empty() || mail.size() > kMaxMail || mail.find('@') == std::string::npos) return false;
    for (unsigned char c : mail)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

bool ValidBoard(const std::string& board) {
    return !board.empty() && board.size() <= kMaxBoard && !HasControlBytes(board);
}

// A display name: control bytes become blanks, at most kMaxName bytes, never
// cut inside a UTF-8 sequence.
std::string CleanName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = ' ';
    if (out.size() > kMaxName) {
        size_t cut = kMaxName;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

Reply Error(int status, const char* text) {
    Reply r;
    r.status = status;
    r.body = std::string(text) + "\n";
    return r;
}

Reply XMLReply(const std::string& inner) {
    Reply r;
    r.content_type = "text/xml; charset=utf-8";
    r.body = "<leaderboard><onlinesync value=\"1\"/>" + inner + "</leaderboard>";
    return r;
}

std::string Number(uint64_t value) {
    char text[24];
    snprintf(text, sizeof(text), "%" PRIu64, value);
    return text;
}

std::string OnlineEntry(const std::string& board, unsigned rank, uint64_t score, uint32_t date,
                        const std::string& name, bool own, bool placeholder) {
    std::string e = "<online_entry value=\"" + XMLEscape(board) + "\">";
    e += "<rank value=\"" + Number(rank) + "\"/>";
    e += "<score value=\"" + Number(score) + "\"/>";
    e += "<date value=\"" + Number(date) + "\"/>";
    e += "<name value=\"" + XMLEscape(name) + "\"/>";
    if (own) e += "<own_score value=\"1\"/>";
    if (placeholder) e += "<no_scores_yet value=\"1\"/>";
    return e + "</online_entry>";
}

// What the table and the page commands have in common.
struct TableQuery {
    std::string board;
    unsigned start = 1;
    unsigned count = 25;
    uint32_t range = 1;
};

bool ReadTableQuery(const Params& params, TableQuery& q) {
    q.board = Param(params, "leaderboard");
    uint32_t v;
    if (ParseU32(Param(params, "start"), v) && v >= 1) q.start = v < 0x7FFFFFFF ? v : 0x7FFFFFFF;
    if (ParseU32(Param(params, "count"), v) && v >= 1) q.count = v < kMaxCount ? v : kMaxCount;
    ParseU32(Param(params, "timerange"), q.range);
    return ValidBoard(q.board);
}

std::string FormatDate(uint32_t date) {
    time_t t = time_t(date);
    tm parts;
    char text[32];
    if (!gmtime_r(&t, &parts) || !strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &parts)) return "";
    return text;
}

std::string ShowLink(const std::string& board, unsigned start, unsigned count, unsigned range, const std::string& css) {
    KW::TString link("?cmd=show&leaderboard=");
    KW::PercentEncode(board.c_str(), link);
    link.ConcatPrintf("&start=%u&count=%u&nav=1&timerange=%u", start, count, range);
    if (!css.empty()) {
        link += "&css=";
        KW::PercentEncode(css.c_str(), link);
    }
    return XMLEscape(link.c_str());
}

// A database name fit for a log: the password of a URI left out.
std::string Redacted(const std::string& db) {
    size_t scheme = db.find("://");
    size_t at = db.find('@');
    if (scheme == std::string::npos || at == std::string::npos) return db;
    size_t colon = db.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return db;
    return db.substr(0, colon + 1) + "***" + db.substr(at);
}

}  // namespace

std::string XMLEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (c < 0x20 || c == 0x7F) out += "&#" + std::to_string(unsigned(c)) + ";";
            else out += char(c);
        }
    }
    return out;
}

uint32_t TimeRangeStart(unsigned range, uint32_t now) {
    uint32_t span;
    switch (range) {
    case 2: span = 30u * 86400u; break;
    case 3: span = 7u * 86400u; break;
    case 4: span = 86400u; break;
    default: return 0;
    }
    return now > span ? now - span : 0;
}

ScoreServer::ScoreServer(const Options& options) : options(options) {}

ScoreServer::~ScoreServer() = default;

Reply ScoreServer::HandleTallyhall(const std::string& query, uint32_t now) {
    Params params;
    ParseQuery(query, params);
    if (params.ValueByNameI("cmd").Equals("show")) return HandleShow(query, now);
    const KW::TString& package = params.ValueByNameI("package");
    if (package.Empty()) return Error(400, "missing package");
    if (size_t(package.Length()) > kMaxPackage) return Error(400, "bad package");
    KW::TString text;
    if (!KW::UnpackTallyhallPackage(package.c_str(), unsigned(package.Length()), text, kMaxPackage))
        return Error(400, "bad package");
    return HandleCommand(std::string(text.c_str(), size_t(text.Length())), now);
}

Reply ScoreServer::HandleCommand(const std::string& text, uint32_t now) {
    Params params;
    ParseQuery(text, params);
    std::string cmd = Param(params, "cmd");
    Reply reply = Command(params, cmd, now);
    reply.command = cmd;
    return reply;
}

Reply ScoreServer::Command(const Params& params, const std::string& cmd, uint32_t now) {
    std::string mail = Param(params, "mail");

    if (cmd == "register") {
        if (!ValidMail(mail)) return Error(400, "bad mail address");
        if (!store.Register(mail, CleanName(Param(params, "name")))) return Error(500, "database error");
        return XMLReply("");
    }
    if (cmd == "add") {
        std::string board = Param(params, "leaderboard");
        uint64_t score;
        if (!ValidBoard(board)) return Error(400, "bad leaderboard");
        if (!ParseU64(Param(params, "score"), score)) return Error(400, "bad score");
        if (!ValidMail(mail)) return Error(400, "bad mail address");
        // Answered once the score is committed (with others that came in
        // meanwhile).
        int added = store.AddScore(board, mail, score, now);
        if (added < 0) return Error(500, "database error");
        if (added == 0) return Error(403, "unknown player");
        return XMLReply("");
    }
    if (cmd == "xml") {
        TableQuery q;
        if (!ReadTableQuery(params, q)) return Error(400, "bad leaderboard");
        std::vector<TableRow> rows;
        TableRow own;
        unsigned total = 0;
        if (!store.Table(q.board, TimeRangeStart(q.range, now), q.start, q.count, ValidMail(mail) ? mail : "", rows,
                         &own, &total))
            return Error(500, "database error");
        std::string inner;
        if (total == 0) inner = OnlineEntry(q.board, 1, 0, 0, "", false, true);
        for (const TableRow& row : rows)
            inner += OnlineEntry(q.board, row.rank, row.score, row.date, row.name, row.own, false);
        // The player's own entry outside the list comes with rank 0.
        if (own.rank && (own.rank < q.start || own.rank >= q.start + q.count))
            inner += OnlineEntry(q.board, 0, own.score, own.date, own.name, true, false);
        return XMLReply(inner);
    }
    return Error(400, "unknown command");
}

Reply ScoreServer::HandleShow(const std::string& query, uint32_t now) {
    Params params;
    ParseQuery(query, params);
    Reply r = Page(params, now);
    r.command = "show";
    return r;
}

Reply ScoreServer::Page(const KW::StringPairs& params, uint32_t now) {
    TableQuery q;
    if (!ReadTableQuery(params, q)) return Error(400, "bad leaderboard");
    const std::string& board = q.board;
    unsigned start = q.start, count = q.count;
    uint32_t range = q.range;
    std::string css = Param(params, "css");
    // A style sheet from the web only: the page must not pull in other
    // schemes (javascript:, data:, file:).
    if (!(css.compare(0, 7, "http://") == 0 || css.compare(0, 8, "https://") == 0) || HasControlBytes(css))
        css.clear();
    std::vector<TableRow> rows;
    unsigned total = 0;
    if (!store.Table(board, TimeRangeStart(range, now), start, count, "", rows, nullptr, &total))
        return Error(500, "database error");

    Reply r;
    r.content_type = "text/html; charset=utf-8";
    std::string title = "High scores: " + XMLEscape(board);
    r.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title>";
    if (!css.empty()) r.body += "<link rel=\"stylesheet\" href=\"" + XMLEscape(css) + "\">";
    r.body += "</head><body><h1>" + title + "</h1>\n";
    if (rows.empty()) {
        r.body += "<p>No scores yet.</p>\n";
    } else {
        r.body += "<table><tr><th>Rank</th><th>Name</th><th>Score</th><th>Date (UTC)</th></tr>\n";
        for (const TableRow& row : rows)
            r.body += "<tr><td>" + Number(row.rank) + "</td><td>" + XMLEscape(row.name) + "</td><td>" +
                      Number(row.score) + "</td><td>" + FormatDate(row.date) + "</td></tr>\n";
        r.body += "</table>\n";
    }
    if (Param(params, "nav") == "1") {
        r.body += "<p>";
        if (start > 1)
            r.body += "<a href=\"" + ShowLink(board, start > count ? start - count : 1, count, range, css) +
                      "\">Previous</a> ";
        if (uint64_t(start) + count <= total)
            r.body += "<a href=\"" + ShowLink(board, start + count, count, range, css) + "\">Next</a>";
        r.body += "</p>\n";
    }
    r.body += "</body></html>\n";
    return r;
}

Reply ScoreServer::HandleIsUpToDate(const std::string& query) {
    Params params;
    ParseQuery(query, params);
    uint32_t version;
    Reply r;
    if (!ParseU32(Param(params, "ver"), version)) r = Error(400, "bad version");
    else r.body = options.latest_version && version < options.latest_version ? "N" : "Y";
    r.command = "isuptodate";
    return r;
}

Reply ScoreServer::Route(const HTTPRequest& request) {
    uint32_t now = uint32_t(time(nullptr));
    if (request.path == "/tallyhall.php") return HandleTallyhall(request.query, now);
    if (request.path == "/isuptodate.php") return HandleIsUpToDate(request.query);
    if (request.path == "/healthz") {
        // For load balancers and monitors: up, and the database answers.
        Reply r = store.Healthy() ? Reply() : Error(503, "database unavailable");
        if (r.status == 200) r.body = "ok\n";
        r.command = "healthz";
        return r;
    }
    return Error(404, "not found");
}

int ScoreServer::Start(std::string& error) {
    if (!store.Open(options.db, error)) {
        error = "cannot open the database '" + Redacted(options.db) + "': " + error;
        return -1;
    }
    http.reset(new HTTPServer(options.http, [this](const HTTPRequest& request) { return Route(request); }, options.log));
    return http->Start(options.bind, options.port, error);
}

void ScoreServer::Run() {
    if (http) http->Run();
}

void ScoreServer::Stop() {
    if (http) http->Stop();
    store.Close();
}

}  // namespace scoreserver
