// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScoreStore.h"

#include <algorithm>
#include <chrono>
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

// After a call timed out, calls fail at once for this long.
const int64_t kUnansweredMs = 1000;
// Health: an outcome this old, or a failure older than the second, is
// checked again by a probe.
const int64_t kFreshMs = 5000;
const int64_t kRetryMs = 1000;

thread_local bool t_timed_out = false;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsPostgresURI(const std::string& db) {
    return db.compare(0, 13, "postgresql://") == 0 || db.compare(0, 11, "postgres://") == 0;
}

}  // namespace

ScoreStore::~ScoreStore() { Close(); }

bool ScoreStore::Open(const std::string& db, std::string& error, int timeoutMs) {
    backend = IsPostgresURI(db) ? OpenPostgresBackend(db, timeoutMs, error) : OpenSQLiteBackend(db, error);
    if (!backend) return false;
    // The first connection creates the schema, and says the database is there.
    bool timedOut = false;
    std::unique_ptr<StoreConnection> connection = backend->Connect(error, timedOut);
    if (!connection) return false;
    keep_pages = !backend->Shared();
    Return(std::move(connection));
    // Health is known from the start: a first probe now, later ones when
    // asked for.
    Probe();
    probe_stopping = false;
    prober = std::thread([this] { ProbeLoop(); });
    return true;
}

void ScoreStore::Close() {
    {
        std::lock_guard<std::mutex> lock(probe_mutex);
        probe_stopping = true;
    }
    probe_wake.notify_one();
    if (prober.joinable()) prober.join();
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
    job.kind = kAddJob;
    job.board = board;
    job.mail = mail;
    job.score = score;
    job.date = date;
    return Write(job);
}

int ScoreStore::AddReplay(const std::string& board, const std::string& mail, uint64_t score, uint32_t date,
                          const std::string& hash, const std::string& data, int64_t* id) {
    Job job;
    job.kind = kReplayJob;
    job.board = board;
    job.mail = mail;
    job.score = score;
    job.date = date;
    job.hash = &hash;
    job.data = &data;
    int result = Write(job);
    if (id) *id = job.id;
    return result;
}

int ScoreStore::KnownReplay(const std::string& hash) {
    bool timedOut = false;
    std::unique_ptr<StoreConnection> connection = Borrow(timedOut);
    int known = connection ? connection->KnownReplay(hash) : -1;
    Read(std::move(connection), known >= 0, timedOut);
    t_timed_out = known < 0 && timedOut;
    return known;
}

int ScoreStore::Replay(int64_t id, std::string& data) {
    bool timedOut = false;
    std::unique_ptr<StoreConnection> connection = Borrow(timedOut);
    int found = connection ? connection->ReplayData(id, data) : -1;
    Read(std::move(connection), found >= 0, timedOut);
    t_timed_out = found < 0 && timedOut;
    return found;
}

bool ScoreStore::PlayersNamed(const std::string& name, unsigned most, std::vector<std::string>& mails) {
    mails.clear();
    bool timedOut = false;
    std::unique_ptr<StoreConnection> connection = Borrow(timedOut);
    bool ok = connection && connection->PlayersNamed(name, most, mails);
    Read(std::move(connection), ok, timedOut);
    t_timed_out = !ok && timedOut;
    return ok;
}

bool ScoreStore::TimedOut() { return t_timed_out; }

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
                if (done->kind == kProbeJob) continue;
                if (done->kind == kRegisterJob) {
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
    t_timed_out = job.result < 0 && job.timed_out;
    return job.result;
}

// One transaction for the whole batch. Should it fail, each write is tried
// in a transaction of its own, so one bad write cannot sink the others.
void ScoreStore::Commit(std::vector<Job*>& batch) {
    for (Job* job : batch) {
        job->result = -1;
        job->timed_out = false;
    }
    bool timedOut = false;
    std::unique_ptr<StoreConnection> connection = Borrow(timedOut);
    if (!connection) {
        for (Job* job : batch) job->timed_out = timedOut;
        Noted(true, false);
        return;
    }
    auto run = [&connection](Job& job) {
        switch (job.kind) {
        case kAddJob: return connection->AddScore(job.board, job.mail, job.score, job.date, 0);
        case kReplayJob:
            return connection->AddReplay(job.board, job.mail, job.score, job.date, *job.hash, *job.data, job.id);
        case kRegisterJob: return connection->Register(job.mail, job.name, job.date) ? 1 : -1;
        case kProbeJob: return connection->Probe(job.date) ? 1 : -1;
        }
        return -1;
    };
    // Rows are written in one order (registrations by mail, then adds by
    // table and mail), so writers of several instances sharing a database
    // lock them in the same order and never deadlock. Writes to the same
    // row keep their order of arrival.
    std::vector<Job*> order = batch;
    std::stable_sort(order.begin(), order.end(), [](const Job* x, const Job* y) {
        if (x->kind != y->kind) return x->kind < y->kind;
        if (x->board != y->board) return x->board < y->board;
        return MailBefore(x->mail, y->mail);
    });
    bool ok = connection->Begin(true);
    for (size_t k = 0; ok && k < order.size(); ++k) ok = (order[k]->result = run(*order[k])) >= 0;
    if (ok && connection->Commit()) {
        Return(std::move(connection));
        Noted(true, true);
        return;
    }
    connection->Rollback();
    // A database that does not answer would make each write below wait
    // out a time-out of its own.
    if (connection->TimedOut()) {
        Failed(connection.get());
        for (Job* job : order) {
            job->result = -1;
            job->timed_out = true;
        }
        Noted(true, false);
        return;
    }
    bool any = false;
    for (Job* job : order) {
        job->result = -1;
        if (order.size() == 1 || !connection->Begin(true)) continue;
        int result = run(*job);
        if (result >= 0 && connection->Commit()) job->result = result;
        else connection->Rollback();
        job->timed_out = connection->TimedOut();
        any = any || job->result >= 0;
    }
    if (connection->TimedOut()) Failed(connection.get());
    Noted(true, any);
    // A connection that failed may be broken (a lost server): the next
    // write gets a fresh one.
}

std::unique_ptr<StoreConnection> ScoreStore::Borrow(bool& timedOut) {
    timedOut = false;
    if (NowMs() < unanswered_until.load(std::memory_order_relaxed)) {
        timedOut = true;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(pool_mutex);
        if (!pool.empty()) {
            std::unique_ptr<StoreConnection> connection = std::move(pool.back());
            pool.pop_back();
            return connection;
        }
    }
    std::string error;
    if (!backend) return nullptr;
    std::unique_ptr<StoreConnection> connection = backend->Connect(error, timedOut);
    if (timedOut) unanswered_until.store(NowMs() + kUnansweredMs, std::memory_order_relaxed);
    return connection;
}

void ScoreStore::Return(std::unique_ptr<StoreConnection> connection) {
    std::lock_guard<std::mutex> lock(pool_mutex);
    pool.push_back(std::move(connection));
}

void ScoreStore::Failed(StoreConnection* connection) {
    if (connection && connection->TimedOut())
        unanswered_until.store(NowMs() + kUnansweredMs, std::memory_order_relaxed);
}

void ScoreStore::Noted(bool write, bool ok) {
    (write ? write_ok : read_ok).store(ok, std::memory_order_relaxed);
    (write ? write_at : read_at).store(NowMs(), std::memory_order_relaxed);
}

ScoreStore::Health ScoreStore::CheckHealth() {
    int64_t now = NowMs();
    Health health;
    health.readable = read_ok.load(std::memory_order_relaxed);
    health.writable = write_ok.load(std::memory_order_relaxed);
    int64_t readAge = now - read_at.load(std::memory_order_relaxed);
    int64_t writeAge = now - write_at.load(std::memory_order_relaxed);
    health.read_age = double(readAge) / 1000.0;
    health.write_age = double(writeAge) / 1000.0;
    auto stale = [](bool ok, int64_t age) { return age > kFreshMs || (!ok && age > kRetryMs); };
    if (stale(health.readable, readAge) || stale(health.writable, writeAge)) {
        std::lock_guard<std::mutex> lock(probe_mutex);
        probe_due = true;
        probe_wake.notify_one();
    }
    return health;
}

// A read and a write that change nothing a player sees.
void ScoreStore::Probe() {
    bool timedOut = false;
    std::unique_ptr<StoreConnection> connection = Borrow(timedOut);
    bool ok = connection && connection->Begin(false) && connection->Ping();
    if (connection) {
        connection->Rollback();
        Failed(connection.get());
        if (ok) Return(std::move(connection));
    }
    Noted(false, ok);
    Job job;
    job.kind = kProbeJob;
    job.date = uint32_t(time(nullptr));
    Write(job);
}

void ScoreStore::ProbeLoop() {
    std::unique_lock<std::mutex> lock(probe_mutex);
    while (true) {
        probe_wake.wait(lock, [this] { return probe_due || probe_stopping; });
        if (probe_stopping) return;
        probe_due = false;
        lock.unlock();
        Probe();
        lock.lock();
    }
}

bool ScoreStore::Table(const std::string& board, uint32_t since, unsigned start, unsigned count,
                       const std::string& mail, std::vector<TableRow>& rows, TableRow* ownRow, unsigned* total) {
    rows.clear();
    TableRow own;
    unsigned ranked = 0;
    bool ok;
    bool timedOut = false;
    if (since == 0) {
        ok = AllTime(board, start, count, mail, rows, own, ranked, timedOut);
    } else {
        std::unique_ptr<StoreConnection> connection = Borrow(timedOut);
        ok = connection && connection->Begin(false) &&
             connection->RangeTable(board, since, start, count, mail, rows, own, ranked);
        Read(std::move(connection), ok, timedOut);
    }
    t_timed_out = !ok && timedOut;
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

// The end of a read: its outcome noted, the connection back in the pool
// when it worked (nothing of a read is kept).
void ScoreStore::Read(std::unique_ptr<StoreConnection> connection, bool ok, bool& timedOut) {
    if (connection) {
        connection->Rollback();
        timedOut = timedOut || connection->TimedOut();
        Failed(connection.get());
        if (ok) Return(std::move(connection));
    }
    Noted(false, ok);
}

// The all-time list: from the kept first page where it covers the request,
// else from the database (keeping the first page for the next request,
// unless a write changed the table meanwhile).
bool ScoreStore::AllTime(const std::string& board, unsigned start, unsigned count, const std::string& mail,
                         std::vector<TableRow>& rows, TableRow& own, unsigned& total, bool& timedOut) {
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
    std::unique_ptr<StoreConnection> connection = Borrow(timedOut);
    bool ok = connection && connection->Begin(false);
    if (ok && rows.empty() && total == 0) {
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
    Read(std::move(connection), ok, timedOut);
    return ok;
}

}  // namespace scoreserver
