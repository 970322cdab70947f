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
    "CREATE INDEX IF NOT EXISTS scores_by_board ON scores(board, date);";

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
    sqlite3* db = Borrow();
    if (!db) return -1;
    int result;
    {
        // One statement, so a player cannot vanish between check and insert.
        Statement s(db,
                    "INSERT INTO scores(board, mail, score_key, date)"
                    " SELECT ?1, mail, ?3, ?4 FROM players WHERE mail = ?2");
        s.Bind(1, board);
        s.Bind(2, mail);
        s.Bind(3, ScoreKey(score));
        s.Bind(4, int64_t(date));
        int step = s.Step();
        result = step != SQLITE_DONE ? -1 : (sqlite3_changes(db) > 0 ? 1 : 0);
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
    bool ok = true;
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
    Return(db);
    return ok;
}

}  // namespace scoreserver
