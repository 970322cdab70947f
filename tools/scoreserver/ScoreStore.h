// The score server's storage: players and their scores in one SQLite file
// (WAL mode, so the table pages are read while scores are being written).
// Every request borrows a connection of its own from a small pool.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace scoreserver {

struct TableRow {
    unsigned rank = 0;  // 1 = best
    std::string name;
    uint64_t score = 0;
    uint32_t date = 0;  // seconds since 1970
    bool own = false;
};

class ScoreStore {
public:
    ScoreStore() = default;
    ~ScoreStore();
    ScoreStore(const ScoreStore&) = delete;
    ScoreStore& operator=(const ScoreStore&) = delete;

    // Opens (creating if needed) the database file and its tables.
    bool Open(const std::string& path, std::string& error);

    // Registers mail with name, or renames a known player. False on a
    // database error.
    bool Register(const std::string& mail, const std::string& name);
    // Stores a score of a registered player. 1 stored, 0 unknown player,
    // -1 database error.
    int AddScore(const std::string& board, const std::string& mail, uint64_t score, uint32_t date);

    // Each player's best score on board since `since` (0: all time), best
    // first (earlier date first on equal scores), ranks 1..n. Returns the
    // rows with rank start .. start + count - 1, and the row of `mail` (own
    // set) wherever it ranks; *total receives the number of players ranked.
    // False on a database error.
    bool Table(const std::string& board, uint32_t since, unsigned start, unsigned count,
               const std::string& mail, std::vector<TableRow>& rows, TableRow* ownRow, unsigned* total);

private:
    sqlite3* Borrow();
    void Return(sqlite3* db);
    sqlite3* OpenConnection(std::string& error);

    bool AllTimeTable(sqlite3* db, const std::string& board, unsigned start, unsigned count,
                      const std::string& mail, std::vector<TableRow>& rows, TableRow* ownRow, unsigned* total);
    bool RangeTable(sqlite3* db, const std::string& board, uint32_t since, unsigned start, unsigned count,
                    const std::string& mail, std::vector<TableRow>& rows, TableRow* ownRow, unsigned* total);

    std::string path;
    std::mutex write_mutex;
    std::mutex pool_mutex;
    std::vector<sqlite3*> pool;
};

}  // namespace scoreserver
