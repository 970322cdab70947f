// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool scores: shows a leaderboards.dat as the game reads it: the tables
// with the entries that pass their hash check, the achievements reached and
// the player, so players and support can look into the protected file.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "CommandLine.h"
#include "Kwtool.h"
#include "data/Files.h"
#include "data/Paths.h"
#include "data/SimpleXML.h"
#include "data/TextCrypt.h"
#include "foundation/Hash.h"
#include "online/Leaderboards.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool scores show [--key KEY] [--format N] [FILE]";

void PrintHelp() {
    printf("usage: %s\n\n"
           "Decodes FILE (default: leaderboards.dat in the game's storage directory,\n"
           "$PIPWHIRL_STORAGE_DIR when set) and prints what the game reads from it:\n"
           "  table<TAB>ID                         then its entries, best first:\n"
           "  RANK<TAB>SCORE<TAB>DATE<TAB>NAME     DATE as YYYY-MM-DDTHH:MM:SSZ,\n"
           "                                       \"default\" or \"-\" (none)\n"
           "  dropped<TAB>N                        entries the game does not take: hash\n"
           "                                       mismatch, no score, unknown table,\n"
           "                                       duplicate (only when there are any)\n"
           "  achievement<TAB>ID                   one line per achievement reached\n"
           "  player<TAB>NAME\n"
           "  online_id<TAB>MAIL\n"
           "Control bytes and backslashes in names are shown as \\t, \\n, \\r, \\\\, \\xHH.\n"
           "  --key KEY    the protected-text key (default: the game's key, or\n"
           "               $PIPWHIRL_TEXT_KEY when set)\n"
           "  --format N   how scores are compared and printed: 0 unsigned 32-bit,\n"
           "               1 and 3 signed 64-bit (the game's tables), 2 unsigned\n"
           "               64-bit (default, as stored), 4 float, 5 float time\n",
           kUsage);
}

// The table and achievement ids a file mentions, and how many entries it
// holds, so the reader can be given matching tables.
class IdCollector : public KW::SimpleXML {
public:
    // In this first pass, each <entry> is counted and its table is registered, and each
    // <achievement> registers its achievement. The id comes from the value attribute.
    bool DoStartElement(const KW::TString& name, const KW::StringPairs& attributes) override {
        uint32_t hash = KW::GenerateHashFromString(name.c_str());
        // A missing or non-numeric value attribute makes strtoul return 0, so such elements are
        // filed under id 0.
        uint32_t id = uint32_t(strtoul(attributes.ValueByNameI("value").c_str(), nullptr, 10));
        if (hash == KW::HashConst("entry")) {
            entries += 1;
            if (!tables.GetTableByID(id)) tables.RegisterTable(id, "", "", KW::Leaderboard_ScoreFormat_UInt64, 0);
        } else if (hash == KW::HashConst("achievement")) {
            if (!tables.GetAchievementByID(id)) tables.RegisterAchievement(id, "", "", "");
        }
        return true;
    }
    // These boards are built with no settings; they exist only to hold the ids found in the file.
    KW::Leaderboards tables{nullptr};
    uint32_t entries = 0;
};


void PrintDate(uint32_t date) {
    if (date == KW::Leaderboard_Score::kDefaultDate) {
        fputs("default", stdout);
    } else if (date == KW::Leaderboard_Score::kNoDate || date == 0) {
        putchar('-');
    } else {
        time_t t = time_t(date);
        struct tm utc;
        char text[32];
        // If the time cannot be converted or formatted, the raw number of seconds is printed
        // instead.
        if (gmtime_r(&t, &utc) && strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc)) fputs(text, stdout);
        else printf("%u", date);
    }
}

}  // namespace

int Run_scores(int argc, char** argv) {
    const char* cmd = argv[0];
    CommandLine line(cmd, kUsage, PrintHelp);
    std::string mode, file, key = KW::ProtectedTextKey();
    uint32_t format = KW::Leaderboard_ScoreFormat_UInt64;
    line.Mode({"show"}, mode);
    line.Text("--key", "KEY", key);
    line.Number("--format", "N", format, 0, 5);
    line.OptionalWord("FILE", file);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;

    // Without FILE, the storage path is built the same way the game builds it.
    KW::TString path(!file.empty() ? KW::TString(file.c_str())
                          : KW::PathBuilder::Access().BuildCPath(KW::LeaderboardsXML::file_name, KW::PathID_Storage));
    KW::TString text;
    if (!KW::ReadWholeFile(path.c_str(), text)) return Fail(cmd, "cannot read '%s'", path.c_str());
    KW::TextCrypt_Result result = KW::TextCrypt::Decode(text, key.c_str());
    if (result != KW::TextCrypt_Ok) return Fail(cmd, "%s: %s", path.c_str(), KW::TextCrypt::ResultText(result));

    IdCollector ids;
    // The file is parsed twice: this pass creates the tables and achievements it mentions, so the
    // reader below has somewhere to put every entry.
    ids.Parse(text.c_str());
    KW::Leaderboards& boards = ids.tables;
    // The format is set before loading, because it decides how scores are compared and so in what
    // order entries are ranked.
    for (uint32_t i = 0; i < boards.TableCount(); ++i) boards.TableAt(i)->format = KW::Leaderboard_ScoreFormat(format);
    KW::LeaderboardsXML reader(boards);
    reader.LoadFromString(text);

    uint32_t kept = 0;
    for (uint32_t i = 0; i < boards.TableCount(); ++i) {
        KW::Leaderboard_Table* table = boards.TableAt(i);
        printf("table\t%u\n", table->id);
        // The loop stops at the first rank that has no entry.
        for (uint32_t rank = 1; KW::Leaderboard_TableEntry* e = table->GetEntryByRank(rank, true); ++rank) {
            KW::TString score;
            e->score.ConcatToString(score, table->format);
            printf("%u\t%s\t", rank, score.c_str());
            PrintDate(e->score.date);
            putchar('\t');
            // The length is passed explicitly, so control bytes and zero bytes in names are shown
            // escaped rather than cutting the name short.
            PrintTextField(e->name.c_str(), unsigned(e->name.Length()));
            putchar('\n');
            kept += 1;
        }
    }
    // The difference between the counted <entry> elements and the entries printed is the number
    // dropped. For example, 10 elements with 7 printed give "dropped 3"; nothing is printed when
    // none were dropped.
    if (ids.entries > kept) printf("dropped\t%u\n", ids.entries - kept);
    for (uint32_t i = 0; i < boards.AchievementCount(); ++i)
        if (boards.AchievementAt(i)->achieved) printf("achievement\t%u\n", boards.AchievementAt(i)->id);
    fputs("player\t", stdout);
    PrintTextField(boards.GetPlayerName().c_str(), unsigned(boards.GetPlayerName().Length()));
    fputs("\nonline_id\t", stdout);
    PrintTextField(boards.GetOnlineMail().c_str(), unsigned(boards.GetOnlineMail().Length()));
    putchar('\n');
    return 0;
}

}  // namespace kwtool
