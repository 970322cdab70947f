// SPDX-License-Identifier: GPL-3.0-or-later
// The score server's storage: players and their scores, in one SQLite file
// (the embedded default) or in a PostgreSQL database that several server
// instances share. The rule that shapes it: one writer at a time commits
// every write that has queued up meanwhile in one transaction (group
// commit), and a write is answered only after its commit. The writer is the
// first waiting request thread that finds no commit under way, so no thread
// has to be woken before a batch can start. Reads run on connections of
// their own, each with its statements prepared once; the first page of each
// table is kept in memory until an add to that table.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scoreserver {

struct TableRow {
    unsigned rank = 0;  // 1 = best
    std::string name;
    uint64_t score = 0;
    uint32_t date = 0;  // seconds since 1970
    bool own = false;
    std::string mail;  // to find the asking player's row; never sent
    int64_t replay = 0;  // the verified game's stored replay; 0: an unverified score
};

// Scores are unsigned 64-bit; database integers are signed. Flipping the
// top bit maps the unsigned order onto the signed one, so the database
// sorts and compares scores correctly across the whole range.
inline int64_t ScoreKey(uint64_t score) { return int64_t(score ^ 0x8000000000000000ull); }
inline uint64_t ScoreFromKey(int64_t key) { return uint64_t(key) ^ 0x8000000000000000ull; }

// The time ranges (the last month, week or day) are read from each
// player's range bests: the scores that are the player's best of some range
// that ends now, i.e. those that no later score has beaten. A player keeps
// only a few of them (a new score drops every earlier lower one), so a range
// costs a read proportional to its players rather than to the scores played
// in it. Range bests older than this are dropped, and a range that starts
// before now minus kRangeReach (a day less, for a clock that moves) is read
// from the whole score history instead.
constexpr uint32_t kRangeKeptSeconds = 32u * 86400u;
constexpr uint32_t kRangeReach = kRangeKeptSeconds - 86400u;
inline uint32_t RangeKeptSince(uint32_t now) { return now > kRangeKeptSeconds ? now - kRangeKeptSeconds : 0; }
inline bool FromRangeBests(uint32_t since, uint32_t now) { return now <= kRangeReach || since >= now - kRangeReach; }

// One connection of a back end: the statements the store needs, each
// prepared once per connection. Mail addresses compare without regard to
// ASCII case. Every method reports a database error by its result.
class StoreConnection {
public:
    virtual ~StoreConnection() = default;
    virtual bool Begin(bool write) = 0;
    virtual bool Commit() = 0;
    virtual void Rollback() = 0;
    // Whether the database answers a read.
    virtual bool Ping() = 0;
    // Rewrites the health check's one row (a write that changes nothing
    // else).
    virtual bool Probe(uint32_t now) = 0;
    // Whether the last failure was a database that did not answer within
    // its time-out; such a connection is not used again.
    virtual bool TimedOut() const { return false; }
    // Registers mail with name, or renames a known player.
    virtual bool Register(const std::string& mail, const std::string& name, uint32_t now) = 0;
    // Stores a score of a registered player and raises its best: 1 stored,
    // 0 unknown player, -1 error. An equal score keeps the earlier best.
    // replay: the stored replay of a verified game (0: none).
    virtual int AddScore(const std::string& board, const std::string& mail, uint64_t score, uint32_t date,
                         int64_t replay) = 0;
    // Stores the replay of a verified game (hash: its digest in hex) and
    // its score: 1 stored (id set), 0 unknown player, 2 a replay of that
    // hash is stored already, -1 error.
    virtual int AddReplay(const std::string& board, const std::string& mail, uint64_t score, uint32_t date,
                          const std::string& hash, const std::string& data, int64_t& id) = 0;
    // 1 a replay of that hash is stored, 0 not, -1 error.
    virtual int KnownReplay(const std::string& hash) = 0;
    // The stored replay `id`: 1 found, 0 none, -1 error.
    virtual int ReplayData(int64_t id, std::string& data) = 0;
    // The mails of the players called `name` (ASCII case aside), at most
    // `most`, in mail order.
    virtual bool PlayersNamed(const std::string& name, unsigned most, std::vector<std::string>& mails) = 0;
    // All-time list: the rows ranked start .. start + count - 1 (mail set)
    // and the number of players ranked.
    virtual bool Page(const std::string& board, unsigned start, unsigned count, std::vector<TableRow>& rows,
                      unsigned& total) = 0;
    // All-time row of mail (rank 0: not on the table).
    virtual bool Own(const std::string& board, const std::string& mail, TableRow& own) = 0;
    // Each player's best since `since`, ranked: rows in start .. start +
    // count - 1, the row of mail wherever it ranks, the number ranked.
    virtual bool RangeTable(const std::string& board, uint32_t since, unsigned start, unsigned count,
                            const std::string& mail, std::vector<TableRow>& rows, TableRow& own,
                            unsigned& total) = 0;
};

// Where connections come from: a SQLite file or a PostgreSQL URI.
class StoreBackend {
public:
    virtual ~StoreBackend() = default;
    // A new connection, with the schema in place; null with a reason (and
    // timedOut set when the database did not answer in time).
    virtual std::unique_ptr<StoreConnection> Connect(std::string& error, bool& timedOut) = 0;
    // Whether other processes may write to the same database (then pages
    // are not kept in memory: an add elsewhere could not drop them).
    virtual bool Shared() const = 0;
};

std::unique_ptr<StoreBackend> OpenSQLiteBackend(const std::string& path, std::string& error);
// timeoutMs: how long connecting, and each statement, may take (a server
// that stops answering costs a call this long and no more).
std::unique_ptr<StoreBackend> OpenPostgresBackend(const std::string& uri, int timeoutMs, std::string& error);

// The default time-out of a database call.
constexpr int kDatabaseTimeoutMs = 3000;

class ScoreStore {
public:
    ScoreStore() = default;
    ~ScoreStore();
    ScoreStore(const ScoreStore&) = delete;
    ScoreStore& operator=(const ScoreStore&) = delete;

    // Opens `db`: a postgresql:// (or postgres://) URI, else a SQLite file
    // (created if needed, with its tables). timeoutMs bounds each call to
    // a PostgreSQL server.
    bool Open(const std::string& db, std::string& error, int timeoutMs = kDatabaseTimeoutMs);
    // Closes the connections and the back end; no call may be under way.
    void Close();

    // Registers mail with name, or renames a known player. False on a
    // database error. Answered after the commit.
    bool Register(const std::string& mail, const std::string& name);
    // Stores a score of a registered player: 1 stored, 0 unknown player,
    // -1 database error. Answered after the commit.
    int AddScore(const std::string& board, const std::string& mail, uint64_t score, uint32_t date);
    // Stores a verified game, its replay and its score: 1 stored (*id set),
    // 0 unknown player, 2 that game (by hash) was stored before, -1
    // database error. Answered after the commit.
    int AddReplay(const std::string& board, const std::string& mail, uint64_t score, uint32_t date,
                  const std::string& hash, const std::string& data, int64_t* id);
    // Whether a replay of that hash is stored: 1 yes, 0 no, -1 error.
    int KnownReplay(const std::string& hash);
    // A stored replay: 1 found, 0 none, -1 error.
    int Replay(int64_t id, std::string& data);
    // The mails of up to `most` players called `name`; false on an error.
    bool PlayersNamed(const std::string& name, unsigned most, std::vector<std::string>& mails);

    // Whether the database answers reads and takes writes, as the last
    // read and write said (every request's and the probes'). An outcome
    // that is old, or a failure that is a second old, starts a probe of
    // both in the background; it never waits for the database itself.
    struct Health {
        bool readable = false, writable = false;
        double read_age = 0.0, write_age = 0.0;  // seconds since the outcome
    };
    Health CheckHealth();

    // Whether the last call on this thread that failed did so because the
    // database did not answer within its time-out (or has not answered a
    // moment ago), rather than with an error: worth trying again soon.
    static bool TimedOut();

    // Each player's best score on board since `since` (0: all time), best
    // first (earlier date first on equal scores), ranks 1..n. Returns the
    // rows with rank start .. start + count - 1, and the row of `mail` (own
    // set) wherever it ranks; *total receives the number of players ranked.
    // False on a database error.
    bool Table(const std::string& board, uint32_t since, unsigned start, unsigned count,
               const std::string& mail, std::vector<TableRow>& rows, TableRow* ownRow, unsigned* total);

private:
    enum JobKind { kRegisterJob, kAddJob, kReplayJob, kProbeJob };
    struct Job {
        JobKind kind = kRegisterJob;
        bool timed_out = false;
        std::string board, mail, name;
        uint64_t score = 0;
        uint32_t date = 0;
        const std::string* hash = nullptr;  // replays
        const std::string* data = nullptr;
        int64_t id = 0;
        int result = -1;
        bool done = false;
    };
    // The first page of a table as it stood at generation `generation`.
    struct Page {
        uint64_t generation = 0;
        bool filled = false;
        std::vector<TableRow> rows;
        unsigned total = 0;
    };

    int Write(Job& job);
    void Commit(std::vector<Job*>& batch);
    std::unique_ptr<StoreConnection> Borrow(bool& timedOut);
    void Return(std::unique_ptr<StoreConnection> connection);
    // After a time-out the database is taken as gone for a moment: calls
    // meanwhile fail at once instead of each waiting out a time-out.
    void Failed(StoreConnection* connection);
    void Noted(bool write, bool ok);
    void ProbeLoop();
    bool AllTime(const std::string& board, unsigned start, unsigned count, const std::string& mail,
                 std::vector<TableRow>& rows, TableRow& own, unsigned& total, bool& timedOut);
    void Read(std::unique_ptr<StoreConnection> connection, bool ok, bool& timedOut);
    void Probe();

    std::unique_ptr<StoreBackend> backend;

    std::mutex pool_mutex;
    std::vector<std::unique_ptr<StoreConnection>> pool;

    std::mutex queue_mutex;  // guards the queue, the jobs in it and `writing`
    std::condition_variable committed;
    std::vector<Job*> queue;
    bool writing = false;

    std::mutex page_mutex;
    bool keep_pages = false;
    uint64_t generation = 1;  // raised by every commit that may change a page
    std::map<std::string, Page> pages;

    std::atomic<int64_t> unanswered_until{0};  // steady clock, ms

    // The last outcome of a read and of a write: ok, and when (steady ms).
    std::atomic<bool> read_ok{false}, write_ok{false};
    std::atomic<int64_t> read_at{0}, write_at{0};
    std::mutex probe_mutex;
    std::condition_variable probe_wake;
    bool probe_due = false, probe_stopping = false;
    std::thread prober;
};

}  // namespace scoreserver
