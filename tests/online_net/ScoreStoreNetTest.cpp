// SPDX-License-Identifier: GPL-3.0-or-later
// The score server's store on each of its back ends: best scores, ranks,
// time ranges, the kept first pages, and writers racing each other.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScoreServer.h"
#include "ScoreStore.h"
#include "StoreBackends.h"
#include "data/TempDir.h"
#include "online/ScoreService.h"

using scoreserver::ScoreStore;
using scoreserver::TableRow;

namespace {

class ScoreStoreTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string why;
        db = StoreTestDatabase(GetParam(), dir, why);
        ASSERT_FALSE(db.empty()) << "no " << GetParam() << " database: " << why;
        std::string error;
        ASSERT_TRUE(store.Open(db, error)) << error;
    }

    // "rank name score date" per row, own rows marked with '*', then the
    // total.
    std::string List(const std::string& board, uint32_t since = 0, unsigned start = 1, unsigned count = 25,
                     const std::string& mail = "") {
        std::vector<TableRow> rows;
        TableRow own;
        unsigned total = 0;
        if (!store.Table(board, since, start, count, mail, rows, &own, &total)) return "error";
        std::string text;
        for (const TableRow& r : rows)
            text += std::to_string(r.rank) + " " + r.name + " " + std::to_string(r.score) + " " +
                    std::to_string(r.date) + (r.own ? "*" : "") + ", ";
        if (own.rank && !own.own) text += "own not flagged, ";
        if (own.rank && (own.rank < start || own.rank >= start + count))
            text += "own " + std::to_string(own.rank) + " " + std::to_string(own.score) + ", ";
        return text + "total " + std::to_string(total);
    }

    TempDir dir;
    std::string db;
    ScoreStore store;
};

TEST_P(ScoreStoreTest, BestScorePerPlayerEarlierFirstOnEqualScores) {
    ASSERT_TRUE(store.Register("a@x", "A"));
    ASSERT_TRUE(store.Register("b@x", "B"));
    ASSERT_TRUE(store.Register("c@x", "C"));
    EXPECT_EQ(store.AddScore("pw", "a@x", 100, 10), 1);
    EXPECT_EQ(store.AddScore("pw", "a@x", 300, 11), 1);
    EXPECT_EQ(store.AddScore("pw", "a@x", 300, 15), 1);  // equal: the earlier stays
    EXPECT_EQ(store.AddScore("pw", "B@X", 200, 12), 1);  // mail in any case
    EXPECT_EQ(store.AddScore("pw", "c@x", 300, 13), 1);
    EXPECT_EQ(store.AddScore("pw", "nobody@x", 999, 14), 0);
    EXPECT_EQ(List("pw", 0, 1, 25, "b@X"), "1 A 300 11, 2 C 300 13, 3 B 200 12*, total 3");
    EXPECT_EQ(List("pw", 0, 2, 1, "a@x"), "2 C 300 13, own 1 300, total 3");
    EXPECT_EQ(List("pw", 0, 4, 5, ""), "total 3");
    EXPECT_EQ(List("empty"), "total 0");
}

TEST_P(ScoreStoreTest, ScoresOrderAsUnsigned64BitAndTimeRangesTakeTheBestWithin) {
    ASSERT_TRUE(store.Register("a@x", "A"));
    ASSERT_TRUE(store.Register("b@x", "B"));
    EXPECT_EQ(store.AddScore("pw", "a@x", 18446744073709551615ull, 100), 1);
    EXPECT_EQ(store.AddScore("pw", "a@x", 5, 2000), 1);
    EXPECT_EQ(store.AddScore("pw", "b@x", 9223372036854775808ull, 1500), 1);
    EXPECT_EQ(List("pw"), "1 A 18446744073709551615 100, 2 B 9223372036854775808 1500, total 2");
    EXPECT_EQ(List("pw", 1000, 1, 25, "a@x"), "1 B 9223372036854775808 1500, 2 A 5 2000*, total 2");
    EXPECT_EQ(List("pw", 1600, 1, 25, "b@x"), "1 A 5 2000, total 1");
    EXPECT_EQ(List("pw", 1600, 2, 25, ""), "total 1");
}

TEST_P(ScoreStoreTest, KeptPagesFollowAddsAndRenames) {
    ASSERT_TRUE(store.Register("a@x", "A"));
    ASSERT_TRUE(store.Register("b@x", "B"));
    ASSERT_EQ(store.AddScore("one", "a@x", 10, 1), 1);
    ASSERT_EQ(store.AddScore("two", "a@x", 10, 1), 1);
    EXPECT_EQ(List("one"), "1 A 10 1, total 1");
    EXPECT_EQ(List("two"), "1 A 10 1, total 1");
    ASSERT_EQ(store.AddScore("one", "b@x", 20, 2), 1);
    EXPECT_EQ(List("one", 0, 1, 25, "a@x"), "1 B 20 2, 2 A 10 1*, total 2");
    EXPECT_EQ(List("two", 0, 1, 25, "b@x"), "1 A 10 1, total 1");
    ASSERT_TRUE(store.Register("A@X", "Renamed"));
    EXPECT_EQ(List("one"), "1 B 20 2, 2 Renamed 10 1, total 2");
    EXPECT_EQ(List("two"), "1 Renamed 10 1, total 1");
}

TEST_P(ScoreStoreTest, OwnRowFarDownAndPagesBeyondTheKeptOne) {
    for (int i = 0; i < 130; ++i) {
        std::string mail = "p" + std::to_string(i) + "@x";
        ASSERT_TRUE(store.Register(mail, "P" + std::to_string(i)));
        ASSERT_EQ(store.AddScore("pw", mail, uint64_t(1000 + i), uint32_t(i)), 1);
    }
    EXPECT_EQ(List("pw", 0, 1, 2, "p5@x"), "1 P129 1129 129, 2 P128 1128 128, own 125 1005, total 130");
    EXPECT_EQ(List("pw", 0, 120, 2, "p5@x"), "120 P10 1010 10, 121 P9 1009 9, own 125 1005, total 130");
    EXPECT_EQ(List("pw", 0, 110, 2, "P19@X"), "110 P20 1020 20, 111 P19 1019 19*, total 130");
}

// Many writers at once, each raising the same players' scores: every
// answered add counts, and each player keeps exactly the best.
TEST_P(ScoreStoreTest, ConcurrentAddsKeepEachPlayersBest) {
    const int kPlayers = 4, kThreads = 8, kAdds = 40;
    for (int p = 0; p < kPlayers; ++p) ASSERT_TRUE(store.Register("p" + std::to_string(p) + "@x", "P"));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kAdds; ++i) {
                std::string mail = "p" + std::to_string((t + i) % kPlayers) + "@x";
                if (store.AddScore("pw", mail, uint64_t(t * 1000 + i), 7) != 1) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    // Player p's best: the largest t * 1000 + i with (t + i) % 4 == p.
    std::vector<std::pair<uint64_t, int>> best;
    for (int p = 0; p < kPlayers; ++p) {
        uint64_t top = 0;
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kAdds; ++i)
                if ((t + i) % kPlayers == p && uint64_t(t * 1000 + i) > top) top = uint64_t(t * 1000 + i);
        best.push_back({top, p});
    }
    std::sort(best.rbegin(), best.rend());
    std::string expected;
    for (size_t r = 0; r < best.size(); ++r) expected += std::to_string(r + 1) + " P " + std::to_string(best[r].first) + " 7, ";
    EXPECT_EQ(List("pw"), expected + "total 4");
}

// The month, week and day tables near the present against the rule worked
// out from every score: players whose scores rise and fall, equal scores on
// other days, adds arriving out of date order, and scores older than the
// kept time. Then the same after a database that lacks the range bests
// (made before they were) is opened and has them made.
TEST_P(ScoreStoreTest, TimeRangesNearNowMatchEveryScoreAlsoAfterTheRangeBestsAreMade) {
    const uint32_t now = uint32_t(time(nullptr)), day = 86400;
    const int kPlayers = 9;
    struct Score {
        int player;
        uint64_t score;
        uint32_t date;
    };
    std::vector<Score> scores;
    uint32_t random = 12345;
    auto next = [&random](uint32_t n) {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) % n;
    };
    for (int p = 0; p < kPlayers; ++p) ASSERT_TRUE(store.Register("p" + std::to_string(p) + "@x", "P" + std::to_string(p)));
    for (int i = 0; i < 240; ++i) {
        // Few distinct scores, so that equal ones are common; dates over the
        // last 40 days in any order, a few of them the same second.
        Score s{int(next(kPlayers)), 10 * uint64_t(next(12)), now - 100 - next(40) * day - next(4) * 3600};
        scores.push_back(s);
        ASSERT_EQ(store.AddScore("pw", "p" + std::to_string(s.player) + "@x", s.score, s.date), 1);
    }
    auto expected = [&](uint32_t since, const std::string& mail) {
        std::vector<const Score*> best(kPlayers, nullptr);
        for (const Score& s : scores)
            if (s.date >= since) {
                const Score*& b = best[size_t(s.player)];
                if (!b || s.score > b->score || (s.score == b->score && s.date < b->date)) b = &s;
            }
        std::vector<const Score*> ranked;
        for (const Score* b : best)
            if (b) ranked.push_back(b);
        std::sort(ranked.begin(), ranked.end(), [](const Score* a, const Score* b) {
            if (a->score != b->score) return a->score > b->score;
            if (a->date != b->date) return a->date < b->date;
            return a->player < b->player;
        });
        std::string text;
        for (size_t r = 0; r < ranked.size(); ++r) {
            bool own = "p" + std::to_string(ranked[r]->player) + "@x" == mail;
            text += std::to_string(r + 1) + " P" + std::to_string(ranked[r]->player) + " " +
                    std::to_string(ranked[r]->score) + " " + std::to_string(ranked[r]->date) + (own ? "*" : "") + ", ";
        }
        return text + "total " + std::to_string(ranked.size());
    };
    const uint32_t sinces[] = {now - 38 * day, now - 30 * day, now - 7 * day, now - day, now - 3 * 3600, now};
    auto check = [&](const char* when) {
        for (uint32_t since : sinces)
            for (const char* mail : {"", "p4@x"})
                EXPECT_EQ(List("pw", since, 1, 25, mail), expected(since, mail))
                    << when << ": " << (now - since) << " s back, mail " << mail;
    };
    check("as added");

    // A file (or database) from before: the range bests are made anew from
    // the scores.
    store.Close();
    if (db.compare(0, 11, "postgresql:") == 0) {
        PGconn* connection = PQconnectdb(db.c_str());
        PGresult* r = PQexec(connection, "DROP TABLE range_best");
        ASSERT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(connection);
        PQclear(r);
        PQfinish(connection);
    } else {
        sqlite3* connection = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &connection), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(connection, "DROP TABLE range_best", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(connection);
    }
    std::string error;
    ASSERT_TRUE(store.Open(db, error)) << error;
    check("made anew");
}

INSTANTIATE_TEST_SUITE_P(Backends, ScoreStoreTest, ::testing::ValuesIn(kStoreTestBackends),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A long stream of adds, one commit each, alone and with readers that keep
// reading the whole time (each read a short transaction, but at any moment
// one of them holds a snapshot in the log): the log is copied back into the
// file and starts over, so it stays within its longest length (10000 pages
// of 1 KiB and a 24-byte head each, and a few commits past it should a
// reader be slow to let go of the log) instead of growing with every add.
// How long it gets before it starts over depends on how the checkpoint
// thread and the readers are scheduled beside the writer, so only the bound
// is checked.
class ScoreStoreSQLiteLog : public ::testing::TestWithParam<int> {};

TEST_P(ScoreStoreSQLiteLog, StaysBoundedUnderAStreamOfAdds) {
    const int readers = GetParam();
    TempDir dir;
    ScoreStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir / "scores.db", error)) << error;
    ASSERT_TRUE(store.Register("a@x", "A"));
    std::atomic<bool> stopping{false};
    std::atomic<int> reads{0}, failed_reads{0};
    std::vector<std::thread> reading;
    for (int r = 0; r < readers; ++r)
        reading.emplace_back([&, r] {
            std::vector<TableRow> rows;
            while (!stopping) {
                // The day's table and an all-time page beyond the kept one:
                // both read the database.
                bool ok = r % 2 ? store.Table("pw", 1, 1, 25, "a@x", rows, nullptr, nullptr)
                                : store.Table("pw", 0, 101, 25, "a@x", rows, nullptr, nullptr);
                ++(ok ? reads : failed_reads);
            }
        });
    std::error_code ignored;
    uintmax_t largest = 0;
    for (int i = 0; i < 8000; ++i) {
        ASSERT_EQ(store.AddScore("pw", "a@x", uint64_t(i), uint32_t(i + 10)), 1);
        largest = std::max(largest, std::filesystem::file_size(dir / "scores.db-wal", ignored));
    }
    stopping = true;
    for (std::thread& t : reading) t.join();
    EXPECT_LT(largest, 10500u * 1048u);
    EXPECT_EQ(failed_reads, 0);
    if (readers) {
        EXPECT_GT(reads, 0);
    }
    store.Close();
    EXPECT_FALSE(std::filesystem::exists(dir / "scores.db-wal"));  // copied back and removed at the close
    ScoreStore again;
    ASSERT_TRUE(again.Open(dir / "scores.db", error)) << error;
    std::vector<TableRow> rows;
    ASSERT_TRUE(again.Table("pw", 0, 1, 1, "", rows, nullptr, nullptr));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].score, 7999u);
}

INSTANTIATE_TEST_SUITE_P(Readers, ScoreStoreSQLiteLog, ::testing::Values(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Readers";
                         });

// Two server instances on one database, adds for the same players sent to
// both at once: each player ends with exactly the best score sent.
TEST(ScoreStorePostgres, TwoInstancesSharingTheDatabaseKeepEachBest) {
    TempDir dir;
    std::string why;
    std::string db = StoreTestDatabase("postgresql", dir, why);
    ASSERT_FALSE(db.empty()) << why;
    std::unique_ptr<scoreserver::ScoreServer> servers[2];
    std::thread threads[2];
    std::string urls[2];
    for (int i = 0; i < 2; ++i) {
        scoreserver::Options options;
        options.port = 0;
        options.db = db;
        options.log = false;
        servers[i].reset(new scoreserver::ScoreServer(options));
        std::string error;
        int port = servers[i]->Start(error);
        ASSERT_GT(port, 0) << error;
        threads[i] = std::thread([&server = *servers[i]] { server.Run(); });
        urls[i] = "http://127.0.0.1:" + std::to_string(port) + "/tallyhall.php";
    }
    const int kPlayers = 3, kClients = 6, kAdds = 30;
    KW::TString reply;
    for (int p = 0; p < kPlayers; ++p)
        ASSERT_TRUE(KW::SendTallyhallCommand(urls[p % 2].c_str(),
                                             KW::TallyhallCommand::Register(("m" + std::to_string(p) + "@x").c_str(), "M"),
                                             true, reply));
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            KW::TString text;
            for (int i = 0; i < kAdds; ++i) {
                std::string mail = "M" + std::to_string((c + i) % kPlayers) + "@X";
                uint64_t score = uint64_t((i * 7919 + c * 104729) % 100000);
                if (!KW::SendTallyhallCommand(urls[(c + i) % 2].c_str(),
                                              KW::TallyhallCommand::Add("pw", score, mail.c_str()), false, text))
                    ++failures;
            }
        });
    }
    for (std::thread& t : clients) t.join();
    for (int i = 0; i < 2; ++i) {
        servers[i]->Stop();
        threads[i].join();
    }
    EXPECT_EQ(failures, 0);
    std::vector<uint64_t> best(kPlayers, 0);
    for (int c = 0; c < kClients; ++c)
        for (int i = 0; i < kAdds; ++i) {
            uint64_t score = uint64_t((i * 7919 + c * 104729) % 100000);
            uint64_t& top = best[size_t((c + i) % kPlayers)];
            if (score > top) top = score;
        }
    ScoreStore store;
    ASSERT_TRUE(store.Open(db, why)) << why;
    std::vector<TableRow> rows;
    unsigned total = 0;
    ASSERT_TRUE(store.Table("pw", 0, 1, 25, "", rows, nullptr, &total));
    ASSERT_EQ(total, unsigned(kPlayers));
    std::vector<uint64_t> got, want = best;
    for (const TableRow& r : rows) got.push_back(r.score);
    std::sort(want.rbegin(), want.rend());
    EXPECT_EQ(got, want);
    // The day's table, from the range bests both instances kept, agrees.
    ASSERT_TRUE(store.Table("pw", uint32_t(time(nullptr)) - 86400, 1, 25, "", rows, nullptr, &total));
    got.clear();
    for (const TableRow& r : rows) got.push_back(r.score);
    EXPECT_EQ(got, want);
}

}  // namespace
