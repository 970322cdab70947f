#include "ScoreStore.h"

#include <sqlite3.h>

namespace scoreserver {

namespace {

// Scores are unsigned 64-bit; SQLite integers are signed. Flipping the top
// bit maps the unsigned order onto the signed one, so the database sorts and
// compares scores correctly across the whole range.
int64_t ScoreKey(uint64_t score) { return int64_t(score ^ 0x8000000000000000ull); }
uint64_t ScoreFromKey(int64_t key) { return uint64_t(key) ^ 0x8000000000000000ull; }

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS players("
    "  mail TEXT PRIMARY KEY COLLATE NOCASE,"
    "  name TEXT NOT NULL,"
    "  registered INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS scores("
    "  id INTEGER PRIMARY KEY,"
    "  board TEXT NOT NULL,"
    "  mail TEXT NOT NULL COLLATE NOCASE,"
    "  score_key INTEGER NOT NULL,"
    "  date INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS scores_by_board ON scores(board, date);"
    // Each player's all-time best per table, kept up to date by every add:
    // the all-time list (what the game shows) is then read from an index
    // instead of ranking the whole score history at each request.
    "CREATE TABLE IF NOT EXISTS best("
    "  board TEXT NOT NULL,"
    "  mail TEXT NOT NULL COLLATE NOCASE,"
    "  score_key INTEGER NOT NULL,"
    "  date INTEGER NOT NULL,"
    "  PRIMARY KEY(board, mail));"
    "CREATE INDEX IF NOT EXISTS best_by_rank ON best(board, score_key DESC, date, mail);";

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { ok = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Bind(int i, const std::string& text) {
        if (ok) ok = sqlite3_bind_text(stmt, i, text.data(), int(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    void Bind(int i, int64_t value) {
        if (ok) ok = sqlite3_bind_int64(stmt, i, value) == SQLITE_OK;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return ok ? sqlite3_step(stmt) : SQLITE_ERROR; }
    int64_t Int(int column) { return sqlite3_column_int64(stmt, column); }
    std::string Text(int column) {
        const unsigned char* text = sqlite3_column_text(stmt, column);
        return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(stmt, column)))
                    : std::string();
    }

private:
    sqlite3_stmt* stmt = nullptr;
    bool ok = false;
};

}  // namespace

ScoreStore::~ScoreStore() {
    for (sqlite3* db : pool) sqlite3_close(db);
}

sqlite3* ScoreStore::OpenConnection(std::string& error) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    // Writers queue behind each other instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

bool ScoreStore::Open(const std::string& file, std::string& error) {
    path = file;
    sqlite3* db = OpenConnection(error);
    if (!db) return false;
    char* message = nullptr;
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &message) !=
            SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        sqlite3_close(db);
        return false;
    }
    std::lock_guard<std::mutex> lock(pool_mutex);
    pool.push_back(db);
    return true;
}

sqlite3* ScoreStore::Borrow() {
    {
        std::lock_guard<std::mutex> lock(pool_mutex);
        if (!pool.empty()) {
            sqlite3* db = pool.back();
            pool.pop_back();
            return db;
        }
    }
    std::string error;
    return OpenConnection(error);
}

void ScoreStore::Return(sqlite3* db) {
    if (!db) return;
    std::lock_guard<std::mutex> lock(pool_mutex);
    pool.push_back(db);
}

bool ScoreStore::Register(const std::string& mail, const std::string& name) {
    sqlite3* db = Borrow();
    if (!db) return false;
    bool ok;
    {
        Statement s(db,
                    "INSERT INTO players(mail, name, registered) VALUES(?1, ?2, strftime('%s','now'))"
                    " ON CONFLICT(mail) DO UPDATE SET name = excluded.name");
        s.Bind(1, mail);
        s.Bind(2, name);
        ok = s.Step() == SQLITE_DONE;
    }
    Return(db);
    return ok;
}

int ScoreStore::AddScore(const std::string& board, const std::string& mail, uint64_t score, uint32_t date) {
    // Writers of this process queue here; SQLite's own lock (with its busy
    // time-out) then only has other processes to sort out.
    std::lock_guard<std::mutex> writing(write_mutex);
    sqlite3* db = Borrow();
    if (!db) return -1;
    int result = -1;
    // The player check and the insert are one statement each: a score of a
    // mail nobody registered inserts nothing. The best list keeps the
    // registration's spelling of the mail, and an equal score does not
    // replace the earlier one.
    const char* const steps[] = {
        "INSERT INTO scores(board, mail, score_key, date)"
        " SELECT ?1, mail, ?3, ?4 FROM players WHERE mail = ?2",
        "INSERT INTO best(board, mail, score_key, date)"
        " SELECT ?1, mail, ?3, ?4 FROM players WHERE mail = ?2"
        " ON CONFLICT(board, mail) DO UPDATE SET score_key = excluded.score_key, date = excluded.date"
        " WHERE excluded.score_key > best.score_key",
    };
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        for (const char* sql : steps) {
            Statement step(db, sql);
            step.Bind(1, board);
            step.Bind(2, mail);
            step.Bind(3, ScoreKey(score));
            step.Bind(4, int64_t(date));
            if (step.Step() != SQLITE_DONE) {
                result = -1;
                break;
            }
            if (result == -1) result = sqlite3_changes(db) > 0 ? 1 : 0;
            if (result == 0) break;
        }
        if (sqlite3_exec(db, result >= 0 ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            result = -1;
        }
    }
    Return(db);
    return result;
}

bool ScoreStore::Table(const std::string& board, uint32_t since, unsigned start, unsigned count,
                       const std::string& mail, std::vector<TableRow>& rows, TableRow* ownRow, unsigned* total) {
    rows.clear();
    if (ownRow) *ownRow = TableRow();
    if (total) *total = 0;
    sqlite3* db = Borrow();
    if (!db) return false;
    bool ok = since == 0 ? AllTimeTable(db, board, start, count, mail, rows, ownRow, total)
                         : RangeTable(db, board, since, start, count, mail, rows, ownRow, total);
    Return(db);
    return ok;
}

bool ScoreStore::AllTimeTable(sqlite3* db, const std::string& board, unsigned start, unsigned count,
                              const std::string& mail, std::vector<TableRow>& rows, TableRow* ownRow,
                              unsigned* total) {
    TableRow own;
    if (!mail.empty()) {
        Statement find(db,
                       "SELECT b.score_key, b.date, p.name, b.mail,"
                       "  (SELECT COUNT(*) FROM best o WHERE o.board = b.board AND (o.score_key > b.score_key"
                       "   OR (o.score_key = b.score_key AND (o.date < b.date OR (o.date = b.date AND o.mail < b.mail)))))"
                       " FROM best b JOIN players p ON p.mail = b.mail WHERE b.board = ?1 AND b.mail = ?2");
        find.Bind(1, board);
        find.Bind(2, mail);
        int step = find.Step();
        if (step == SQLITE_ROW) {
            own.score = ScoreFromKey(find.Int(0));
            own.date = uint32_t(find.Int(1));
            own.name = find.Text(2);
            own.rank = unsigned(find.Int(4)) + 1;
            own.own = true;
        } else if (step != SQLITE_DONE) {
            return false;
        }
    }
    {
        Statement page(db,
                       "SELECT p.name, b.score_key, b.date FROM best b JOIN players p ON p.mail = b.mail"
                       " WHERE b.board = ?1 ORDER BY b.score_key DESC, b.date ASC, b.mail LIMIT ?3 OFFSET ?2");
        page.Bind(1, board);
        page.Bind(2, int64_t(start) - 1);
        page.Bind(3, int64_t(count));
        int step;
        unsigned rank = start;
        while ((step = page.Step()) == SQLITE_ROW) {
            TableRow row;
            row.rank = rank++;
            row.name = page.Text(0);
            row.score = ScoreFromKey(page.Int(1));
            row.date = uint32_t(page.Int(2));
            row.own = own.rank == row.rank;
            rows.push_back(row);
        }
        if (step != SQLITE_DONE) return false;
    }
    if (total) {
        Statement counting(db, "SELECT COUNT(*) FROM best WHERE board = ?1");
        counting.Bind(1, board);
        if (counting.Step() != SQLITE_ROW) return false;
        *total = unsigned(counting.Int(0));
    }
    if (ownRow) *ownRow = own;
    return true;
}

// The best score of each player within a time range, ranked from the score
// history (the recent part of it, through the date index).
bool ScoreStore::RangeTable(sqlite3* db, const std::string& board, uint32_t since, unsigned start, unsigned count,
                            const std::string& mail, std::vector<TableRow>& rows, TableRow* ownRow,
                            unsigned* total) {
    bool ok;
    {
        Statement s(db,
                    "WITH best AS ("
                    "  SELECT mail, score_key, date,"
                    "         ROW_NUMBER() OVER (PARTITION BY mail ORDER BY score_key DESC, date ASC) AS n"
                    "  FROM scores WHERE board = ?1 AND date >= ?2),"
                    " ranked AS ("
                    "  SELECT b.mail AS mail, b.score_key AS score_key, b.date AS date, p.name AS name,"
                    "         ROW_NUMBER() OVER (ORDER BY b.score_key DESC, b.date ASC, b.mail) AS rank,"
                    "         COUNT(*) OVER () AS total"
                    "  FROM best b JOIN players p ON p.mail = b.mail WHERE b.n = 1)"
                    " SELECT rank, name, score_key, date, mail = ?5 COLLATE NOCASE, total FROM ranked"
                    " WHERE (rank >= ?3 AND rank < ?3 + ?4) OR mail = ?5 COLLATE NOCASE ORDER BY rank");
        s.Bind(1, board);
        s.Bind(2, int64_t(since));
        s.Bind(3, int64_t(start));
        s.Bind(4, int64_t(count));
        s.Bind(5, mail);
        int step;
        while ((step = s.Step()) == SQLITE_ROW) {
            if (total) *total = unsigned(s.Int(5));
            TableRow row;
            row.rank = unsigned(s.Int(0));
            row.name = s.Text(1);
            row.score = ScoreFromKey(s.Int(2));
            row.date = uint32_t(s.Int(3));
            row.own = !mail.empty() && s.Int(4) != 0;
            bool inRange = row.rank >= start && row.rank < start + count;
            if (row.own && ownRow) *ownRow = row;
            if (inRange) rows.push_back(row);
        }
        ok = step == SQLITE_DONE;
    }
    if (ok && total && *total == 0) {
        // No row came back, so the count is missing too (players are never
        // removed, so every scoring mail is a player).
        Statement s(db, "SELECT COUNT(DISTINCT mail) FROM scores WHERE board = ?1 AND date >= ?2");
        s.Bind(1, board);
        s.Bind(2, int64_t(since));
        if (s.Step() == SQLITE_ROW) *total = unsigned(s.Int(0));
        else ok = false;
    }
    return ok;
}

}  // namespace scoreserver
