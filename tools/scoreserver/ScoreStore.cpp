// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScoreStore.h"

#include <algorithm>
#include <ctime>

namespace scoreserver {

namespace {

// The first page kept per table: the game asks for 25 rows, a request at
// most for 100.
const unsigned kPageRows = 100;
// Tables with a page in memory; beyond this the pages start over (a client
// may ask for any number of table names).
const size_t kMaxPages = 1024;
// Writes committed together at most.
const size_t kMaxBatch = 512;

bool SameMail(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x != y && !((x ^ y) == 0x20 && ((x | 0x20) >= 'a' && (x | 0x20) <= 'z'))) return false;
    }
    return true;
}

// Case-blind (ASCII) order of mail addresses.
bool MailBefore(const std::string& a, const std::string& b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : int(c); };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return lower((unsigned char)x) < lower((unsigned char)y); });
}

bool IsPostgresURI(const std::string& db) {
    return db.compare(0, 13, "postgresql://") == 0 || db.compare(0, 11, "postgres://") == 0;
}

}  // namespace

ScoreStore::~ScoreStore() { Close(); }

bool ScoreStore::Open(const std::string& db, std::string& error) {
    backend = IsPostgresURI(db) ? OpenPostgresBackend(db, error) : OpenSQLiteBackend(db, error);
    if (!backend) return false;
    // The first connection creates the schema, and says the database is there.
    std::unique_ptr<StoreConnection> connection = backend->Connect(error);
    if (!connection) return false;
    keep_pages = !backend->Shared();
    Return(std::move(connection));
    return true;
}

void ScoreStore::Close() {
    {
        std::lock_guard<std::mutex> lock(pool_mutex);
        pool.clear();
    }
    backend.reset();
}

bool ScoreStore::Register(const std::string& mail, const std::string& name) {
    Job job;
    job.mail = mail;
    job.name = name;
    job.date = uint32_t(time(nullptr));
    return Write(job) > 0;
}

int ScoreStore::AddScore(const std::string& board, const std::string& mail, uint64_t score, uint32_t date) {
    Job job;
    job.add = true;
    job.board = board;
    job.mail = mail;
    job.score = score;
    job.date = date;
    return Write(job);
}

// Queues the job and waits for its commit. Whoever finds no commit under
// way becomes the writer: it takes everything queued, commits it, answers
// those jobs, and hands the role on.
int ScoreStore::Write(Job& job) {
    std::unique_lock<std::mutex> lock(queue_mutex);
    queue.push_back(&job);
    while (!job.done) {
        if (writing) {
            committed.wait(lock);
            continue;
        }
        writing = true;
        size_t n = queue.size() < kMaxBatch ? queue.size() : kMaxBatch;
        std::vector<Job*> batch(queue.begin(), queue.begin() + long(n));
        queue.erase(queue.begin(), queue.begin() + long(n));
        lock.unlock();
        Commit(batch);
        if (keep_pages) {
            std::lock_guard<std::mutex> pageLock(page_mutex);
            for (const Job* done : batch) {
                if (!done->add) {
                    // A new name may show on any page.
                    for (auto& page : pages) {
                        page.second.generation = ++generation;
                        page.second.filled = false;
                    }
                } else {
                    Page& page = pages[done->board];
                    page.generation = ++generation;
                    page.filled = false;
                }
            }
        }
        lock.lock();
        for (Job* done : batch) done->done = true;
        writing = false;
        committed.notify_all();
    }
    return job.result;
}

// One transaction for the whole batch. Should it fail, each write is tried
// in a transaction of its own, so one bad write cannot sink the others.
void ScoreStore::Commit(std::vector<Job*>& batch) {
    for (Job* job : batch) job->result = -1;
    std::unique_ptr<StoreConnection> connection = Borrow();
    if (!connection) return;
    auto run = [&connection](const Job& job) {
        return job.add ? connection->AddScore(job.board, job.mail, job.score, job.date)
                       : connection->Register(job.mail, job.name, job.date) ? 1 : -1;
    };
    // Rows are written in one order (registrations by mail, then adds by
    // table and mail), so writers of several instances sharing a database
    // lock them in the same order and never deadlock. Writes to the same
    // row keep their order of arrival.
    std::vector<Job*> order = batch;
    std::stable_sort(order.begin(), order.end(), [](const Job* x, const Job* y) {
        if (x->add != y->add) return !x->add;
        if (x->board != y->board) return x->board < y->board;
        return MailBefore(x->mail, y->mail);
    });
    bool ok = connection->Begin(true);
    for (size_t k = 0; ok && k < order.size(); ++k) ok = (order[k]->result = run(*order[k])) >= 0;
    if (ok && connection->Commit()) {
        Return(std::move(connection));
        return;
    }
    connection->Rollback();
    for (Job* job : order) {
        job->result = -1;
        if (order.size() == 1 || !connection->Begin(true)) continue;
        int result = run(*job);
        if (result >= 0 && connection->Commit()) job->result = result;
        else connection->Rollback();
    }
    // A connection that failed may be broken (a lost server): the next
    // write gets a fresh one.
}

std::unique_ptr<StoreConnection> ScoreStore::Borrow() {
    {
        std::lock_guard<std::mutex> lock(pool_mutex);
        if (!pool.empty()) {
            std::unique_ptr<StoreConnection> connection = std::move(pool.back());
            pool.pop_back();
            return connection;
        }
    }
    std::string error;
    return backend ? backend->Connect(error) : nullptr;
}

void ScoreStore::Return(std::unique_ptr<StoreConnection> connection) {
    std::lock_guard<std::mutex> lock(pool_mutex);
    pool.push_back(std::move(connection));
}

bool ScoreStore::Healthy() {
    std::unique_ptr<StoreConnection> connection = Borrow();
    if (!connection || !connection->Ping()) return false;
    Return(std::move(connection));
    return true;
}

bool ScoreStore::Table(const std::string& board, uint32_t since, unsigned start, unsigned count,
                       const std::string& mail, std::vector<TableRow>& rows, TableRow* ownRow, unsigned* total) {
    rows.clear();
    TableRow own;
    unsigned ranked = 0;
    bool ok;
    if (since == 0) {
        ok = AllTime(board, start, count, mail, rows, own, ranked);
    } else {
        std::unique_ptr<StoreConnection> connection = Borrow();
        ok = connection && connection->Begin(false) &&
             connection->RangeTable(board, since, start, count, mail, rows, own, ranked);
        if (connection) {
            connection->Rollback();  // a read: nothing to keep
            if (ok) Return(std::move(connection));
        }
    }
    if (!ok) {
        rows.clear();
        own = TableRow();
        ranked = 0;
    }
    own.own = own.rank != 0;
    for (TableRow& row : rows) row.own = own.own && row.rank == own.rank;
    if (ownRow) *ownRow = own;
    if (total) *total = ranked;
    return ok;
}

// The all-time list: from the kept first page where it covers the request,
// else from the database (keeping the first page for the next request,
// unless a write changed the table meanwhile).
bool ScoreStore::AllTime(const std::string& board, unsigned start, unsigned count, const std::string& mail,
                         std::vector<TableRow>& rows, TableRow& own, unsigned& total) {
    bool fromPage = keep_pages && uint64_t(start) - 1 + count <= kPageRows;
    uint64_t seen = 0;
    if (fromPage) {
        std::lock_guard<std::mutex> lock(page_mutex);
        auto found = pages.find(board);
        if (found == pages.end()) {
            if (pages.size() >= kMaxPages) pages.clear();
            found = pages.emplace(board, Page()).first;
            found->second.generation = ++generation;
        }
        const Page& page = found->second;
        seen = page.generation;
        if (page.filled) {
            for (size_t i = start - 1; i < page.rows.size() && i < size_t(start - 1 + count); ++i)
                rows.push_back(page.rows[i]);
            total = page.total;
            for (const TableRow& row : page.rows)
                if (!mail.empty() && SameMail(row.mail, mail)) own = row;
            if (mail.empty() || own.rank || page.rows.size() == page.total) return true;
        }
    }
    std::unique_ptr<StoreConnection> connection = Borrow();
    if (!connection || !connection->Begin(false)) return false;
    bool ok = true;
    if (rows.empty() && total == 0) {
        std::vector<TableRow> read;
        unsigned readStart = fromPage ? 1 : start;
        ok = connection->Page(board, readStart, fromPage ? kPageRows : count, read, total);
        for (size_t i = 0; ok && i < read.size(); ++i) {
            if (read[i].rank >= start && read[i].rank < uint64_t(start) + count) rows.push_back(read[i]);
            if (!mail.empty() && SameMail(read[i].mail, mail)) own = read[i];
        }
        if (ok && fromPage) {
            std::lock_guard<std::mutex> lock(page_mutex);
            auto found = pages.find(board);
            if (found != pages.end() && found->second.generation == seen) {
                found->second.rows = std::move(read);
                found->second.total = total;
                found->second.filled = true;
            }
        }
    }
    if (ok && !mail.empty() && !own.rank) ok = connection->Own(board, mail, own);
    connection->Rollback();
    if (ok) Return(std::move(connection));
    return ok;
}

}  // namespace scoreserver
