// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScoreServer.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>

#include <openssl/evp.h>

#include <thread>

#include "WebPage.h"
#include "data/Files.h"
#include "data/Paths.h"
#include "foundation/StringPairs.h"
#include "online/ReplaySubmission.h"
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

// Hands the parser the string's bytes and their count, so it never reads past the query.
void ParseQuery(const std::string& query, Params& params) {
    KW::ParseQuery(query.data(), unsigned(query.size()), params);
}

// Looks the name up twice and builds the result from pointer and length, so a value keeps its full
// Length even if it holds a zero byte.
std::string Param(const Params& params, const char* name) {
    return std::string(params.ValueByNameI(name).c_str(), size_t(params.ValueByNameI(name).Length()));
}

// Decimal digits only, nothing around them, no overflow.
bool ParseU64(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtoull reports overflow only through errno, so any earlier value must be cleared before
    // the call.
    errno = 0;
    value = strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

bool ParseU32(const std::string& text, uint32_t& value) {
    uint64_t v;
    // Parses as 64 bits and checks the bound, so "4294967296" fails instead of wrapping to 0; on
    // failure `value` is left as it was, which callers use to keep defaults.
    if (!ParseU64(text, v) || v > 0xFFFFFFFFull) return false;
    value = uint32_t(v);
    return true;
}

bool HasControlBytes(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Needs an '@' and refuses every byte up to and including space, so "a b@c" fails; the address is
// not checked further.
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
    // Works on a copy; the control bytes become blanks before the length cut, so the byte count
    // does not change until the resize.
    std::string out = name;
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = ' ';
    if (out.size() > kMaxName) {
        // out[kMaxName] is the first byte dropped. If it is a UTF-8 continuation byte (10xxxxxx),
        // the cut moves back onto the lead byte of its sequence, so the whole character goes. For
        // example, a 66-byte name with a two-byte character at bytes 63–64 is cut to 63 bytes.
        size_t cut = kMaxName;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

Reply Error(int status, const char* text) {
    Reply r;
    r.status = status;
    // The trailing newline gives plain-text clients a complete line.
    r.body = std::string(text) + "\n";
    return r;
}

// How long a client should wait before it asks again, after the database
// did not answer in time.
const unsigned kRetryAfterSeconds = 2;

// A failed database call: 503 when the database did not answer in time
// (worth trying again shortly), 500 for an error.
Reply DatabaseFailure() {
    // TimedOut is asked right after the failing call, so it should describe that call; a timeout
    // gets 503 with Retry-After 2, any other failure 500.
    if (ScoreStore::TimedOut()) return Unavailable("database not answering, try again later", kRetryAfterSeconds);
    return Error(500, "database error");
}

Reply XMLReply(const std::string& inner) {
    Reply r;
    r.content_type = "text/xml; charset=utf-8";
    // Every XML answer, even an empty one from register or add, carries the onlinesync marker
    // inside <leaderboard>.
    r.body = "<leaderboard><onlinesync value=\"1\"/>" + inner + "</leaderboard>";
    return r;
}

std::string Number(uint64_t value) {
    // 24 bytes hold the 20 digits of the largest uint64_t plus the terminating zero.
    char text[24];
    snprintf(text, sizeof(text), "%" PRIu64, value);
    return text;
}

std::string OnlineEntry(const std::string& board, unsigned rank, uint64_t score, uint32_t date,
                        const std::string& name, bool own, bool placeholder) {
    // Board and name come from clients or the database and are escaped. Numbers are digits only
    // and go in as they are.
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
    // Defaults used when a parameter is missing or invalid: the first 25 rows of the all-time
    // table (range 1).
    unsigned start = 1;
    unsigned count = 25;
    uint32_t range = 1;
};

bool ReadTableQuery(const Params& params, TableQuery& q) {
    q.board = Param(params, "leaderboard");
    uint32_t v;
    // A start of 0 or one that does not parse leaves 1. Larger values are clamped to 0x7FFFFFFF so
    // start + count stays in range for the table query.
    if (ParseU32(Param(params, "start"), v) && v >= 1) q.start = v < 0x7FFFFFFF ? v : 0x7FFFFFFF;
    // Count is clamped to kMaxCount, so count=500 gives 100, and count=0 keeps 25.
    if (ParseU32(Param(params, "count"), v) && v >= 1) q.count = v < kMaxCount ? v : kMaxCount;
    // The result is ignored. An unparsable timerange leaves q.range at 1, and unknown numbers fall
    // to all time in TimeRangeStart.
    ParseU32(Param(params, "timerange"), q.range);
    return ValidBoard(q.board);
}

std::string FormatDate(uint32_t date) {
    time_t t = time_t(date);
    tm parts;
    char text[32];
    // gmtime_r gives UTC, so date 0 prints "1970-01-01 00:00". A failed conversion or format
    // yields an empty cell instead of garbage.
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

// The SHA-256 of bytes in hex: what makes two submissions the same game.
std::string Digest(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // An empty string comes back if OpenSSL fails. Otherwise the result is 64 lowercase hex
    // characters, two per byte of the 32-byte digest, high nibble first.
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr)) return "";
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// Upper bounds (seconds) of the verification time histogram.
const double kVerifyBuckets[] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0, 2.5, 5.0};

// The commands /metrics counts by name; anything else a client sends is
// "other", so no client can add series of its own.
const char* const kKnownCommands[] = {"register", "add", "xml", "show", "replay", "isuptodate",
                                      "healthz", "metrics", "download", "page", "static"};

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
            // Other control bytes become numeric references, so a tab is written "&#9;". Bytes
            // from 0x80 up pass through, which keeps UTF-8 intact.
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
    // With now = 1000000 and range 4 the table starts at 913600. A clock earlier than the span
    // gives 0 instead of wrapping below zero.
    return now > span ? now - span : 0;
}

ScoreServer::ScoreServer(const Options& options) : options(options) {}

ScoreServer::~ScoreServer() = default;

Reply ScoreServer::HandleTallyhall(const std::string& query, uint32_t now) {
    Params params;
    ParseQuery(query, params);
    // A cmd=show in the outer query is answered as an HTML page without any package. Everything
    // else must come packed in the package parameter.
    if (params.ValueByNameI("cmd").Equals("show")) return HandleShow(query, now);
    const KW::TString& package = params.ValueByNameI("package");
    if (package.Empty()) return Error(400, "missing package");
    // The raw package is capped before unpacking, and the unpacked text is capped to the same
    // kMaxPackage.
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
    // The command name is copied from the client's text as it is; Count later folds unknown names
    // into "other" for the metrics.
    Reply reply = Command(params, cmd, now);
    reply.command = cmd;
    return reply;
}

Reply ScoreServer::Command(const Params& params, const std::string& cmd, uint32_t now) {
    std::string mail = Param(params, "mail");

    if (cmd == "register") {
        if (!ValidMail(mail)) return Error(400, "bad mail address");
        if (!store.Register(mail, CleanName(Param(params, "name")))) return DatabaseFailure();
        return XMLReply("");
    }
    if (cmd == "add") {
        // Scores that come without their game cannot be checked.
        if (options.require_replays) return Error(403, "scores need their replay (POST the game)");
        std::string board = Param(params, "leaderboard");
        uint64_t score;
        if (!ValidBoard(board)) return Error(400, "bad leaderboard");
        if (!ParseU64(Param(params, "score"), score)) return Error(400, "bad score");
        if (!ValidMail(mail)) return Error(400, "bad mail address");
        // Answered once the score is committed (with others that came in
        // meanwhile).
        int added = store.AddScore(board, mail, score, now);
        // AddScore returns below 0 when the database failed and 0 when the mail has not been
        // registered; any other value is a stored score.
        if (added < 0) return DatabaseFailure();
        if (added == 0) return Error(403, "unknown player");
        return XMLReply("");
    }
    if (cmd == "xml") {
        TableQuery q;
        if (!ReadTableQuery(params, q)) return Error(400, "bad leaderboard");
        std::vector<TableRow> rows;
        TableRow own;
        unsigned total = 0;
        // A malformed mail is sent as "", which asks for no own row.
        if (!store.Table(q.board, TimeRangeStart(q.range, now), q.start, q.count, ValidMail(mail) ? mail : "", rows,
                         &own, &total))
            return DatabaseFailure();
        std::string inner;
        // An empty table still gets one entry, rank 1 with score 0 and the no_scores_yet flag, so
        // the client has something to show.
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
    // No mail is passed here, so the page never marks or adds a player's own row.
    if (!store.Table(board, TimeRangeStart(range, now), start, count, "", rows, nullptr, &total))
        return DatabaseFailure();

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
        // Next appears only when rows remain: with start 1 and count 25, a total of 25 shows no
        // Next, and 26 links to start 26. The uint64_t sum keeps a start near 0x7FFFFFFF from
        // wrapping.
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

// The public page of the tables: ?board=easy|normal|hard, range=all|month|
// week|day, page=N, name=NAME (find a player), lang=en|de.
Reply ScoreServer::HandlePage(const HTTPRequest& request, uint32_t now) {
    Params params;
    ParseQuery(request.query, params);
    WebPageView view;
    view.lang = PageLanguage(Param(params, "lang"), request.language);
    const std::string board = Param(params, "board"), range = Param(params, "range");
    // Unknown or missing board and range names leave the view's own defaults. The range index is
    // shifted by one to give TimeRangeStart's codes 1–4.
    const char* const boards[3] = {"easy", "normal", "hard"};
    const char* const ranges[4] = {"all", "month", "week", "day"};
    for (unsigned b = 0; b < 3; ++b)
        if (board == boards[b]) view.board = b;
    for (unsigned r = 0; r < 4; ++r)
        if (range == ranges[r]) view.range = r + 1;
    uint32_t page;
    // Pages outside 1..1000000 are ignored and the view keeps its default page.
    if (ParseU32(Param(params, "page"), page) && page >= 1 && page <= 1000000) view.page = page;
    view.name = CleanName(Param(params, "name"));
    view.searched = !view.name.empty();
    view.watch_host = WatchHost(request.host);
    view.fonts = !font_regular.empty() && !font_bold.empty();

    const std::string table = KW::kReplayBoards[view.board];
    const uint32_t since = TimeRangeStart(view.range, now);
    // Page p shows rows (p-1)*kWebPageRows+1 onward, so page 2 starts right after the first
    // kWebPageRows rows.
    if (!store.Table(table, since, (view.page - 1) * kWebPageRows + 1, kWebPageRows, "", view.rows, nullptr,
                     &view.total))
        return DatabaseFailure();
    if (view.searched) {
        std::vector<std::string> mails;
        if (!store.PlayersNamed(view.name, 10, mails)) return DatabaseFailure();
        for (const std::string& mail : mails) {
            std::vector<TableRow> rows;
            TableRow own;
            if (!store.Table(table, since, 1, 1, mail, rows, &own, nullptr)) return DatabaseFailure();
            // Players with no score in the chosen board and range come back with rank 0 and are
            // left out; the rest are sorted best rank first.
            if (own.rank) view.found.push_back(own);
        }
        std::sort(view.found.begin(), view.found.end(),
                  [](const TableRow& a, const TableRow& b) { return a.rank < b.rank; });
    }
    Reply r;
    r.content_type = "text/html; charset=utf-8";
    r.body = RenderWebPage(view);
    // Nothing but this server's own files, no frames, no scripts.
    r.headers.emplace_back("Content-Security-Policy",
                           "default-src 'none'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data:;"
                           " form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return r;
}

Reply ScoreServer::HandleStatic(const std::string& name) {
    Reply r;
    if (name == "scores.css") {
        r.body = WebPageStyle();
        r.content_type = "text/css; charset=utf-8";
    } else if ((name == "font.ttf" && !font_regular.empty()) || (name == "font-bold.ttf" && !font_bold.empty())) {
        r.body = name == "font.ttf" ? font_regular : font_bold;
        r.content_type = "font/ttf";
    } else {
        return Error(404, "not found");
    }
    // Static files may be cached for a day (86400 s).
    r.headers.emplace_back("Cache-Control", "public, max-age=86400");
    return r;
}

Reply ScoreServer::Refused(Verdict verdict, double seconds) {
    {
        std::lock_guard<std::mutex> lock(metrics_mutex);
        // Every verdict is counted, the verified one too. A negative seconds means the game was
        // never played, as for one that is too long, so no timing is recorded.
        ++verifications[VerdictName(verdict)];
        if (seconds >= 0.0) {
            size_t b = 0;
            while (b < kBuckets && seconds > kVerifyBuckets[b]) ++b;
            ++verify_buckets[b];
            verify_seconds += seconds;
            ++verify_count;
        }
    }
    // For a verified game only the counting matters, and the empty Reply is dropped by the caller.
    if (verdict == Verdict::kVerified) return Reply();
    Reply r = XMLReply(std::string("<replay status=\"refused\" reason=\"") + VerdictName(verdict) + "\"/>");
    r.status = 422;
    return r;
}

Reply ScoreServer::HandleSubmission(const std::string& query, const std::string& body, uint32_t now) {
    Params outer;
    ParseQuery(query, outer);
    const KW::TString& package = outer.ValueByNameI("package");
    KW::TString text;
    if (package.Empty() || size_t(package.Length()) > kMaxPackage ||
        !KW::UnpackTallyhallPackage(package.c_str(), unsigned(package.Length()), text, kMaxPackage))
        return Error(400, "bad package");
    Params params;
    ParseQuery(std::string(text.c_str(), size_t(text.Length())), params);
    if (Param(params, "cmd") != KW::kReplayCommand) return Error(400, "unknown command");
    std::string mail = Param(params, "mail");
    if (!ValidMail(mail)) return Error(400, "bad mail address");
    // The cheap checks come first: a body over the limit is refused before anything is hashed or
    // played, and a missing verifier answers 503 instead of storing unchecked games.
    if (body.size() > KW::kReplayBodyLimit) return Refused(Verdict::kTooLong, -1.0);
    if (!options.verifier) return Unavailable("replays are not checked here", kRetryAfterSeconds);

    // The same game twice counts once; known games are not played again.
    std::string hash = Digest(body);
    // The body's SHA-256 is checked against stored games before verifying, so resending a known
    // game costs one database lookup instead of a replay.
    int known = store.KnownReplay(hash);
    if (known < 0) return DatabaseFailure();
    if (known) {
        Reply r = XMLReply("<replay status=\"refused\" reason=\"duplicate\"/>");
        r.status = 422;
        std::lock_guard<std::mutex> lock(metrics_mutex);
        ++verifications["duplicate"];
        return r;
    }

    CheckedGame game;
    auto started = std::chrono::steady_clock::now();
    Verdict verdict = options.verifier->Verify(body, game);
    // Only the Verify call is timed, on the steady clock, which is what the histogram reports.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (verdict != Verdict::kVerified || game.difficulty > 2) return Refused(verdict, seconds);

    const char* board = KW::kReplayBoards[game.difficulty];
    int64_t id = 0;
    // AddReplay returns below 0 on failure, 0 for an unregistered mail, 2 when the same hash was
    // stored meanwhile, and otherwise fills `id` with the new replay's number.
    int added = store.AddReplay(board, mail, game.score, now, hash, body, &id);
    if (added < 0) return DatabaseFailure();
    if (added == 0) return Error(403, "unknown player");
    if (added == 2) {
        // Sent twice at once: the other one was stored first.
        Reply r = XMLReply("<replay status=\"refused\" reason=\"duplicate\"/>");
        r.status = 422;
        std::lock_guard<std::mutex> lock(metrics_mutex);
        ++verifications["duplicate"];
        return r;
    }
    // Counted as verified only once the game is stored, so duplicates and unknown players never
    // raise the verified count.
    Refused(Verdict::kVerified, seconds);
    std::vector<TableRow> rows;
    TableRow own;
    // The rank is looked up on the all-time table. If that lookup fails the game stays stored and
    // the answer reports rank 0.
    if (!store.Table(board, 0, 1, 1, mail, rows, &own, nullptr)) own.rank = 0;
    return XMLReply(std::string("<replay status=\"verified\" leaderboard=\"") + board + "\" score=\"" +
                    Number(game.score) + "\" rank=\"" + Number(own.rank) + "\" id=\"" + Number(uint64_t(id)) +
                    "\"/>");
}

Reply ScoreServer::HandleReplayDownload(const std::string& query) {
    Params params;
    ParseQuery(query, params);
    uint64_t id;
    // An id of 0 or above INT64_MAX is refused before the cast to int64_t, so it cannot turn
    // negative.
    if (!ParseU64(Param(params, "id"), id) || id == 0 || id > uint64_t(INT64_MAX)) return Error(400, "bad id");
    std::string data;
    int found = store.Replay(int64_t(id), data);
    if (found < 0) return DatabaseFailure();
    if (found == 0) return Error(404, "no such replay");
    Reply r;
    r.body = std::move(data);
    r.content_type = "application/octet-stream";
    // The download is named after its id, so id 42 saves as pipwhirl-42.replay.
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"pipwhirl-" + Number(id) + ".replay\"");
    return r;
}

void ScoreServer::Count(const Reply& reply) {
    std::string command = "other";
    // Command names that clients choose are mapped onto the fixed list, which keeps the label set
    // of the metrics bounded.
    for (const char* known : kKnownCommands)
        if (reply.command == known) command = known;
    std::lock_guard<std::mutex> lock(metrics_mutex);
    ++requests[{command, reply.status}];
}

// The Prometheus text format (version 0.0.4).
Reply ScoreServer::HandleMetrics() {
    std::string out;
    // The lock is held for the whole text so the counters and the histogram come from one moment.
    std::lock_guard<std::mutex> lock(metrics_mutex);
    out += "# HELP pipwhirl_requests_total Requests answered, by command and HTTP status.\n"
           "# TYPE pipwhirl_requests_total counter\n";
    for (const auto& r : requests)
        out += "pipwhirl_requests_total{command=\"" + r.first.first + "\",status=\"" + std::to_string(r.first.second) +
               "\"} " + Number(r.second) + "\n";
    out += "# HELP pipwhirl_verifications_total Submitted games, by outcome.\n"
           "# TYPE pipwhirl_verifications_total counter\n";
    // The outcomes are listed here so every series appears, with 0, before its first game.
    for (const char* outcome : {"verified", "damaged", "version", "mismatch", "too_long", "duplicate"}) {
        auto found = verifications.find(outcome);
        out += std::string("pipwhirl_verifications_total{outcome=\"") + outcome + "\"} " +
               Number(found == verifications.end() ? 0 : found->second) + "\n";
    }
    out += "# HELP pipwhirl_verify_queue_length Submitted games waiting to be played again.\n"
           "# TYPE pipwhirl_verify_queue_length gauge\n"
           "pipwhirl_verify_queue_length " + Number(http ? http->QueueLength(verify_lane) : 0) + "\n";
    out += "# HELP pipwhirl_database_queue_length Requests waiting for a database worker.\n"
           "# TYPE pipwhirl_database_queue_length gauge\n"
           "pipwhirl_database_queue_length " + Number(http ? http->QueueLength(database_lane) : 0) + "\n";
    out += "# HELP pipwhirl_verify_seconds Time to play a submitted game again.\n"
           "# TYPE pipwhirl_verify_seconds histogram\n";
    uint64_t cumulative = 0;
    char line[160];
    for (size_t b = 0; b < kBuckets; ++b) {
        // Prometheus buckets are cumulative. Each line adds the counts of all lower buckets, and
        // +Inf takes verify_count, which also includes times above the last bound.
        cumulative += verify_buckets[b];
        snprintf(line, sizeof(line), "pipwhirl_verify_seconds_bucket{le=\"%g\"} %" PRIu64 "\n", kVerifyBuckets[b],
                 cumulative);
        out += line;
    }
    snprintf(line, sizeof(line),
             "pipwhirl_verify_seconds_bucket{le=\"+Inf\"} %" PRIu64 "\npipwhirl_verify_seconds_sum %.6f\n"
             "pipwhirl_verify_seconds_count %" PRIu64 "\n",
             verify_count, verify_seconds, verify_count);
    out += line;
    Reply r;
    r.body = std::move(out);
    r.content_type = "text/plain; version=0.0.4; charset=utf-8";
    r.command = "metrics";
    return r;
}

Reply ScoreServer::Route(const HTTPRequest& request) {
    uint32_t now = uint32_t(time(nullptr));
    // The only POST accepted is a game submission; every other POST is refused with 405 before any
    // path is looked at.
    if (request.path == "/tallyhall.php" && request.method == "POST") {
        Reply r = HandleSubmission(request.query, request.body, now);
        r.command = KW::kReplayCommand;
        return r;
    }
    if (request.method == "POST") return Error(405, "method not allowed");
    if (request.path == "/replay") {
        Reply r = HandleReplayDownload(request.query);
        r.command = "download";
        return r;
    }
    if (request.path == "/metrics") return HandleMetrics();
    if (request.path == "/") {
        Reply r = HandlePage(request, now);
        r.command = "page";
        return r;
    }
    if (request.path.compare(0, 8, "/static/") == 0) {
        Reply r = HandleStatic(request.path.substr(8));
        r.command = "static";
        return r;
    }
    // This GET form of tallyhall.php sets its reply's command itself, from cmd; metrics, update
    // check and health do the same in their handlers.
    if (request.path == "/tallyhall.php") return HandleTallyhall(request.query, now);
    if (request.path == "/isuptodate.php") return HandleIsUpToDate(request.query);
    if (request.path == "/healthz") return HandleHealth();
    return Error(404, "not found");
}

// For load balancers and monitors: "ok" while the database takes reads and
// writes, as their last outcomes say (a probe checks them again in the
// background when they are old), else 503 and what fails. It never waits
// for the database.
Reply ScoreServer::HandleHealth() {
    // CheckHealth's last outcomes decide the answer: both working gives "ok", and a failure gives
    // 503 with the age of each outcome in seconds.
    ScoreStore::Health health = store.CheckHealth();
    Reply r;
    if (health.readable && health.writable) {
        r.body = "ok\n";
    } else {
        char text[160];
        snprintf(text, sizeof(text), "database %s (reads %s %.0f s ago, writes %s %.0f s ago)",
                 !health.readable ? "unavailable" : "cannot write", health.readable ? "worked" : "failed",
                 health.read_age, health.writable ? "worked" : "failed", health.write_age);
        r = Unavailable(text, kRetryAfterSeconds);
    }
    r.command = "healthz";
    return r;
}

int ScoreServer::Start(std::string& error) {
    // The database is opened first; if that fails no HTTP server is made and the error text
    // carries the name with its password hidden.
    if (!store.Open(options.db, error, options.database_timeout_ms)) {
        error = "cannot open the database '" + Redacted(options.db) + "': " + error;
        return -1;
    }
    // The game's fonts for the web page, from its data directory.
    for (auto font : {std::make_pair("fonts/dejavusans.ttf", &font_regular),
                      std::make_pair("fonts/dejavusans-bold.ttf", &font_bold)}) {
        KW::TString bytes;
        const KW::TString& path = KW::PathBuilder::Access().BuildCPath(font.first, KW::PathID_Data);
        // A font that cannot be read leaves its string empty, which turns off fonts on the page
        // and gives 404 for its file.
        if (KW::ReadWholeFile(path.c_str(), bytes)) font.second->assign(bytes.c_str(), size_t(bytes.Length()));
    }
    // The HTTP layer accepts bodies up to the replay limit, where the default of 0 would refuse
    // every POST with 413.
    options.http.max_body = KW::kReplayBodyLimit;
    http.reset(new HTTPServer(options.http, [this](const HTTPRequest& request) { return Route(request); }, options.log));
    // Whatever reads or writes the database waits on a lane of its own,
    // so the update question and the health check are answered at once
    // even while the database is slow to answer.
    database_lane = http->AddLane("database", options.database_threads, options.database_queue, kRetryAfterSeconds);
    // Playing games again is work for the processors: a worker per
    // processor, and a queue short enough that a waiting game is played
    // within seconds.
    unsigned verifiers = options.verify_threads ? options.verify_threads : std::thread::hardware_concurrency();
    // hardware_concurrency may report 0, so at least one verifier is kept. A full verify queue is
    // answered with 503 and Retry-After 5.
    verify_lane = http->AddLane("verify", verifiers ? verifiers : 1u, options.verify_queue, 5);
    http->SetDispatch([this](const HTTPRequest& request) {
        // Submitted games go to the verify lane. GET tallyhall, /replay and the page go to the
        // database lane; metrics, health, update check and static files are answered at once.
        if (request.method == "POST") return request.path == "/tallyhall.php" ? verify_lane : -1;
        return request.path == "/tallyhall.php" || request.path == "/replay" || request.path == "/" ? database_lane
                                                                                                     : -1;
    });
    http->SetObserver([this](const Reply& reply) { Count(reply); });
    return http->Start(options.bind, options.port, error);
}

void ScoreServer::Run() {
    if (http) http->Run();
}

void ScoreServer::Stop() {
    // The HTTP server is stopped first so requests still being handled or queued finish before the
    // store they use is closed.
    if (http) http->Stop();
    store.Close();
}

}  // namespace scoreserver
