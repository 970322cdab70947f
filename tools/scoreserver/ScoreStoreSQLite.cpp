// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite back end of the score store (ScoreStore.h): one file in WAL
// mode, so the table pages are read while scores are being written. Every
// connection gets the same pragmas and keeps its statements prepared.
// Checkpoints (copying the log back into the file) run on a thread of their
// own: a checkpoint waits for the disk twice, and on the writer it would
// hold every add queued behind it for milliseconds.
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "ScoreStore.h"

namespace scoreserver {

namespace {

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
    "  date INTEGER NOT NULL,"
    "  replay INTEGER);"
    "CREATE INDEX IF NOT EXISTS scores_by_board ON scores(board, date);"
    // Each player's all-time best per table, kept up to date by every add:
    // the all-time list (what the game shows) is then read from an index
    // instead of ranking the whole score history at each request.
    "CREATE TABLE IF NOT EXISTS best("
    "  board TEXT NOT NULL,"
    "  mail TEXT NOT NULL COLLATE NOCASE,"
    "  score_key INTEGER NOT NULL,"
    "  date INTEGER NOT NULL,"
    "  replay INTEGER,"
    "  PRIMARY KEY(board, mail));"
    "CREATE INDEX IF NOT EXISTS best_by_rank ON best(board, score_key DESC, date, mail);"
    // The replays of verified games, each game once (hash: its SHA-256).
    // Scores of verified games name theirs; scores of plain adds none.
    "CREATE TABLE IF NOT EXISTS replays("
    "  id INTEGER PRIMARY KEY,"
    "  hash TEXT NOT NULL UNIQUE,"
    "  board TEXT NOT NULL,"
    "  mail TEXT NOT NULL COLLATE NOCASE,"
    "  score_key INTEGER NOT NULL,"
    "  date INTEGER NOT NULL,"
    "  data BLOB NOT NULL);"
    // One row, rewritten by the health check's write probe.
    "CREATE TABLE IF NOT EXISTS health(id INTEGER PRIMARY KEY, at INTEGER NOT NULL);";

// Files made before games were verified have no replay columns.
const char kReplayColumns[] =
    "BEGIN IMMEDIATE;"
    "ALTER TABLE scores ADD COLUMN replay INTEGER;"
    "ALTER TABLE best ADD COLUMN replay INTEGER;"
    "COMMIT;";

// Each player's range bests (ScoreStore.h), made from the scores of the
// kept time when a file gets them: a score is one unless a score of the same
// player at the same or a later date is higher.
std::string RangeBestsSchema() {
    return "BEGIN IMMEDIATE;"
           "CREATE TABLE IF NOT EXISTS range_best("
           "  board TEXT NOT NULL,"
           "  mail TEXT NOT NULL COLLATE NOCASE,"
           "  score_key INTEGER NOT NULL,"
           "  date INTEGER NOT NULL,"
           "  replay INTEGER,"
           "  PRIMARY KEY(board, mail, date, score_key));"
           "CREATE INDEX IF NOT EXISTS range_best_by_date ON range_best(board, date);"
           "INSERT OR IGNORE INTO range_best(board, mail, score_key, date, replay)"
           " SELECT board, mail, score_key, date, replay FROM ("
           "  SELECT board, mail, score_key, date, replay, MAX(score_key) OVER (PARTITION BY board, mail ORDER BY date DESC"
           "   RANGE BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS later"
           "  FROM scores WHERE date >= CAST(strftime('%s', 'now') AS INTEGER) - " +
           std::to_string(kRangeKeptSeconds) +
           ") WHERE score_key = later;"
           "COMMIT;";
}

// On every connection: WAL (readers never wait for the writer), and commits
// that reach the operating system without waiting for the disk: a commit
// survives the server's crash or kill; only a power loss may take the last
// ones, never the file's consistency. A new file gets pages of 1 KiB: a
// commit writes each page it changed whole into the log (and checkpoints
// sync all of that to the disk), while an add changes rows of some 40 bytes.
// Each connection caches at most 1 MiB of pages: there is one per database
// worker, and the operating system caches the file for all of them.
const char kPragmas[] =
    "PRAGMA page_size=1024; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-1024;";

// The log's length in pages from which the checkpoint thread copies it
// back into the file (SQLite's own default for its automatic checkpoints),
// and how much longer it must have grown for the next one.
const int kCheckpointPages = 1000;
const int kCheckpointStep = 250;
// A checkpoint that runs beside the writer rarely copies the whole log: a
// commit lands meanwhile, so the log never starts over; and while readers
// keep reading, one of them always holds a snapshot that ends in the log,
// so neither could the log start over after a complete copy. At this length
// the writer copies the rest itself, after its commit, before the next
// write, and then waits until every reader still on the log has finished
// (new readers read the file alone once it is all copied; a read takes
// milliseconds), so the next commit writes the log from its beginning again.
// Should the thread be at a copy still, the writer goes on unless the log
// has reached the longest length, where it waits for the thread (a disk too
// slow for the stream of writes). Each such restart holds up the adds behind
// it for two disk syncs and the readers' last milliseconds, so it comes
// seldom: every 8 MiB of log.
const int kWriterCheckpointPages = 8000;
const int kLongestLogPages = 10000;
// How long the writer's copy waits for readers to finish with the log.
const int kReaderWaitMs = 100;
const int kLongestReaderWaitMs = 1000;
// Other processes' writers (kwtool, a second server) are waited for.
const int kBusyTimeoutMs = 5000;

// Copies the log back into the database file in the background, so the
// writer only ever copies the few pages the thread has not: passive
// checkpoints, which never wait for readers or the writer, nor hold them
// up. The log starts over from its beginning at the first write after a
// checkpoint that copied all of it.
class Checkpointer {
public:
    explicit Checkpointer(const std::string& path) : path(path), thread([this] { Run(); }) {}
    ~Checkpointer() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Installed on every connection in place of SQLite's automatic
    // checkpoints; called after each commit with the log's length.
    static int Committed(void* self, sqlite3* db, const char* /*name*/, int pages) {
        if (pages < kCheckpointPages) return SQLITE_OK;
        auto& checkpointer = *static_cast<Checkpointer*>(self);
        if (pages >= kWriterCheckpointPages) {
            std::unique_lock<std::mutex> one(checkpointer.running, std::defer_lock);
            const bool longest = pages >= kLongestLogPages;
            if (longest ? (one.lock(), true) : one.try_lock()) {
                // Every add queued meanwhile waits for this: readers get
                // a short while to finish (a reader that is slower, on a
                // busy machine, lets the log grow a little until the next
                // commit tries again), a longer one at the longest length.
                sqlite3_busy_timeout(db, longest ? kLongestReaderWaitMs : kReaderWaitMs);
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
                sqlite3_busy_timeout(db, kBusyTimeoutMs);
            }
            return SQLITE_OK;
        }
        int last = checkpointer.asked_at.load(std::memory_order_relaxed);
        if (pages >= last && pages < last + kCheckpointStep) return SQLITE_OK;
        checkpointer.asked_at.store(pages, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(checkpointer.mutex);
            checkpointer.due = true;
        }
        checkpointer.wake.notify_one();
        return SQLITE_OK;
    }

private:
    void Run() {
        sqlite3* db = nullptr;
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            wake.wait(lock, [this] { return due || stopping; });
            if (stopping) break;
            due = false;
            lock.unlock();
            // The pragmas read the file, which opens its log: until then
            // the connection would not know it has one to copy.
            if (!db && (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                            SQLITE_OK ||
                        sqlite3_exec(db, kPragmas, nullptr, nullptr, nullptr) != SQLITE_OK)) {
                sqlite3_close(db);
                db = nullptr;
            }
            // One that fails is tried again once the log has grown by a step.
            if (db) {
                std::lock_guard<std::mutex> one(running);
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
            lock.lock();
        }
        lock.unlock();
        // The last connection to close copies what is left and removes
        // the log.
        sqlite3_close(db);
    }

    std::string path;
    std::mutex running;  // held by the checkpoint under way (thread or writer)
    std::mutex mutex;
    std::condition_variable wake;
    bool due = false;
    bool stopping = false;
    // The log's length at the last request for a checkpoint.
    std::atomic<int> asked_at{0};
    std::thread thread;  // last: started once the members above exist
};

enum StatementId {
    kBegin,
    kBeginWrite,
    kCommit,
    kRollback,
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

// Each player's best since ?2 on board ?1 (`top`: mail, score_key, date,
// replay), ranked: the rows ranked ?3 .. ?3 + ?4 - 1 and the row of mail ?5,
// each with the number ranked. Names are looked up for those rows alone.
#define RANKED(top)                                                                                \
    "WITH top AS (" top "),"                                                                       \
    " ranked AS ("                                                                                 \
    "  SELECT mail, score_key, date, replay,"                                                      \
    "         ROW_NUMBER() OVER (ORDER BY score_key DESC, date ASC, mail) AS rank,"                \
    "         COUNT(*) OVER () AS total"                                                           \
    "  FROM top)"                                                                                  \
    " SELECT r.rank, p.name, r.score_key, r.date, r.mail, r.total, r.replay"                       \
    " FROM ranked r JOIN players p ON p.mail = r.mail"                                             \
    " WHERE (r.rank >= ?3 AND r.rank < ?3 + ?4) OR r.mail = ?5 COLLATE NOCASE ORDER BY r.rank"

const char* const kStatements[kStatementCount] = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "INSERT INTO players(mail, name, registered) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(mail) DO UPDATE SET name = excluded.name",
    // The player check and the insert are one statement: a score of a mail
    // nobody registered inserts nothing. The best list keeps the
    // registration's spelling of the mail.
    "INSERT INTO scores(board, mail, score_key, date, replay) SELECT ?1, mail, ?3, ?4, ?5 FROM players WHERE mail = ?2",
    "INSERT INTO best(board, mail, score_key, date, replay) SELECT ?1, mail, ?3, ?4, ?5 FROM players WHERE mail = ?2"
    " ON CONFLICT(board, mail) DO UPDATE SET score_key = excluded.score_key, date = excluded.date,"
    " replay = excluded.replay WHERE excluded.score_key > best.score_key",
    // A new score drops the player's earlier lower range bests, and those
    // older than the kept time (?6); it is one itself unless a later one
    // beats it (adds of one player may commit out of date order).
    "DELETE FROM range_best WHERE board = ?1 AND mail = ?2 AND ((date <= ?4 AND score_key < ?3) OR date < ?6)",
    "INSERT INTO range_best(board, mail, score_key, date, replay) SELECT ?1, mail, ?3, ?4, ?5 FROM players"
    " WHERE mail = ?2 AND ?4 >= ?6 AND NOT EXISTS (SELECT 1 FROM range_best WHERE board = ?1 AND mail = ?2"
    " AND date >= ?4 AND score_key > ?3) ON CONFLICT DO NOTHING",
    "SELECT p.name, b.score_key, b.date, b.mail, b.replay FROM best b JOIN players p ON p.mail = b.mail"
    " WHERE b.board = ?1 ORDER BY b.score_key DESC, b.date ASC, b.mail LIMIT ?3 OFFSET ?2",
    "SELECT COUNT(*) FROM best WHERE board = ?1",
    "SELECT b.score_key, b.date, p.name, b.mail, b.replay,"
    "  (SELECT COUNT(*) FROM best o WHERE o.board = b.board AND (o.score_key > b.score_key"
    "   OR (o.score_key = b.score_key AND (o.date < b.date OR (o.date = b.date AND o.mail < b.mail)))))"
    " FROM best b JOIN players p ON p.mail = b.mail WHERE b.board = ?1 AND b.mail = ?2",
    // A player's range bests fall in score as their dates rise (equal
    // scores aside), so the earliest one since ?2 is the player's best since
    // then (the first of equal ones): SQLite takes the other columns of a
    // MIN() group from the row holding the minimum.
    RANKED("SELECT mail, MIN(date) AS date, score_key, replay FROM range_best WHERE board = ?1 AND date >= ?2"
           " GROUP BY mail"),
    "SELECT COUNT(DISTINCT mail) FROM range_best WHERE board = ?1 AND date >= ?2",
    RANKED("SELECT mail, score_key, date, replay FROM ("
           "  SELECT mail, score_key, date, replay,"
           "         ROW_NUMBER() OVER (PARTITION BY mail ORDER BY score_key DESC, date ASC) AS n"
           "  FROM scores WHERE board = ?1 AND date >= ?2) WHERE n = 1"),
    "SELECT COUNT(DISTINCT mail) FROM scores WHERE board = ?1 AND date >= ?2",
    "SELECT 1 FROM best LIMIT 1",
    "INSERT INTO health(id, at) VALUES(1, ?1) ON CONFLICT(id) DO UPDATE SET at = excluded.at",
    "INSERT INTO replays(hash, board, mail, score_key, date, data) SELECT ?1, ?2, mail, ?4, ?5, ?6 FROM players"
    " WHERE mail = ?3 ON CONFLICT(hash) DO NOTHING RETURNING id",
    "SELECT 1 FROM replays WHERE hash = ?1",
    "SELECT data FROM replays WHERE id = ?1",
    "SELECT mail FROM players WHERE name = ?1 COLLATE NOCASE ORDER BY mail LIMIT ?2",
};

// One use of a prepared statement: bound, stepped, and reset when it ends,
// ready for the next use.
class Use {
public:
    explicit Use(sqlite3_stmt* stmt) : stmt(stmt), ok(stmt != nullptr) {}
    ~Use() {
        if (stmt) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    Use& Bind(int i, const std::string& text) {
        if (ok) ok = sqlite3_bind_text(stmt, i, text.data(), int(text.size()), SQLITE_STATIC) == SQLITE_OK;
        return *this;
    }
    Use& Bind(int i, int64_t value) {
        if (ok) ok = sqlite3_bind_int64(stmt, i, value) == SQLITE_OK;
        return *this;
    }
    // A row id, or NULL for 0.
    Use& BindId(int i, int64_t id) {
        if (ok) ok = (id ? sqlite3_bind_int64(stmt, i, id) : sqlite3_bind_null(stmt, i)) == SQLITE_OK;
        return *this;
    }
    Use& BindBlob(int i, const std::string& bytes) {
        if (ok) ok = sqlite3_bind_blob64(stmt, i, bytes.data(), bytes.size(), SQLITE_STATIC) == SQLITE_OK;
        return *this;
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
    sqlite3_stmt* stmt;
    bool ok;
};

class SQLiteConnection : public StoreConnection {
public:
    explicit SQLiteConnection(sqlite3* db) : db(db) {}
    ~SQLiteConnection() override {
        for (sqlite3_stmt* stmt : statements) sqlite3_finalize(stmt);
        sqlite3_close(db);
    }

    bool Begin(bool write) override { return Run(write ? kBeginWrite : kBegin); }
    bool Commit() override { return Run(kCommit); }
    void Rollback() override {
        if (!sqlite3_get_autocommit(db)) Run(kRollback);
    }

    bool Ping() override {
        Use s(Statement(kPing));
        int step = s.Step();
        return step == SQLITE_ROW || step == SQLITE_DONE;
    }

    bool Probe(uint32_t now) override {
        Use s(Statement(kProbe));
        return s.Bind(1, int64_t(now)).Step() == SQLITE_DONE;
    }

    bool Register(const std::string& mail, const std::string& name, uint32_t now) override {
        Use s(Statement(kRegister));
        return s.Bind(1, mail).Bind(2, name).Bind(3, int64_t(now)).Step() == SQLITE_DONE;
    }

    int AddScore(const std::string& board, const std::string& mail, uint64_t score, uint32_t date,
                 int64_t replay) override {
        const int64_t kept = RangeKeptSince(uint32_t(time(nullptr)));
        for (StatementId id : {kAddScore, kAddBest, kTrimRangeBests, kAddRangeBest}) {
            Use s(Statement(id));
            s.Bind(1, board).Bind(2, mail).Bind(3, ScoreKey(score)).Bind(4, int64_t(date));
            if (id != kTrimRangeBests) s.BindId(5, replay);
            if (id == kTrimRangeBests || id == kAddRangeBest) s.Bind(6, kept);
            if (s.Step() != SQLITE_DONE) return -1;
            if (id == kAddScore && sqlite3_changes(db) == 0) return 0;
        }
        return 1;
    }

    int AddReplay(const std::string& board, const std::string& mail, uint64_t score, uint32_t date,
                  const std::string& hash, const std::string& data, int64_t& id) override {
        {
            Use s(Statement(kAddReplay));
            s.Bind(1, hash).Bind(2, board).Bind(3, mail).Bind(4, ScoreKey(score)).Bind(5, int64_t(date)).BindBlob(6, data);
            int step = s.Step();
            if (step == SQLITE_ROW) {
                id = s.Int(0);
                if (s.Step() != SQLITE_DONE) return -1;
            } else if (step != SQLITE_DONE) {
                return -1;
            } else {
                // Nothing inserted: a known game, or an unknown player.
                int known = KnownReplay(hash);
                return known < 0 ? -1 : known ? 2 : 0;
            }
        }
        return AddScore(board, mail, score, date, id);
    }

    int KnownReplay(const std::string& hash) override {
        Use s(Statement(kKnownReplay));
        int step = s.Bind(1, hash).Step();
        return step == SQLITE_ROW ? 1 : step == SQLITE_DONE ? 0 : -1;
    }

    bool PlayersNamed(const std::string& name, unsigned most, std::vector<std::string>& mails) override {
        Use s(Statement(kPlayersNamed));
        s.Bind(1, name).Bind(2, int64_t(most));
        int step;
        while ((step = s.Step()) == SQLITE_ROW) mails.push_back(s.Text(0));
        return step == SQLITE_DONE;
    }

    int ReplayData(int64_t id, std::string& data) override {
        Use s(Statement(kReplayData));
        int step = s.Bind(1, id).Step();
        if (step == SQLITE_ROW) {
            data = s.Text(0);
            return 1;
        }
        return step == SQLITE_DONE ? 0 : -1;
    }

    bool Page(const std::string& board, unsigned start, unsigned count, std::vector<TableRow>& rows,
              unsigned& total) override {
        {
            Use s(Statement(kPage));
            s.Bind(1, board).Bind(2, int64_t(start) - 1).Bind(3, int64_t(count));
            int step;
            unsigned rank = start;
            while ((step = s.Step()) == SQLITE_ROW) {
                TableRow row;
                row.rank = rank++;
                row.name = s.Text(0);
                row.score = ScoreFromKey(s.Int(1));
                row.date = uint32_t(s.Int(2));
                row.mail = s.Text(3);
                row.replay = s.Int(4);
                rows.push_back(row);
            }
            if (step != SQLITE_DONE) return false;
        }
        Use s(Statement(kCount));
        if (s.Bind(1, board).Step() != SQLITE_ROW) return false;
        total = unsigned(s.Int(0));
        return true;
    }

    bool Own(const std::string& board, const std::string& mail, TableRow& own) override {
        Use s(Statement(kOwn));
        int step = s.Bind(1, board).Bind(2, mail).Step();
        if (step == SQLITE_ROW) {
            own.score = ScoreFromKey(s.Int(0));
            own.date = uint32_t(s.Int(1));
            own.name = s.Text(2);
            own.mail = s.Text(3);
            own.replay = s.Int(4);
            own.rank = unsigned(s.Int(5)) + 1;
            own.own = true;
        }
        return step == SQLITE_ROW || step == SQLITE_DONE;
    }

    bool RangeTable(const std::string& board, uint32_t since, unsigned start, unsigned count, const std::string& mail,
                    std::vector<TableRow>& rows, TableRow& own, unsigned& total) override {
        const bool bests = FromRangeBests(since, uint32_t(time(nullptr)));
        {
            Use s(Statement(bests ? kRange : kRangeScores));
            s.Bind(1, board).Bind(2, int64_t(since)).Bind(3, int64_t(start)).Bind(4, int64_t(count)).Bind(5, mail);
            int step;
            while ((step = s.Step()) == SQLITE_ROW) {
                total = unsigned(s.Int(5));
                TableRow row;
                row.rank = unsigned(s.Int(0));
                row.name = s.Text(1);
                row.score = ScoreFromKey(s.Int(2));
                row.date = uint32_t(s.Int(3));
                row.mail = s.Text(4);
                row.replay = s.Int(6);
                if (!mail.empty() && sqlite3_stricmp(row.mail.c_str(), mail.c_str()) == 0) own = row;
                if (row.rank >= start && row.rank < uint64_t(start) + count) rows.push_back(row);
            }
            if (step != SQLITE_DONE) return false;
        }
        if (total != 0) return true;
        // No row came back, so the count is missing too (players are never
        // removed, so every scoring mail is a player).
        Use s(Statement(bests ? kRangeCount : kRangeScoresCount));
        if (s.Bind(1, board).Bind(2, int64_t(since)).Step() != SQLITE_ROW) return false;
        total = unsigned(s.Int(0));
        return true;
    }

private:
    sqlite3_stmt* Statement(StatementId id) {
        if (!statements[id] && sqlite3_prepare_v3(db, kStatements[id], -1, SQLITE_PREPARE_PERSISTENT,
                                                  &statements[id], nullptr) != SQLITE_OK)
            statements[id] = nullptr;
        return statements[id];
    }
    bool Run(StatementId id) {
        Use s(Statement(id));
        return s.Step() == SQLITE_DONE;
    }

    sqlite3* db;
    sqlite3_stmt* statements[kStatementCount] = {};
};

// Whether the statement compiles: the columns or tables it names exist.
bool Compiles(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    bool has = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
    sqlite3_finalize(stmt);
    return has;
}

class SQLiteBackend : public StoreBackend {
public:
    explicit SQLiteBackend(const std::string& path) : path(path), checkpointer(path) {}

    std::unique_ptr<StoreConnection> Connect(std::string& error, bool& timedOut) override {
        timedOut = false;
        sqlite3* db = nullptr;
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            error = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            return nullptr;
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        char* message = nullptr;
        if (sqlite3_exec(db, kPragmas, nullptr, nullptr, &message) != SQLITE_OK ||
            sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK ||
            (!Compiles(db, "SELECT replay FROM best LIMIT 0") &&
             sqlite3_exec(db, kReplayColumns, nullptr, nullptr, &message) != SQLITE_OK) ||
            (!Compiles(db, "SELECT 1 FROM range_best LIMIT 0") &&
             sqlite3_exec(db, RangeBestsSchema().c_str(), nullptr, nullptr, &message) != SQLITE_OK)) {
            error = message ? message : sqlite3_errmsg(db);
            sqlite3_free(message);
            sqlite3_close(db);
            return nullptr;
        }
        sqlite3_wal_hook(db, &Checkpointer::Committed, &checkpointer);
        return std::unique_ptr<StoreConnection>(new SQLiteConnection(db));
    }

    bool Shared() const override { return false; }

private:
    std::string path;
    Checkpointer checkpointer;
};

}  // namespace

std::unique_ptr<StoreBackend> OpenSQLiteBackend(const std::string& path, std::string& /*error*/) {
    return std::unique_ptr<StoreBackend>(new SQLiteBackend(path));
}

}  // namespace scoreserver
