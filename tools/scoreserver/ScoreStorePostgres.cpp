// SPDX-License-Identifier: GPL-3.0-or-later
// The PostgreSQL back end of the score store (ScoreStore.h), through libpq:
// one database shared by several server instances. The schema is the
// SQLite one; mail addresses are kept in lower case (ASCII), which stands in
// for SQLite's case-blind column, and text compares bytewise ("C"), so ties
// order the same on both back ends. Concurrent adds from several instances
// keep each player's best: the upsert of the best row takes the row's lock
// and compares against the committed value.
#include <libpq-fe.h>

#include <cstdlib>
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
    "CREATE INDEX IF NOT EXISTS scores_by_board ON scores(board, date);"
    "CREATE TABLE IF NOT EXISTS best("
    "  board TEXT COLLATE \"C\" NOT NULL,"
    "  mail TEXT COLLATE \"C\" NOT NULL,"
    "  score_key BIGINT NOT NULL,"
    "  date BIGINT NOT NULL,"
    "  PRIMARY KEY(board, mail));"
    "CREATE INDEX IF NOT EXISTS best_by_rank ON best(board, score_key DESC, date, mail);";

// Instances starting together create the schema one after the other.
const char kSchemaLock[] = "SELECT pg_advisory_xact_lock(7270417)";

enum StatementId { kRegister, kAddScore, kAddBest, kPage, kCount, kOwn, kRange, kRangeCount, kPing, kStatementCount };

struct StatementText {
    const char* sql;
    int params;
};

const StatementText kStatements[kStatementCount] = {
    {"INSERT INTO players(mail, name, registered) VALUES($1, $2, $3)"
     " ON CONFLICT(mail) DO UPDATE SET name = EXCLUDED.name",
     3},
    {"INSERT INTO scores(board, mail, score_key, date) SELECT $1, mail, $3, $4 FROM players WHERE mail = $2", 4},
    {"INSERT INTO best(board, mail, score_key, date) SELECT $1, mail, $3, $4 FROM players WHERE mail = $2"
     " ON CONFLICT(board, mail) DO UPDATE SET score_key = EXCLUDED.score_key, date = EXCLUDED.date"
     " WHERE EXCLUDED.score_key > best.score_key",
     4},
    {"SELECT p.name, b.score_key, b.date, b.mail FROM best b JOIN players p ON p.mail = b.mail"
     " WHERE b.board = $1 ORDER BY b.score_key DESC, b.date ASC, b.mail LIMIT $3 OFFSET $2",
     3},
    {"SELECT COUNT(*) FROM best WHERE board = $1", 1},
    {"SELECT b.score_key, b.date, p.name, b.mail,"
     "  (SELECT COUNT(*) FROM best o WHERE o.board = b.board AND (o.score_key > b.score_key"
     "   OR (o.score_key = b.score_key AND (o.date < b.date OR (o.date = b.date AND o.mail < b.mail)))))"
     " FROM best b JOIN players p ON p.mail = b.mail WHERE b.board = $1 AND b.mail = $2",
     2},
    {"WITH top AS ("
     "  SELECT mail, score_key, date,"
     "         ROW_NUMBER() OVER (PARTITION BY mail ORDER BY score_key DESC, date ASC) AS n"
     "  FROM scores WHERE board = $1 AND date >= $2),"
     " ranked AS ("
     "  SELECT t.mail AS mail, t.score_key AS score_key, t.date AS date, p.name AS name,"
     "         ROW_NUMBER() OVER (ORDER BY t.score_key DESC, t.date ASC, t.mail) AS rank,"
     "         COUNT(*) OVER () AS total"
     "  FROM top t JOIN players p ON p.mail = t.mail WHERE t.n = 1)"
     " SELECT rank, name, score_key, date, mail, total FROM ranked"
     " WHERE (rank >= $3 AND rank < $3 + $4) OR mail = $5 ORDER BY rank",
     5},
    {"SELECT COUNT(DISTINCT mail) FROM scores WHERE board = $1 AND date >= $2", 2},
    {"SELECT 1", 0},
};

std::string Lower(const std::string& mail) {
    std::string out = mail;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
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
    explicit PostgresConnection(PGconn* db) : db(db) {}
    ~PostgresConnection() override { PQfinish(db); }

    bool Begin(bool write) override {
        // Reads see one snapshot: a page, its count and the own row agree.
        return Exec(write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
    bool Commit() override { return Exec("COMMIT"); }
    void Rollback() override { Exec("ROLLBACK"); }
    bool Ping() override { return Result(Run(kPing, {})).Rows(); }

    bool Register(const std::string& mail, const std::string& name, uint32_t now) override {
        return Result(Run(kRegister, {Lower(mail), name, std::to_string(now)})).Command();
    }

    int AddScore(const std::string& board, const std::string& mail, uint64_t score, uint32_t date) override {
        std::vector<std::string> params = {board, Lower(mail), std::to_string(ScoreKey(score)), std::to_string(date)};
        {
            Result r(Run(kAddScore, params));
            if (!r.Command()) return -1;
            if (atoi(PQcmdTuples(r.r)) == 0) return 0;
        }
        return Result(Run(kAddBest, params)).Command() ? 1 : -1;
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
            own.rank = unsigned(Int(r.r, 0, 4)) + 1;
            own.own = true;
        }
        return true;
    }

    bool RangeTable(const std::string& board, uint32_t since, unsigned start, unsigned count, const std::string& mail,
                    std::vector<TableRow>& rows, TableRow& own, unsigned& total) override {
        std::string key = Lower(mail);
        {
            Result r(Run(kRange, {board, std::to_string(since), std::to_string(start), std::to_string(count), key}));
            if (!r.Rows()) return false;
            for (int i = 0; i < PQntuples(r.r); ++i) {
                total = unsigned(Int(r.r, i, 5));
                TableRow row;
                row.rank = unsigned(Int(r.r, i, 0));
                row.name = Text(r.r, i, 1);
                row.score = ScoreFromKey(Int(r.r, i, 2));
                row.date = uint32_t(Int(r.r, i, 3));
                row.mail = Text(r.r, i, 4);
                if (!key.empty() && row.mail == key) own = row;
                if (row.rank >= start && row.rank < uint64_t(start) + count) rows.push_back(row);
            }
        }
        if (total != 0) return true;
        Result r(Run(kRangeCount, {board, std::to_string(since)}));
        if (!r.Rows() || PQntuples(r.r) != 1) return false;
        total = unsigned(Int(r.r, 0, 0));
        return true;
    }

private:
    bool Exec(const char* sql) { return Result(PQexec(db, sql)).Command(); }

    // Prepared on first use on this connection, then only executed.
    PGresult* Run(StatementId id, const std::vector<std::string>& params) {
        char name[16];
        snprintf(name, sizeof(name), "s%d", int(id));
        if (!prepared[id]) {
            Result r(PQprepare(db, name, kStatements[id].sql, kStatements[id].params, nullptr));
            if (!r.Command()) return nullptr;
            prepared[id] = true;
        }
        const char* values[8];
        for (size_t i = 0; i < params.size() && i < 8; ++i) values[i] = params[i].c_str();
        return PQexecPrepared(db, name, int(params.size()), values, nullptr, nullptr, 0);
    }

    PGconn* db;
    bool prepared[kStatementCount] = {};
};

class PostgresBackend : public StoreBackend {
public:
    explicit PostgresBackend(const std::string& uri) : uri(uri) {}

    std::unique_ptr<StoreConnection> Connect(std::string& error) override {
        PGconn* db = PQconnectdb(uri.c_str());
        if (!db || PQstatus(db) != CONNECTION_OK) {
            error = Message(db);
            PQfinish(db);
            return nullptr;
        }
        // Notices ("already exists, skipping") are not for the log.
        PQsetNoticeProcessor(db, [](void*, const char*) {}, nullptr);
        if (PQsetClientEncoding(db, "UTF8") != 0 || !Schema(db)) {
            error = Message(db);
            PQfinish(db);
            return nullptr;
        }
        return std::unique_ptr<StoreConnection>(new PostgresConnection(db));
    }

    bool Shared() const override { return true; }

private:
    // Once per process: the tables, created by whichever instance comes
    // first.
    bool Schema(PGconn* db) {
        std::lock_guard<std::mutex> lock(schema_mutex);
        if (schema_ready) return true;
        bool ok = Result(PQexec(db, "BEGIN")).Command() && Result(PQexec(db, kSchemaLock)).Rows() &&
                  Result(PQexec(db, kSchema)).Command() && Result(PQexec(db, "COMMIT")).Command();
        if (!ok) Result(PQexec(db, "ROLLBACK"));
        schema_ready = ok;
        return ok;
    }

    std::string uri;
    std::mutex schema_mutex;
    bool schema_ready = false;
};

}  // namespace

std::unique_ptr<StoreBackend> OpenPostgresBackend(const std::string& uri, std::string& /*error*/) {
    return std::unique_ptr<StoreBackend>(new PostgresBackend(uri));
}

}  // namespace scoreserver
