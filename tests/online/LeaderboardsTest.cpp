// SPDX-License-Identifier: GPL-3.0-or-later
// Score tables, achievements, leaderboards.dat and the reading of service
// replies, in a scratch storage directory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "data/Paths.h"
#include "data/Settings.h"
#include "data/TempDir.h"
#include "data/TextCrypt.h"
#include "online/Leaderboards.h"

namespace {

using KW::Leaderboard_Score;

// Ten defaults with scores falling from 10000 to 1000 in steps of 1000. Every fixture table starts
// with exactly these, so the counts the tests expect (10, then 11 or 12 after entering scores)
// build on ten local entries.
const std::initializer_list<KW::Leaderboard_DefaultEntry> kDefaults = {
    {"Marlow", 10000}, {"Fenna", 9000}, {"Kestrel", 8000}, {"Quill", 7000}, {"Lune", 6000},
    {"Petra", 5000},   {"Ismo", 4000},  {"Vesna", 3000},   {"Orrin", 2000}, {"Tobin", 1000},
};

// Each test gets a fresh scratch directory, its own Settings and a Leaderboards bound to it. The
// boards hold three Int64 tables with ids 0 to 2 and achievements 0 and 1.
class LeaderboardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The storage prefix points at the scratch directory before anything loads or saves, so
        // leaderboards.dat is read and written there.
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Storage, dir.path.c_str());
        // The boards keep a pointer to this fixture's settings. The logout test reads the mail
        // setting back from this same object.
        boards = std::make_unique<KW::Leaderboards>(&settings);
        for (uint32_t id = 0; id < 3; ++id) {
            static const char* names[] = {"Easy", "Normal", "Hard"};
            static const char* online[] = {"PipwhirlEasy", "PipwhirlNormal", "PipwhirlHard"};
            // The last argument is the length names are cut to, as the Short table with 5 shows.
            // Service replies name tables by the online id strings.
            KW::Leaderboard_Table* t =
                boards->RegisterTable(id, names[id], online[id], KW::Leaderboard_ScoreFormat_Int64, 64);
            // Gives each table the ten local entries above.
            t->FillWithDefaults(kDefaults);
        }
        // A service reply names an achievement by one of its strings. The reply test reaches id 1
        // through "aid_Play25Times".
        boards->RegisterAchievement(0, "aid_Play5Times", "aid_desc_Play5Times", "aid_Play5Times");
        boards->RegisterAchievement(1, "aid_Play25Times", "aid_desc_Play25Times", "aid_Play25Times");
    }

    // Most tests use table 1, the Normal table.
    KW::Leaderboard_Table* Table(uint32_t id = 1) { return boards->GetTableByID(id); }

    // Collects names by rank, counting up from 1. The local flag picks the local list or the
    // online one.
    std::vector<std::string> Names(KW::Leaderboard_Table* t, bool local = true) {
        std::vector<std::string> names;
        // The loop stops at the first rank with no entry, so it relies on ranks running without
        // gaps from 1.
        for (uint32_t rank = 1; KW::Leaderboard_TableEntry* e = t->GetEntryByRank(rank, local); ++rank)
            names.push_back(e->name.c_str());
        return names;
    }

    // Goes through Leaderboards::EnterScore and not the table itself. That marks the boards
    // modified, lets a null name fall back to the player name, and lets replace drop earlier
    // entries of that name.
    void Enter(uint32_t table, int64_t value, const char* name, bool replace = false) {
        Leaderboard_Score score = Leaderboard_Score::FromSigned(value);
        boards->EnterScore(table, score, name, replace);
    }

    // The plain text of the saved file.
    std::string SavedText() {
        KW::TString text;
        std::string bytes = dir.Read("leaderboards.dat");
        text.Assign(bytes.data(), uint32_t(bytes.size()));
        // Fails the test if the saved file holds plain text. DeCrypt then turns the text into the
        // plain XML in place.
        EXPECT_TRUE(KW::TextCrypt::IsProtected(text));
        EXPECT_TRUE(KW::TextCrypt::DeCrypt(text));
        return text.c_str();
    }
    // Stores hand-written XML protected the way Save stores it, so Load can be fed content that no
    // Save would write.
    void WritePlain(const std::string& plain) {
        KW::TString text(plain.c_str());
        ASSERT_TRUE(KW::TextCrypt::EnCrypt(text, true));
        dir.Write("leaderboards.dat", std::string(text.c_str(), size_t(text.Length())));
    }

    // dir is declared first, so it is built before the boards that write into it and destroyed
    // after them.
    TempDir dir;
    KW::Settings settings;
    std::unique_ptr<KW::Leaderboards> boards;
};

// Ann and Bo both tie with the 5000 default. An entered score goes below earlier entered equal
// scores and above a default of the same value. That gives index 4 the 6000 default, then Ann,
// then Bo, then the 5000 default at index 7: 12 names in all.
TEST_F(LeaderboardsTest, EqualScoresRankBelowEarlierEntriesAndAboveDefaults) {
    Enter(1, 5000, "Ann");
    Enter(1, 5000, "Bo");
    std::vector<std::string> names = Names(Table());
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names[4], "Lune");
    EXPECT_EQ(names[5], "Ann");
    EXPECT_EQ(names[6], "Bo");
    EXPECT_EQ(names[7], "Petra");
    EXPECT_TRUE(boards->IsModified());
}

TEST_F(LeaderboardsTest, SameNameAndScoreIsRefusedAndAnEnteredScoreCountsOnce) {
    Leaderboard_Score score = Leaderboard_Score::FromSigned(4500);
    // 4500 falls between the 5000 default (rank 6) and the 4000 one, so InsertScore returns rank
    // 7, counted from 1.
    EXPECT_EQ(Table()->InsertScore(score, "Ann"), 7u);
    // An accepted score has its date set to 0, and that makes the same score object be refused on
    // a second insert.
    EXPECT_EQ(score.date, 0u) << "marked entered";
    EXPECT_EQ(Table()->InsertScore(score, "Ann"), 0u);
    Leaderboard_Score again = Leaderboard_Score::FromSigned(4500);
    // A fresh score with the same name and value is refused as well, so only one entry is added,
    // 11 in all.
    EXPECT_EQ(Table()->InsertScore(again, "Ann"), 0u);
    EXPECT_EQ(Table()->LocalCount(), 11u);
}

// Double quotes in a name become single quotes, and the name is cut to the table's length of 5.
// The hash is taken over the stored name, not the one passed in.
TEST_F(LeaderboardsTest, NamesAreCutQuotedAndHashedAsStored) {
    KW::Leaderboard_Table* t = boards->RegisterTable(7, "Short", "", KW::Leaderboard_ScoreFormat_Int64, 5);
    Leaderboard_Score score = Leaderboard_Score::FromSigned(1);
    ASSERT_EQ(t->InsertScore(score, "a\"b\"cdef"), 1u);
    KW::Leaderboard_TableEntry* e = t->GetEntryByRank(1, true);
    EXPECT_EQ(e->name, "a'b'c");
    EXPECT_EQ(e->hash, KW::Leaderboard_TableEntry::ComputeHash("a'b'c", 1));
    Leaderboard_Score empty;
    // Set with a null name leaves the name empty.
    e->Set(empty, nullptr, 0);
    EXPECT_EQ(e->name, "");
}

TEST_F(LeaderboardsTest, ReplaceSameNameRemovesTheOldEntriesFirst) {
    // "tobin" replaces the default spelled with a capital T: the count stays at 10, so the name
    // match for replace ignores case. 1500 then ranks after the 2000 default, at the end.
    Enter(1, 1500, "tobin", true);
    std::vector<std::string> names = Names(Table());
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names[8], "Orrin");
    EXPECT_EQ(names[9], "tobin");
    // Without a name the player name is used, "You" without one.
    Enter(1, 100, nullptr);
    EXPECT_EQ(Names(Table()).back(), "You");
    // Once a player name is set, a null name enters under it.
    boards->SetPlayerName("Kim");
    Enter(1, 50, nullptr);
    EXPECT_EQ(Names(Table()).back(), "Kim");
}

// Registering an id that already exists returns the table already there, unchanged. Achievements
// behave the same way.
TEST_F(LeaderboardsTest, TablesAreFoundByIndexOrScanAndRegisteredOnce) {
    EXPECT_EQ(boards->GetTableByID(2)->name, "Hard");
    EXPECT_EQ(boards->GetTableByID(9), nullptr);
    KW::Leaderboard_Table* first = boards->GetTableByID(1);
    EXPECT_EQ(boards->RegisterTable(1, "Other", "Other", KW::Leaderboard_ScoreFormat_UInt32, 3), first);
    EXPECT_EQ(boards->TableCount(), 3u);
    EXPECT_EQ(first->name, "Normal");
    EXPECT_EQ(boards->RegisterAchievement(0, "x", "y", "z"), boards->GetAchievementByID(0));
    EXPECT_EQ(boards->AchievementCount(), 2u);

    // Tables registered out of id order (5, 2, 0) are still found by id. A Leaderboards can also
    // be built without settings.
    KW::Leaderboards shuffled(nullptr);
    shuffled.RegisterTable(5, "five", "", KW::Leaderboard_ScoreFormat_UInt32, 0);
    shuffled.RegisterTable(2, "two", "", KW::Leaderboard_ScoreFormat_UInt32, 0);
    shuffled.RegisterTable(0, "zero", "", KW::Leaderboard_ScoreFormat_UInt32, 0);
    EXPECT_EQ(shuffled.GetTableByID(2)->name, "two");
    EXPECT_EQ(shuffled.GetTableByID(0)->name, "zero");
    EXPECT_EQ(shuffled.GetTableByID(5)->name, "five");
    // An online id that no table has gives null.
    EXPECT_EQ(shuffled.GetTableByOnlineID("nope"), nullptr);
}

TEST_F(LeaderboardsTest, RanksOutsideTheListAreRefused) {
    // Ranks run from 1 to the count. Both 0 and count + 1 give null, in either list.
    EXPECT_EQ(Table()->GetEntryByRank(0, true), nullptr);
    EXPECT_EQ(Table()->GetEntryByRank(11, true), nullptr);
    EXPECT_EQ(Table()->GetEntryByRank(0, false), nullptr);
    // Deleting outside 1..count changes nothing, while rank 10 removes the last entry.
    Table()->DeleteEntry(0);
    Table()->DeleteEntry(11);
    EXPECT_EQ(Table()->LocalCount(), 10u);
    Table()->DeleteEntry(10);
    EXPECT_EQ(Names(Table()).back(), "Orrin");
    // An empty or null name removes nothing.
    Table()->RemoveEntryByName("");
    Table()->RemoveEntryByName(nullptr);
    EXPECT_EQ(Table()->LocalCount(), 9u);
}

TEST(LeaderboardScore, FormatsCompareAndPrintByTheirOwnRules) {
    // UInt32 max beats 3. Int64 reads the sign, so 0 beats -5. UInt64 reads the bits of -1 as its
    // largest value. Float ranks higher values better, and FloatTime ranks lower ones better.
    struct {
        KW::Leaderboard_ScoreFormat format;
        Leaderboard_Score better, worse;
        const char* text;  // of `better`
    } cases[] = {
        {KW::Leaderboard_ScoreFormat_UInt32, Leaderboard_Score::FromUnsigned(0xFFFFFFFFu),
         Leaderboard_Score::FromUnsigned(3), "4294967295"},
        {KW::Leaderboard_ScoreFormat_Int64, Leaderboard_Score::FromSigned(0), Leaderboard_Score::FromSigned(-5),
         "0"},
        {KW::Leaderboard_ScoreFormat_UInt64, Leaderboard_Score::FromSigned(-1), Leaderboard_Score::FromSigned(5),
         "18446744073709551615"},
        {KW::Leaderboard_ScoreFormat_Float, Leaderboard_Score::FromFloat(2.5f), Leaderboard_Score::FromFloat(-1.0f),
         "2.500000"},
        {KW::Leaderboard_ScoreFormat_FloatTime, Leaderboard_Score::FromFloat(12.5f),
         Leaderboard_Score::FromFloat(13.0f), "12.500000"},
    };
    for (const auto& c : cases) {
        // Compare takes no format and reads the static sort_format, so it is set before each case.
        Leaderboard_Score::sort_format = c.format;
        // Compare gives 1 when the left score is better, -1 when it is worse and 0 when they are
        // equal.
        EXPECT_EQ(c.better.Compare(c.worse), 1) << c.format;
        EXPECT_EQ(c.worse.Compare(c.better), -1) << c.format;
        EXPECT_EQ(c.better.Compare(c.better), 0) << c.format;
        KW::TString text("=");
        // ConcatToString appends to what the string already holds, as the leading "=" shows.
        c.better.ConcatToString(text, c.format);
        EXPECT_EQ(std::string(text.c_str()), std::string("=") + c.text);
        Leaderboard_Score read;
        read.date = 7;
        // FromString sets the value and leaves the date as it was.
        read.FromString(c.text, c.format);
        EXPECT_EQ(read.value, c.better.value) << c.format;
        EXPECT_EQ(read.date, 7u);
    }
    Leaderboard_Score empty;
    empty.date = 7;
    // Empty text instead sets the date to kNoDate.
    empty.FromString("", KW::Leaderboard_ScoreFormat_UInt32);
    EXPECT_EQ(empty.date, Leaderboard_Score::kNoDate);
}

TEST(LeaderboardTable, TimesRankLowestFirstAndDefaultsFollowTheFormat) {
    KW::Leaderboards boards(nullptr);
    KW::Leaderboard_Table* t = boards.RegisterTable(0, "Race", "", KW::Leaderboard_ScoreFormat_FloatTime, 0);
    // Defaults given out of order are still ranked by the format. Under FloatTime, 12.5 fits
    // between 11.0 and 13.0 at rank 2.
    t->FillWithDefaults({{"slow", 13.0}, {"fast", 11.0}});
    Leaderboard_Score score = Leaderboard_Score::FromFloat(12.5f);
    EXPECT_EQ(t->InsertScore(score, "me"), 2u);
    EXPECT_FLOAT_EQ(t->GetEntryByRank(1, true)->score.AsFloat(), 11.0f);
    // Default entries carry kDefaultDate.
    EXPECT_EQ(t->GetEntryByRank(1, true)->score.date, Leaderboard_Score::kDefaultDate);

    KW::Leaderboard_Table* s = boards.RegisterTable(1, "Signed", "", KW::Leaderboard_ScoreFormat_Int64, 0);
    s->FillWithDefaults({{"minus", -2}, {"plus", 3}});
    // Int64 defaults are compared signed, so -2 ranks below 3.
    EXPECT_EQ(int64_t(s->GetEntryByRank(2, true)->score.value), -2);
}

TEST_F(LeaderboardsTest, FileRoundTripKeepsScoresAchievementsPlayerAndOddNames) {
    // Checks that a name holding &, <, >, quotes, a tab and a control byte survives a save and a
    // load.
    const char* odd = "A&B <c> 'd' \te\x01";
    Enter(0, 20000, odd);
    Enter(2, 1234, "Zed");
    boards->ManuallyTriggerAchievement(1);
    boards->SetPlayerName("Kim \"K\"");
    // Save clears the modified flag.
    ASSERT_TRUE(KW::LeaderboardsXML(*boards).Save());
    EXPECT_FALSE(boards->IsModified());
    // Kept so that after the load it can show that loading keeps the stored date.
    uint32_t date = Table(0)->GetEntryByRank(1, true)->score.date;

    struct stat st;
    ASSERT_EQ(stat((dir / "leaderboards.dat").c_str(), &st), 0);
    // Only the owner can read and write the saved file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string bytes = dir.Read("leaderboards.dat");
    // The protected bytes do not show entered names as plain text.
    EXPECT_EQ(bytes.find("Zed"), std::string::npos) << "protected";
    std::string plain = SavedText();
    // The plain text opens with table 0's first entry, the 20000 score.
    EXPECT_EQ(plain.rfind("<leaderboard><entry value=\"0\"><score value=\"20000\"/>", 0), 0u) << plain;
    // The player name is stored with its quotes escaped as &quot;, and a salt element follows the
    // closing leaderboard tag.
    EXPECT_NE(plain.find("<achievement value=\"1\"/><online_id value=\"\"/><player value=\"Kim &quot;K&quot;\"/>"
                         "</leaderboard><salt value=\""),
              std::string::npos)
        << plain;

    // These tables have other names, yet entries still land in them: an entry's value attribute
    // carries the table id, as entry value="0" does for table 0.
    KW::Leaderboards loaded(&settings);
    for (uint32_t id = 0; id < 3; ++id)
        loaded.RegisterTable(id, "t", ("o" + std::to_string(id)).c_str(), KW::Leaderboard_ScoreFormat_Int64, 64);
    loaded.RegisterAchievement(0, "a", "b", "c");
    loaded.RegisterAchievement(1, "d", "e", "f");
    ASSERT_TRUE(KW::LeaderboardsXML(loaded).Load());
    EXPECT_EQ(loaded.GetTableByID(0)->GetEntryByRank(1, true)->name, odd);
    EXPECT_EQ(loaded.GetTableByID(0)->GetEntryByRank(1, true)->score.date, date) << "the date of the score stays";
    EXPECT_EQ(loaded.GetTableByID(0)->LocalCount(), 11u);
    // 1234 beats only the 1000 default, so it is rank 10 of 11.
    EXPECT_EQ(loaded.GetTableByID(2)->GetEntryByRank(10, true)->name, "Zed");
    EXPECT_FALSE(loaded.GetAchievementByID(0)->achieved);
    EXPECT_TRUE(loaded.GetAchievementByID(1)->achieved);
    // Achievements read from the file are marked achieved without queuing messages.
    EXPECT_EQ(loaded.PendingMessageCount(), 0u);
    EXPECT_EQ(loaded.GetPlayerName(), "Kim \"K\"");

    // Every save changes the stored bytes.
    ASSERT_TRUE(KW::LeaderboardsXML(*boards).Save());
    // Saving the same contents again still writes different bytes.
    EXPECT_NE(dir.Read("leaderboards.dat"), bytes);
}

// The writer thread formats what the game thread copied: what happens to
// the tables after the copy does not reach that file.
TEST_F(LeaderboardsTest, ASnapshotWritesTheTablesAsTheyWereWhenTaken) {
    Enter(1, 50000, "Before & after");
    boards->SetPlayerName("Kim");
    KW::LeaderboardsSnapshot snapshot;
    // Taking the snapshot clears the modified flag, just as Save does.
    ASSERT_TRUE(KW::LeaderboardsXML(*boards).TakeSnapshot(snapshot));
    EXPECT_FALSE(boards->IsModified());
    KW::TString direct;
    // The XML built straight from the boards, used below to compare with what the snapshot writes.
    KW::LeaderboardsXML::BuildText(*boards, direct);

    // Every change from here on comes after the snapshot and must not reach the file.
    Enter(1, 60000, "Later");
    Table(1)->DeleteEntry(2);
    boards->ManuallyTriggerAchievement(0);
    boards->SetPlayerName("Someone else, with a much longer name than before");
    KW::TString error;
    // Writes only the snapshot, protected with the current key. On failure, error gets the message
    // shown.
    ASSERT_TRUE(KW::LeaderboardsXML::WriteProtected((dir / "leaderboards.dat").c_str(), snapshot,
                                                    KW::TextCrypt::CurrentKey(), error))
        << error.c_str();
    std::string plain = SavedText();
    // Up to the salt, the written text equals the text built before the changes.
    EXPECT_EQ(plain.substr(0, plain.find("<salt value=\"")), direct.c_str());

    KW::Leaderboards loaded(&settings);
    for (uint32_t id = 0; id < 3; ++id)
        loaded.RegisterTable(id, "t", ("o" + std::to_string(id)).c_str(), KW::Leaderboard_ScoreFormat_Int64, 64);
    loaded.RegisterAchievement(0, "a", "b", "c");
    ASSERT_TRUE(KW::LeaderboardsXML(loaded).Load());
    std::vector<std::string> names = Names(loaded.GetTableByID(1));
    // Eleven names: the 50000 entry is first, "Later" is absent, and the entry deleted afterwards
    // is still there.
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "Before & after");
    EXPECT_EQ(names[1], "Marlow");
    EXPECT_FALSE(loaded.GetAchievementByID(0)->achieved);
    EXPECT_EQ(loaded.GetPlayerName(), "Kim");
}

TEST_F(LeaderboardsTest, EditedScoresAreDroppedAndOldUnescapedFilesRead) {
    uint32_t hash = KW::Leaderboard_TableEntry::ComputeHash("A&B", 777);
    // Each hash covers name and score. The A&B entry matches its hash and is kept, with &amp; read
    // as &. The 99999 entry carries a hash made for 999 and is dropped. Table 9 does not exist.
    // The entry with no hash is dropped.
    WritePlain("<leaderboard><entry value=\"1\"><score value=\"777\"/><date value=\"5\"/><name value=\"A&amp;B\"/>"
               "<hash value=\"" + std::to_string(hash) + "\"/></entry>"
               "<entry value=\"1\"><score value=\"99999\"/><date value=\"5\"/><name value=\"Cheat\"/>"
               "<hash value=\"" + std::to_string(KW::Leaderboard_TableEntry::ComputeHash("Cheat", 999)) + "\"/></entry>"
               "<entry value=\"9\"><score value=\"5\"/><date value=\"5\"/><name value=\"x\"/><hash value=\"0\"/></entry>"
               "<entry value=\"1\"><score value=\"0\"/><date value=\"5\"/><name value=\"zero\"/></entry>"
               "<online_id value=\"me@example.org\"/></leaderboard>");
    ASSERT_TRUE(KW::LeaderboardsXML(*boards).Load());
    std::vector<std::string> names = Names(Table());
    // Only A&B is added, and at 777 it ranks last, below the 1000 default.
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[10], "A&B");
    // An online_id in the file marks the boards connected.
    EXPECT_TRUE(boards->IsConnectedToOnlineService());
}

TEST_F(LeaderboardsTest, UnreadableFileIsKeptAndDamagedFileIsSetAside) {
    // A directory in place of the file makes Load fail as Unreadable, and Save refuses to write
    // over it.
    ASSERT_EQ(mkdir((dir / "leaderboards.dat").c_str(), 0700), 0);
    KW::LeaderboardsXML reader(*boards);
    EXPECT_FALSE(reader.Load());
    EXPECT_EQ(reader.GetLoadResult(), KW::LeaderboardsXML::Unreadable);
    EXPECT_FALSE(KW::LeaderboardsXML(*boards).Save());
    ASSERT_EQ(rmdir((dir / "leaderboards.dat").c_str()), 0);

    WritePlain("<leaderboard/>");
    std::string damaged = dir.Read("leaderboards.dat");
    // Flipping one bit of the stored bytes makes the file Damaged.
    damaged[1] ^= 0x40;
    dir.Write("leaderboards.dat", damaged);
    EXPECT_FALSE(reader.Load());
    EXPECT_EQ(reader.GetLoadResult(), KW::LeaderboardsXML::Damaged);
    // A failed load leaves the default entries in place.
    EXPECT_EQ(Table()->LocalCount(), 10u) << "defaults stay";
    // Save first keeps the damaged bytes as leaderboards.dat.damaged, then writes the current
    // tables.
    ASSERT_TRUE(KW::LeaderboardsXML(*boards).Save());
    EXPECT_EQ(dir.Read("leaderboards.dat.damaged"), damaged);
    EXPECT_NE(SavedText().find("Marlow"), std::string::npos);

    ASSERT_EQ(::remove((dir / "leaderboards.dat").c_str()), 0);
    EXPECT_FALSE(reader.Load());
    // With no file, Load fails as Missing, and Save still works.
    EXPECT_EQ(reader.GetLoadResult(), KW::LeaderboardsXML::Missing);
    EXPECT_TRUE(KW::LeaderboardsXML(*boards).Save());
}

// Collects what the listeners hear.
struct Listener {
    // What Check returns for every achievement it is asked about.
    bool condition = false;
    // Whether Show takes the message. Only taken ids go into shown.
    bool accept = true;
    std::vector<uint32_t> shown;
    std::vector<std::string> online;
    std::vector<std::string> replies;

    bool Check(KW::Leaderboard_Achievement*) { return condition; }
    bool Show(KW::Leaderboard_Achievement* a) {
        if (accept) shown.push_back(a->id);
        return accept;
    }
    void Online(const KW::Leaderboard_OnlineEntryInfo& info) {
        // A null table marks the reconnect notice.
        online.push_back(info.table ? std::string(info.table->name.c_str()) + ":" + info.name : "reconnect");
    }
    void Reply(const KW::Leaderboard_ServiceReply& r) { replies.push_back(std::to_string(r.code) + ":" + r.message); }
};

TEST_F(LeaderboardsTest, AchievementsWaitForTheirMessageUntilShown) {
    Listener l;
    KW::ClosureDispMethod_1R<Listener, KW::Leaderboard_Achievement*, bool> check(&l, &Listener::Check);
    KW::ClosureDispMethod_1R<Listener, KW::Leaderboard_Achievement*, bool> show(&l, &Listener::Show);
    // With no checker, nothing is checked, even with every bit set.
    boards->CheckAchievementConditions(0xFFFFFFFFu);  // no checker: nothing
    boards->SetConditionChecker(&check);
    boards->SetMessageListener(&show);
    // The checker says no, so nothing is achieved.
    boards->CheckAchievementConditions(0xFFFFFFFFu);
    EXPECT_FALSE(boards->GetAchievementByID(0)->achieved);
    l.condition = true;
    // Cleared so the next step can show that achieving sets it.
    boards->SetModified(false);
    // With (1, 1), only achievement 1 is reached, even though the checker now says yes to any.
    boards->CheckAchievementConditions(1, 1);
    EXPECT_FALSE(boards->GetAchievementByID(0)->achieved);
    EXPECT_TRUE(boards->GetAchievementByID(1)->achieved);
    EXPECT_TRUE(boards->IsModified());
    boards->ManuallyTriggerAchievement(0);
    // Triggering 0 twice queues it once: two messages are pending, one each for 1 and 0.
    boards->ManuallyTriggerAchievement(0);
    EXPECT_EQ(boards->PendingMessageCount(), 2u);

    l.accept = false;
    boards->TriggerAchievementMessages();
    // A message the listener turns down stays pending.
    EXPECT_EQ(boards->PendingMessageCount(), 2u);
    l.accept = true;
    boards->TriggerAchievementMessages();
    boards->TriggerAchievementMessages();
    boards->TriggerAchievementMessages();
    // Messages come out in the order their achievements were reached, each once, even after an
    // extra call.
    EXPECT_EQ(l.shown, (std::vector<uint32_t>{1, 0}));

    // Reset clears the achieved flags.
    boards->ResetAchievements();
    EXPECT_FALSE(boards->GetAchievementByID(1)->achieved);
}

TEST_F(LeaderboardsTest, RepliesFillOnlineListsOnly) {
    Listener l;
    KW::ClosureDispMethod_1<Listener, const KW::Leaderboard_OnlineEntryInfo&> online(&l, &Listener::Online);
    KW::ClosureDispMethod_1<Listener, const KW::Leaderboard_ServiceReply&> reply(&l, &Listener::Reply);
    boards->SetOnlineListener(&online);
    boards->SetReplyListener(&reply);
    boards->SetPlayerName("Me");
    KW::TString text(
        "<leaderboard><onlinesync/>"
        "<online_entry value=\"PipwhirlNormal\"><rank value=\"2\"/><score value=\"300\"/><name value=\"Bea\"/></online_entry>"
        "<online_entry value=\"PipwhirlNormal\"><rank value=\"1\"/><score value=\"900\"/><name value=\"Al &amp; Co\"/>"
        "<own_score value=\"1\"/></online_entry>"
        "<online_entry value=\"PipwhirlNormal\"><rank value=\"2\"/><score value=\"300\"/><name value=\"Bea\"/></online_entry>"
        "<online_entry value=\"Unknown\"><rank value=\"1\"/><score value=\"5\"/><name value=\"x\"/></online_entry>"
        "<online_entry value=\"PipwhirlHard\"><rank value=\"1\"/><no_scores_yet value=\"1\"/><name value=\"\"/></online_entry>"
        "<online_entry value=\"PipwhirlHard\"><rank value=\"2\"/><score value=\"1\"/><no_scores_yet value=\"1\"/></online_entry>"
        "<online_entry value=\"PipwhirlEasy\"><rank value=\"0\"/><score value=\"42\"/><name value=\"Me\"/><own_score/></online_entry>"
        "<entry value=\"1\"><score value=\"99999\"/><date value=\"5\"/><name value=\"Injected\"/><hash value=\"0\"/></entry>"
        "<player value=\"Hijack\"/><online_id value=\"evil@example.org\"/>"
        "<achievement value=\"aid_Play25Times\"/><code value=\"3\"/><message value=\"hello\"/></leaderboard>");
    KW::LeaderboardsXML reader(*boards);
    // This first read comes before any SetLeaderboardMode call.
    ASSERT_TRUE(reader.LoadReply(text));

    // A reply never touches the local list (the injected entry), the player name or the online
    // mail.
    EXPECT_EQ(Table(1)->LocalCount(), 10u);
    EXPECT_EQ(boards->GetPlayerName(), "Me");
    EXPECT_EQ(boards->GetOnlineMail(), "");
    // An achievement named by its service id is marked achieved and reported online.
    EXPECT_TRUE(boards->GetAchievementByID(1)->achieved);
    EXPECT_TRUE(boards->GetAchievementByID(1)->reported_online);
    // The reply listener hears the code and message once.
    EXPECT_EQ(l.replies, (std::vector<std::string>{"3:hello"}));

    // In mode 0, lookups in the online list read the local list.
    boards->SetLeaderboardMode(0);
    EXPECT_EQ(Table(1)->GetEntryByRank(1, false)->name, "Marlow") << "mode 0 reads the local list";
    boards->SetLeaderboardMode(1);  // empties the lists: read the reply again
    ASSERT_TRUE(reader.LoadReply(text));
    // The two Bea lines at rank 2 give one entry, and entries are ordered by rank. The entry for
    // an unknown table is dropped.
    EXPECT_EQ(Names(Table(1), false), (std::vector<std::string>{"Al & Co", "Bea"}));
    EXPECT_TRUE(Table(1)->GetEntryByRank(1, false)->own);
    // Of Hard's two placeholder entries, only the first stays.
    ASSERT_EQ(Table(2)->OnlineCount(), 1u) << "only the first placeholder stays";
    EXPECT_TRUE(Table(2)->GetEntryByRank(1, false)->placeholder);
    ASSERT_EQ(Table(0)->OnlineCount(), 1u);
    // Easy's entry with rank 0 is kept as a placeholder.
    EXPECT_TRUE(Table(0)->GetEntryByRank(1, false)->placeholder);
    // "Easy:Me" is heard once per read of the reply, so twice.
    EXPECT_EQ(l.online, (std::vector<std::string>{"Easy:Me", "Easy:Me"}));
    // Reconnecting tells the listener with a null table, and table 1's online list is empty
    // afterwards.
    boards->SetOnlineServiceConnectionState(true);
    EXPECT_EQ(l.online.back(), "reconnect");
    EXPECT_EQ(Table(1)->OnlineCount(), 0u);

    // Only an XML element makes a reply.
    for (const char* bad : {"", "just text", "<?xml version=\"1.0\"?>", "<!-- nothing -->"})
        EXPECT_FALSE(reader.LoadReply(KW::TString(bad))) << bad;
}

TEST_F(LeaderboardsTest, LoggingOutClearsTheMailSetting) {
    // A file with an online id and a player makes Load mark the boards connected.
    WritePlain("<leaderboard><online_id value=\"me@example.org\"/><player value=\"Me\"/></leaderboard>");
    ASSERT_TRUE(KW::LeaderboardsXML(*boards).Load());
    settings.Set(KW::kOnlineScoreMail, "me@example.org");
    ASSERT_TRUE(boards->IsConnectedToOnlineService());
    // When connected, ToggleLogin logs out, returns false and clears the stored mail setting.
    EXPECT_FALSE(boards->ToggleLogin());
    EXPECT_FALSE(boards->IsConnectedToOnlineService());
    EXPECT_EQ(settings.Get(KW::kOnlineScoreMail), "");
    // The next toggle returns true.
    EXPECT_TRUE(boards->ToggleLogin());
}

TEST_F(LeaderboardsTest, WithoutAServiceLoggingInFailsAtOnce) {
    // Clears the service URL in both the environment and the shared Settings instance.
    unsetenv("PIPWHIRL_SCORE_URL");
    KW::Settings::Access().Set("score_service_url", "");
    // With no service, the player name is still set, but no connection is made and no mail is
    // stored.
    boards->SetOnlinePlayerName(KW::TString("Me"), KW::TString("me@example.org"));
    EXPECT_FALSE(boards->IsConnectedToOnlineService());
    EXPECT_EQ(settings.Get(KW::kOnlineScoreMail), "");
    EXPECT_EQ(boards->GetPlayerName(), "Me");
    KW::TString url;
    // No score page address can be built without a service.
    EXPECT_FALSE(boards->BuildScoreTablePageURL(1, url));
}

}  // namespace
