// SPDX-License-Identifier: GPL-3.0-or-later
// The PostgreSQL back end of the score store (ScoreStore.h), through libpq:
// one database shared by several server instances. The schema is the
// SQLite one; mail addresses are kept in lower case (ASCII), which stands in
// for SQLite's case-blind column, and text compares bytewise ("C"), so ties
// order the same on both back ends. Concurrent adds from several instances
// keep each player's best: the upsert of the best row takes the row's lock
// and compares against the committed value.
//
// Every call has a deadline: connecting and each statement get a few
// seconds, waited for in poll() rather than in libpq's blocking calls, so a
// server that stops answering (frozen, or its host gone) costs a request
// that long and no longer. A connection whose statement ran out of time is
// dropped (the server may still be working on it) and reports that it
// timed out, so the request can say "try again later" instead of "error".
#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "ScoreStore.h"

namespace scoreserver {

namespace {

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS players("
    "  mail TEXT COLLATE \"C\" PRIMARY KEY,"
    "  name TEXT NOT NULL,"
    "  registered BIGINT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS scores("
    "  id BIGSERIAL PRIMARY KEY,"
    "  board TEXT COLLATE \"C\" NOT NULL,"
    "  mail TEXT COLLATE \"C\" NOT NULL,"
    "  score_key BIGINT NOT NULL,"
    "  date BIGINT NOT NULL);"
    "ALTER TABLE scores ADD COLUMN IF NOT EXISTS replay BIGINT;"
    "CREATE INDEX IF NOT EXISTS scores_by_board ON scores(board, date);"
    "CREATE TABLE IF NOT EXISTS best("
    "  board TEXT COLLATE \"C\" NOT NULL,"
    "  mail TEXT COLLATE \"C\" NOT NULL,"
    "  score_key BIGINT NOT NULL,"
    "  date BIGINT NOT NULL,"
    "  PRIMARY KEY(board, mail));"
    "ALTER TABLE best ADD COLUMN IF NOT EXISTS replay BIGINT;"
    "CREATE TABLE IF NOT EXISTS replays("
    "  id BIGSERIAL PRIMARY KEY,"
    "  hash TEXT COLLATE \"C\" NOT NULL UNIQUE,"
    "  board TEXT COLLATE \"C\" NOT NULL,"
    "  mail TEXT COLLATE \"C\" NOT NULL,"
    "  score_key BIGINT NOT NULL,"
    "  date BIGINT NOT NULL,"
    "  data BYTEA NOT NULL);"
    "CREATE INDEX IF NOT EXISTS best_by_rank ON best(board, score_key DESC, date, mail);"
    "CREATE TABLE IF NOT EXISTS health(id INTEGER PRIMARY KEY, at BIGINT NOT NULL);";

// Each player's range bests (ScoreStore.h), made from the scores of the
// kept time when a database gets them: a score is one unless a score of the
// same player at the same or a later date is higher.
std::string RangeBestsSchema() {
    return "DO $$ BEGIN IF to_regclass('range_best') IS NULL THEN"
           " CREATE TABLE range_best("
           "  board TEXT COLLATE \"C\" NOT NULL,"
           "  mail TEXT COLLATE \"C\" NOT NULL,"
           "  score_key BIGINT NOT NULL,"
           "  date BIGINT NOT NULL,"
           "  replay BIGINT,"
           "  PRIMARY KEY(board, mail, date, score_key));"
           " CREATE INDEX range_best_by_date ON range_best(board, date);"
           " INSERT INTO range_best(board, mail, score_key, date, replay)"
           "  SELECT board, mail, score_key, date, replay FROM ("
           "   SELECT board, mail, score_key, date, replay, MAX(score_key) OVER (PARTITION BY board, mail ORDER BY date DESC"
           "    RANGE BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS later"
           "   FROM scores WHERE date >= extract(epoch FROM now())::bigint - " +
           std::to_string(kRangeKeptSeconds) +
           "  ) s WHERE score_key = later ON CONFLICT DO NOTHING;"
           " END IF; END $$;";
}

// Instances starting together create the schema one after the other.
const char kSchemaLock[] = "SELECT pg_advisory_xact_lock(7270417)";

enum StatementId {
    kRegister,
    kAddScore,
    kAddBest,
    kTrimRangeBests,
    kAddRangeBest,
    kPage,
    kCount,
    kOwn,
    kRange,
    kRangeCount,
    kRangeScores,
    kRangeScoresCount,
    kPing,
    kProbe,
    kAddReplay,
    kKnownReplay,
    kReplayData,
    kPlayersNamed,
    kStatementCount
};

struct StatementText {
    const char* sql;
    int params;
};

// Each player's best since $2 on board $1 (`top`: mail, score_key, date,
// replay), ranked: the rows ranked $3 .. $3 + $4 - 1 and the row of mail $5,
// each with the number ranked. Names are looked up for those rows alone.
#define RANKED(top)                                                                               \
    "WITH top AS (" top "),"                                                                      \
    " ranked AS ("                                                                                \
    "  SELECT mail, score_key, date, COALESCE(replay, 0) AS replay,"                              \
    "         ROW_NUMBER() OVER (ORDER BY score_key DESC, date ASC, mail) AS rank,"               \
    "         COUNT(*) OVER () AS total"                                                          \
    "  FROM top)"                                                                                 \
    " SELECT r.rank, p.name, r.score_key, r.date, r.mail, r.total, r.replay"                      \
    " FROM ranked r JOIN players p ON p.mail = r.mail"                                            \
    " WHERE (r.rank >= $3 AND r.rank < $3 + $4) OR r.mail = $5 ORDER BY r.rank"

const StatementText kStatements[kStatementCount] = {
    {"INSERT INTO players(mail, name, registered) VALUES($1, $2, $3)"
     " ON CONFLICT(mail) DO UPDATE SET name = EXCLUDED.name",
     3},
    {"INSERT INTO scores(board, mail, score_key, date, replay) SELECT $1, mail, $3, $4, NULLIF($5, 0) FROM players"
     " WHERE mail = $2",
     5},
    {"INSERT INTO best(board, mail, score_key, date, replay) SELECT $1, mail, $3, $4, NULLIF($5, 0) FROM players"
     " WHERE mail = $2"
     " ON CONFLICT(board, mail) DO UPDATE SET score_key = EXCLUDED.score_key, date = EXCLUDED.date,"
     " replay = EXCLUDED.replay WHERE EXCLUDED.score_key > best.score_key",
     5},
    // A new score drops the player's earlier lower range bests, and those
    // older than the kept time ($5); it is one itself unless a later one
    // beats it. Run after the best row's upsert, which locks that row until
    // the commit: adds of one player from several instances take turns.
    {"DELETE FROM range_best WHERE board = $1 AND mail = $2 AND ((date <= $4 AND score_key < $3) OR date < $5)", 5},
    {"INSERT INTO range_best(board, mail, score_key, date, replay) SELECT $1, mail, $3, $4, NULLIF($5, 0) FROM players"
     " WHERE mail = $2 AND $4::BIGINT >= $6::BIGINT AND NOT EXISTS (SELECT 1 FROM range_best WHERE board = $1 AND mail = $2"
     " AND date >= $4 AND score_key > $3) ON CONFLICT DO NOTHING",
     6},
    {"SELECT p.name, b.score_key, b.date, b.mail, COALESCE(b.replay, 0) FROM best b JOIN players p ON p.mail = b.mail"
     " WHERE b.board = $1 ORDER BY b.score_key DESC, b.date ASC, b.mail LIMIT $3 OFFSET $2",
     3},
    {"SELECT COUNT(*) FROM best WHERE board = $1", 1},
    {"SELECT b.score_key, b.date, p.name, b.mail, COALESCE(b.replay, 0),"
     "  (SELECT COUNT(*) FROM best o WHERE o.board = b.board AND (o.score_key > b.score_key"
     "   OR (o.score_key = b.score_key AND (o.date < b.date OR (o.date = b.date AND o.mail < b.mail)))))"
     " FROM best b JOIN players p ON p.mail = b.mail WHERE b.board = $1 AND b.mail = $2",
     2},
    // A player's range bests fall in score as their dates rise (equal
    // scores aside), so the earliest one since $2 is the player's best since
    // then (the first of equal ones).
    {RANKED("SELECT DISTINCT ON (mail) mail, score_key, date, replay FROM range_best WHERE board = $1 AND date >= $2"
            " ORDER BY mail, date"),
     5},
    {"SELECT COUNT(DISTINCT mail) FROM range_best WHERE board = $1 AND date >= $2", 2},
    {RANKED("SELECT DISTINCT ON (mail) mail, score_key, date, replay FROM scores WHERE board = $1 AND date >= $2"
            " ORDER BY mail, score_key DESC, date"),
     5},
    {"SELECT COUNT(DISTINCT mail) FROM scores WHERE board = $1 AND date >= $2", 2},
    {"SELECT 1", 0},
    {"INSERT INTO health(id, at) VALUES(1, $1) ON CONFLICT(id) DO UPDATE SET at = EXCLUDED.at", 1},
    {"INSERT INTO replays(hash, board, mail, score_key, date, data) SELECT $1, $2, mail, $4, $5, $6 FROM players"
     " WHERE mail = $3 ON CONFLICT(hash) DO NOTHING RETURNING id",
     6},
    {"SELECT 1 FROM replays WHERE hash = $1", 1},
    {"SELECT data FROM replays WHERE id = $1", 1},
    // Case-blind for ASCII only, as SQLite's NOCASE.
    {"SELECT mail FROM players WHERE translate(name, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') ="
     " translate($1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') ORDER BY mail LIMIT $2",
     2},
};

std::string Lower(const std::string& mail) {
    std::string out = mail;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The server side gives up on a statement a little before the client
// (ScoreStore.h: the time-out), so a statement stuck on a lock ends there
// and its locks are freed.
std::string SessionSettings(int timeoutMs) {
    return "SET statement_timeout = " + std::to_string(timeoutMs > 1000 ? timeoutMs - 500 : timeoutMs);
}

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits until the connection's socket is ready for `events` or the
// deadline passes.
bool WaitFor(PGconn* db, short events, Clock::time_point deadline) {
    while (true) {
        int left = RemainingMs(deadline);
        if (left == 0) return false;
        pollfd p = {PQsocket(db), events, 0};
        int n = poll(&p, 1, left);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

int64_t Int(PGresult* result, int row, int column) { return strtoll(PQgetvalue(result, row, column), nullptr, 10); }

std::string Text(PGresult* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column), size_t(PQgetlength(result, row, column)));
}

std::string Message(PGconn* db) {
    std::string text = db ? PQerrorMessage(db) : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A result that clears itself.
struct Result {
    PGresult* r;
    explicit Result(PGresult* r) : r(r) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    bool Command() const { return PQresultStatus(r) == PGRES_COMMAND_OK; }
    bool Rows() const { return PQresultStatus(r) == PGRES_TUPLES_OK; }
};

class PostgresConnection : public StoreConnection {
public:
    PostgresConnection(PGconn* db, int timeoutMs) : db(db), timeout_ms(timeoutMs) {}
    ~PostgresConnection() override { PQfinish(db); }

    bool TimedOut() const override { return timed_out; }

    // A statement of the connection's set-up (settings, schema): whether it
    // ran without an error.
    bool Setup(const char* sql) {
        if (!Ready() || !PQsendQuery(db, sql)) return false;
        Result r(Answer());
        return r.Command() || r.Rows();
    }

    bool Begin(bool write) override {
        // Reads see one snapshot: a page, its count and the own row agree.
        return Exec(write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
    bool Commit() override { return Exec("COMMIT"); }
    void Rollback() override { Exec("ROLLBACK"); }
    bool Ping() override { return Result(Run(kPing, {})).Rows(); }
    bool Probe(uint32_t now) override { return Result(Run(kProbe, {std::to_string(now)})).Command(); }

    bool Register(const std::string& mail, const std::string& name, uint32_t now) override {
        return Result(Run(kRegister, {Lower(mail), name, std::to_string(now)})).Command();
    }

    int AddScore(const std::string& board, const std::string& mail, uint64_t score, uint32_t date,
                 int64_t replay) override {
        std::vector<std::string> params = {board, Lower(mail), std::to_string(ScoreKey(score)), std::to_string(date),
                                           std::to_string(replay)};
        {
            Result r(Run(kAddScore, params));
            if (!r.Command()) return -1;
            if (atoi(PQcmdTuples(r.r)) == 0) return 0;
        }
        if (!Result(Run(kAddBest, params)).Command()) return -1;
        const std::string kept = std::to_string(RangeKeptSince(uint32_t(time(nullptr))));
        if (!Result(Run(kTrimRangeBests, {params[0], params[1], params[2], params[3], kept})).Command()) return -1;
        params.push_back(kept);
        return Result(Run(kAddRangeBest, params)).Command() ? 1 : -1;
    }

    int AddReplay(const std::string& board, const std::string& mail, uint64_t score, uint32_t date,
                  const std::string& hash, const std::string& data, int64_t& id) override {
        {
            Result r(Run(kAddReplay,
                         {hash, board, Lower(mail), std::to_string(ScoreKey(score)), std::to_string(date), data}, 5));
            if (!r.Rows()) return -1;
            if (PQntuples(r.r) == 0) {
                // Nothing inserted: a known game, or an unknown player.
                int known = KnownReplay(hash);
                return known < 0 ? -1 : known ? 2 : 0;
            }
            id = Int(r.r, 0, 0);
        }
        return AddScore(board, mail, score, date, id);
    }

    int KnownReplay(const std::string& hash) override {
        Result r(Run(kKnownReplay, {hash}));
        return r.Rows() ? PQntuples(r.r) > 0 : -1;
    }

    bool PlayersNamed(const std::string& name, unsigned most, std::vector<std::string>& mails) override {
        Result r(Run(kPlayersNamed, {name, std::to_string(most)}));
        if (!r.Rows()) return false;
        for (int i = 0; i < PQntuples(r.r); ++i) mails.push_back(Text(r.r, i, 0));
        return true;
    }

    int ReplayData(int64_t id, std::string& data) override {
        Result r(Run(kReplayData, {std::to_string(id)}, -1, true));
        if (!r.Rows()) return -1;
        if (PQntuples(r.r) == 0) return 0;
        data = Text(r.r, 0, 0);
        return 1;
    }

    bool Page(const std::string& board, unsigned start, unsigned count, std::vector<TableRow>& rows,
              unsigned& total) override {
        {
            Result r(Run(kPage, {board, std::to_string(int64_t(start) - 1), std::to_string(count)}));
            if (!r.Rows()) return false;
            for (int i = 0; i < PQntuples(r.r); ++i) {
                TableRow row;
                row.rank = start + unsigned(i);
                row.name = Text(r.r, i, 0);
                row.score = ScoreFromKey(Int(r.r, i, 1));
                row.date = uint32_t(Int(r.r, i, 2));
                row.mail = Text(r.r, i, 3);
                row.replay = Int(r.r, i, 4);
                rows.push_back(row);
            }
        }
        Result r(Run(kCount, {board}));
        if (!r.Rows() || PQntuples(r.r) != 1) return false;
        total = unsigned(Int(r.r, 0, 0));
        return true;
    }

    bool Own(const std::string& board, const std::string& mail, TableRow& own) override {
        Result r(Run(kOwn, {board, Lower(mail)}));
        if (!r.Rows()) return false;
        if (PQntuples(r.r) == 1) {
            own.score = ScoreFromKey(Int(r.r, 0, 0));
            own.date = uint32_t(Int(r.r, 0, 1));
            own.name = Text(r.r, 0, 2);
            own.mail = Text(r.r, 0, 3);
            own.replay = Int(r.r, 0, 4);
            own.rank = unsigned(Int(r.r, 0, 5)) + 1;
            own.own = true;
        }
        return true;
    }

    bool RangeTable(const std::string& board, uint32_t since, unsigned start, unsigned count, const std::string& mail,
                    std::vector<TableRow>& rows, TableRow& own, unsigned& total) override {
        std::string key = Lower(mail);
        const bool bests = FromRangeBests(since, uint32_t(time(nullptr)));
        {
            Result r(Run(bests ? kRange : kRangeScores, {board, std::to_string(since), std::to_string(start), std::to_string(count), key}));
            if (!r.Rows()) return false;
            for (int i = 0; i < PQntuples(r.r); ++i) {
                total = unsigned(Int(r.r, i, 5));
                TableRow row;
                row.rank = unsigned(Int(r.r, i, 0));
                row.name = Text(r.r, i, 1);
                row.score = ScoreFromKey(Int(r.r, i, 2));
                row.date = uint32_t(Int(r.r, i, 3));
                row.mail = Text(r.r, i, 4);
                row.replay = Int(r.r, i, 6);
                if (!key.empty() && row.mail == key) own = row;
                if (row.rank >= start && row.rank < uint64_t(start) + count) rows.push_back(row);
            }
        }
        if (total != 0) return true;
        Result r(Run(bests ? kRangeCount : kRangeScoresCount, {board, std::to_string(since)}));
        if (!r.Rows() || PQntuples(r.r) != 1) return false;
        total = unsigned(Int(r.r, 0, 0));
        return true;
    }

private:
    bool Exec(const char* sql) {
        if (!Ready() || !PQsendQuery(db, sql)) return false;
        return Result(Answer()).Command();
    }

    // Prepared on first use on this connection, then only executed. The
    // parameter at `binary` goes as bytes; a binary result comes as bytes.
    PGresult* Run(StatementId id, const std::vector<std::string>& params, int binary = -1, bool binaryResult = false) {
        if (!Ready()) return nullptr;
        char name[16];
        snprintf(name, sizeof(name), "s%d", int(id));
        if (!prepared[id]) {
            if (!PQsendPrepare(db, name, kStatements[id].sql, kStatements[id].params, nullptr)) return nullptr;
            Result r(Answer());
            if (!r.Command()) return nullptr;
            prepared[id] = true;
        }
        const char* values[8];
        int lengths[8], formats[8];
        for (size_t i = 0; i < params.size() && i < 8; ++i) {
            values[i] = params[i].c_str();
            lengths[i] = int(params[i].size());
            formats[i] = int(i) == binary ? 1 : 0;
        }
        if (!PQsendQueryPrepared(db, name, int(params.size()), values, lengths, formats, binaryResult ? 1 : 0))
            return nullptr;
        return Answer();
    }

    // A connection that timed out or broke is not used again: every call
    // on it fails at once (the store then makes a new one).
    bool Ready() const { return !timed_out && PQstatus(db) == CONNECTION_OK; }

    // The result of the statement just sent (the last one, should it have
    // sent several), within the statement time-out; null when it failed or
    // took too long.
    PGresult* Answer() {
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        int flushed;
        while ((flushed = PQflush(db)) == 1)
            if (!WaitFor(db, POLLOUT | POLLIN, deadline) || !PQconsumeInput(db)) return Abandon();
        if (flushed < 0) return nullptr;
        PGresult* last = nullptr;
        while (true) {
            while (PQisBusy(db))
                if (!WaitFor(db, POLLIN, deadline) || !PQconsumeInput(db)) {
                    PQclear(last);
                    return Abandon();
                }
            PGresult* next = PQgetResult(db);
            if (!next) return last;
            PQclear(last);
            last = next;
        }
    }

    PGresult* Abandon() {
        if (PQstatus(db) == CONNECTION_OK) timed_out = true;
        return nullptr;
    }

    PGconn* db;
    int timeout_ms;
    bool prepared[kStatementCount] = {};
    bool timed_out = false;
};

class PostgresBackend : public StoreBackend {
public:
    PostgresBackend(const std::string& uri, int timeoutMs) : uri(uri), timeout_ms(timeoutMs) {}

    std::unique_ptr<StoreConnection> Connect(std::string& error, bool& timedOut) override {
        timedOut = false;
        PGconn* db = Open(timedOut);
        if (!db || PQstatus(db) != CONNECTION_OK) {
            error = timedOut ? "the database did not answer in time" : Message(db);
            PQfinish(db);
            return nullptr;
        }
        // Notices ("already exists, skipping") are not for the log.
        PQsetNoticeProcessor(db, [](void*, const char*) {}, nullptr);
        auto connection = std::unique_ptr<PostgresConnection>(new PostgresConnection(db, timeout_ms));
        if (!connection->Setup(SessionSettings(timeout_ms).c_str()) || !Schema(*connection)) {
            timedOut = connection->TimedOut();
            error = timedOut ? "the database did not answer in time" : Message(db);
            return nullptr;
        }
        return connection;
    }

    bool Shared() const override { return true; }

private:
    // Once per process: the tables, created by whichever instance comes
    // first.
    bool Schema(PostgresConnection& db) {
        std::lock_guard<std::mutex> lock(schema_mutex);
        if (schema_ready) return true;
        bool ok = db.Setup("BEGIN") && db.Setup(kSchemaLock) && db.Setup(kSchema) &&
                  db.Setup(RangeBestsSchema().c_str()) && db.Setup("COMMIT");
        if (!ok) db.Setup("ROLLBACK");
        schema_ready = ok;
        return ok;
    }

    // Connects without blocking past the connect time-out (the address is
    // looked up first, as libpq does, should the URI name a host).
    PGconn* Open(bool& timedOut) const {
        PGconn* db = PQconnectStart(uri.c_str());
        if (!db || PQstatus(db) == CONNECTION_BAD) return db;
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
            if (!WaitFor(db, state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
                timedOut = true;
                return db;
            }
            state = PQconnectPoll(db);
        }
        // Sending never blocks either: Answer() flushes within the deadline.
        if (state == PGRES_POLLING_OK) PQsetnonblocking(db, 1);
        return db;
    }

    std::string uri;
    int timeout_ms;
    std::mutex schema_mutex;
    bool schema_ready = false;
};

}  // namespace

std::unique_ptr<StoreBackend> OpenPostgresBackend(const std::string& uri, int timeoutMs, std::string& /*error*/) {
    return std::unique_ptr<StoreBackend>(new PostgresBackend(uri, timeoutMs));
}

}  // namespace scoreserver
