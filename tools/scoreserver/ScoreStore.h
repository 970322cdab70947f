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

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace scoreserver {

struct TableRow {
    unsigned rank = 0;  // 1 = best
    std::string name;
    uint64_t score = 0;
    uint32_t date = 0;  // seconds since 1970
    bool own = false;
    std::string mail;  // to find the asking player's row; never sent
};

// Scores are unsigned 64-bit; database integers are signed. Flipping the
// top bit maps the unsigned order onto the signed one, so the database
// sorts and compares scores correctly across the whole range.
inline int64_t ScoreKey(uint64_t score) { return int64_t(score ^ 0x8000000000000000ull); }
inline uint64_t ScoreFromKey(int64_t key) { return uint64_t(key) ^ 0x8000000000000000ull; }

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
    // Registers mail with name, or renames a known player.
    virtual bool Register(const std::string& mail, const std::string& name, uint32_t now) = 0;
    // Stores a score of a registered player and raises its best: 1 stored,
    // 0 unknown player, -1 error. An equal score keeps the earlier best.
    virtual int AddScore(const std::string& board, const std::string& mail, uint64_t score, uint32_t date) = 0;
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
    // A new connection, with the schema in place; null with a reason.
    virtual std::unique_ptr<StoreConnection> Connect(std::string& error) = 0;
    // Whether other processes may write to the same database (then pages
    // are not kept in memory: an add elsewhere could not drop them).
    virtual bool Shared() const = 0;
};

std::unique_ptr<StoreBackend> OpenSQLiteBackend(const std::string& path, std::string& error);
std::unique_ptr<StoreBackend> OpenPostgresBackend(const std::string& uri, std::string& error);

class ScoreStore {
public:
    ScoreStore() = default;
    ~ScoreStore();
    ScoreStore(const ScoreStore&) = delete;
    ScoreStore& operator=(const ScoreStore&) = delete;

    // Opens `db`: a postgresql:// (or postgres://) URI, else a SQLite file
    // (created if needed, with its tables).
    bool Open(const std::string& db, std::string& error);
    // Closes the connections and the back end; no call may be under way.
    void Close();

    // Registers mail with name, or renames a known player. False on a
    // database error. Answered after the commit.
    bool Register(const std::string& mail, const std::string& name);
    // Stores a score of a registered player: 1 stored, 0 unknown player,
    // -1 database error. Answered after the commit.
    int AddScore(const std::string& board, const std::string& mail, uint64_t score, uint32_t date);

    // Whether the database answers (for health checks).
    bool Healthy();

    // Each player's best score on board since `since` (0: all time), best
    // first (earlier date first on equal scores), ranks 1..n. Returns the
    // rows with rank start .. start + count - 1, and the row of `mail` (own
    // set) wherever it ranks; *total receives the number of players ranked.
    // False on a database error.
    bool Table(const std::string& board, uint32_t since, unsigned start, unsigned count,
               const std::string& mail, std::vector<TableRow>& rows, TableRow* ownRow, unsigned* total);

private:
    struct Job {
        bool add = false;
        std::string board, mail, name;
        uint64_t score = 0;
        uint32_t date = 0;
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
    std::unique_ptr<StoreConnection> Borrow();
    void Return(std::unique_ptr<StoreConnection> connection);
    bool AllTime(const std::string& board, unsigned start, unsigned count, const std::string& mail,
                 std::vector<TableRow>& rows, TableRow& own, unsigned& total);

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
};

}  // namespace scoreserver
