// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool settings show and kwtool scores show against files the engine wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "data/TempDir.h"
#include "data/TextCrypt.h"
#include "online/Leaderboards.h"
#include "kwtool/ToolRun.h"

namespace {

TEST(KwtoolSettings, ShowPrintsEverySettingOfTheFileInOrder) {
    TempDir dir;
    // The value uses the XML escapes for &, the double quote, tab (9), newline (10) and byte 1,
    // plus a literal backslash; modsetting has an empty value.
    dir.Write("settings.dat",
              "<settings><sound value=\"0.5\"/><username value=\"Ann &amp; &quot;Bo&quot;&#9;x&#10;y\\z&#1;\"/>"
              "<modsetting value=\"\"/></settings>");
    ToolRun r = Kwtool({"settings", "show", dir / "settings.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sound\t0.5\nusername\tAnn & \"Bo\"\\tx\\ny\\\\z\\x01\nmodsetting\t\n");
    EXPECT_EQ(r.err, "");
}

TEST(KwtoolSettings, DefaultFileComesFromTheStorageDirectory) {
    TempDir dir;
    dir.Write("settings.dat", "<settings><language value=\"de\"/></settings>");
    // The third argument 1 overwrites any earlier value; the child inherits it because RunProgram
    // passes environ.
    setenv("PIPWHIRL_STORAGE_DIR", dir.path.c_str(), 1);
    ToolRun r = Kwtool({"settings", "show"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "language\tde\n");
}

TEST(KwtoolSettings, FailuresExitOneWithOneLine) {
    TempDir dir;
    std::vector<std::vector<std::string>> cases = {
        {"settings"},
        {"settings", "list"},
        {"settings", "show", dir / "missing.dat"},
        {"settings", "show", dir.path},
        {"settings", "show", "a", "b"},
    };
    for (const auto& args : cases) {
        ToolRun r = Kwtool(args);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

}  // namespace

namespace {

// stored is the name as it is written in the XML, escapes included, and the hash is passed
// separately so a caller can make it disagree with the score.
std::string Entry(unsigned table, unsigned long long score, unsigned date, const std::string& stored, uint32_t hash) {
    return "<entry value=\"" + std::to_string(table) + "\"><score value=\"" + std::to_string(score) +
           "\"/><date value=\"" + std::to_string(date) + "\"/><name value=\"" + stored + "\"/><hash value=\"" +
           std::to_string(hash) + "\"/></entry>";
}

// Encrypts with the default key or with the named one, then copies exactly Length() bytes rather
// than stopping at the first zero byte.
std::string Protected(const std::string& plain, const char* key = nullptr) {
    KW::TString text(plain.c_str());
    if (key) KW::TextCrypt::EnCrypt(text, true, key);
    else KW::TextCrypt::EnCrypt(text, true);
    return std::string(text.c_str(), size_t(text.Length()));
}

TEST(KwtoolScores, ShowPrintsTablesAchievementsAndPlayer) {
    using KW::Leaderboard_TableEntry;
    TempDir dir;
    std::string plain =
        "<leaderboard>" +
        Entry(2, 7000, 86400, "Bo", Leaderboard_TableEntry::ComputeHash("Bo", 7000)) +
        Entry(0, 300, 0xFFFFFFFEu, "A&amp;n&#9;n", Leaderboard_TableEntry::ComputeHash("A&n\tn", 300)) +
        Entry(0, 900, 0xFFFFFFFEu, "Cy", Leaderboard_TableEntry::ComputeHash("Cy", 900)) +
        Entry(0, 99999, 5, "Cheat", Leaderboard_TableEntry::ComputeHash("Cheat", 9)) +
        "<achievement value=\"3\"/><online_id value=\"me@example.org\"/><player value=\"Kim\"/>"
        "</leaderboard><salt value=\"12\"/>";
    dir.Write("leaderboards.dat", Protected(plain));
    ToolRun r = Kwtool({"scores", "show", dir / "leaderboards.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Tables come in the order the file first names them, ranked by score highest first; date
    // 86400 is one day after the epoch, 0xFFFFFFFE prints as default, and player is printed before
    // online_id whatever the file order.
    EXPECT_EQ(r.out,
              "table\t2\n1\t7000\t1970-01-02T00:00:00Z\tBo\n"
              "table\t0\n1\t900\tdefault\tCy\n2\t300\tdefault\tA&n\\tn\n"
              "dropped\t1\nachievement\t3\nplayer\tKim\nonline_id\tme@example.org\n");

    // Another key, and the default file in the storage directory.
    dir.Write("leaderboards.dat", Protected("<leaderboard><player value=\"Lu\"/></leaderboard>", "otherkey"));
    setenv("PIPWHIRL_STORAGE_DIR", dir.path.c_str(), 1);
    // The file was encrypted with otherkey, so only a run given the same key can read it.
    r = Kwtool({"scores", "show", "--key", "otherkey"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "player\tLu\nonline_id\t\n");
    // Without --key the same file cannot be read; the message names the file followed by ": ".
    r = Kwtool({"scores", "show"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("leaderboards.dat: "), std::string::npos) << r.err;
}

// Achievement ids far from 0..n and repeated: each reached one shown once,
// in the order the file first names it.
TEST(KwtoolScores, ShowListsManySparseAchievementsOnce) {
    TempDir dir;
    std::string plain = "<leaderboard>", want;
    for (uint32_t i = 0; i < 3000; ++i) {
        // Ids fall by 7 from 4000000000, ending at 3999979007 after 3000 steps.
        const std::string id = std::to_string(4000000000u - 7 * i);
        plain += "<achievement value=\"" + id + "\"/>";
        want += "achievement\t" + id + "\n";
    }
    // A repeat of the first id, deliberately left out of want: it must not be printed twice.
    plain += "<achievement value=\"4000000000\"/></leaderboard>";
    dir.Write("leaderboards.dat", Protected(plain));
    ToolRun r = Kwtool({"scores", "show", dir / "leaderboards.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With no player or online_id in the file, both lines are still printed with empty values.
    EXPECT_EQ(r.out, want + "player\t\nonline_id\t\n");
}

TEST(KwtoolScores, FormatPicksTheOrderAndTheScoreText) {
    TempDir dir;
    // -2 held as an unsigned 64-bit value, 18446744073709551614.
    uint64_t minusTwo = uint64_t(int64_t(-2));
    std::string plain = "<leaderboard>" +
                        Entry(1, minusTwo, 10, "a", KW::Leaderboard_TableEntry::ComputeHash("a", minusTwo)) +
                        Entry(1, 5, 10, "b", KW::Leaderboard_TableEntry::ComputeHash("b", 5)) +
                        "</leaderboard>";
    dir.Write("s.dat", Protected(plain));
    // With format 1 the score is read as signed: 5 ranks first, and -2 is printed as -2.
    ToolRun r = Kwtool({"scores", "show", "--format", "1", dir / "s.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "table\t1\n1\t5\t1970-01-01T00:00:10Z\tb\n2\t-2\t1970-01-01T00:00:10Z\ta\nplayer\t\nonline_id\t\n");
    r = Kwtool({"scores", "show", dir / "s.dat"});
    // The default format reads the same bits unsigned, so the -2 entry prints as
    // 18446744073709551614 and ranks above 5.
    EXPECT_EQ(r.out.substr(0, 30), "table\t1\n1\t18446744073709551614");
}

TEST(KwtoolScores, FailuresExitOneWithOneLine) {
    TempDir dir;
    std::vector<std::vector<std::string>> cases = {
        {"scores"},
        {"scores", "list"},
        {"scores", "show", dir / "missing.dat"},
        {"scores", "show", "--format", "6", "x"},
        {"scores", "show", "--format"},
        {"scores", "show", "--key"},
        {"scores", "show", "--bogus"},
        {"scores", "show", "a", "b"},
    };
    for (const auto& args : cases) {
        ToolRun r = Kwtool(args);
        // The last argument identifies which case failed.
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

}  // namespace
