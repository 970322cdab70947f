// kwtool online: the online score service from the command line, through the
// game's own client and score tables, so what it prints is what the game
// would send and see.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Kwtool.h"
#include "core/Settings.h"
#include "online/Leaderboards.h"
#include "online/ScoreService.h"

namespace kwtool {

namespace {

const char kUsage[] =
    "kwtool online [--server URL] register MAIL NAME | add ONLINE_ID SCORE --mail MAIL | "
    "table ONLINE_ID [--mode M] [--mail MAIL]";

void PrintHelp() {
    printf("usage: kwtool online [--server URL] register MAIL NAME\n"
           "       kwtool online [--server URL] add ONLINE_ID SCORE --mail MAIL\n"
           "       kwtool online [--server URL] table ONLINE_ID [--mode M] [--mail MAIL]\n\n"
           "register  registers the player MAIL under NAME; prints \"registered\"\n"
           "add       sends SCORE (unsigned 64-bit) for the player MAIL to the table\n"
           "table     prints the table's online list as the game reads it, one entry a\n"
           "          line: RANK<TAB>SCORE<TAB>NAME; with --mail the player's own entry is\n"
           "          marked by the service and listed even outside the top 25\n"
           "  --server URL  the service (\".../tallyhall.php\"; default $PIPWHIRL_SCORE_URL\n"
           "                or the setting \"score_service_url\")\n"
           "  --mode M      the time range (1 all time, the default; 2 month, 3 week, 4 day\n"
           "                on pipwhirl-scoreserver)\n"
           "  --mail MAIL   the player\n");
}

bool ParseU64(const char* text, uint64_t& value) {
    if (!text || !*text || strspn(text, "0123456789") != strlen(text)) return false;
    errno = 0;
    value = strtoull(text, nullptr, 10);
    return errno == 0;
}

}  // namespace

int Run_online(int argc, char** argv) {
    const char* cmd = argv[0];
    const char* server = nullptr;
    const char* mail = nullptr;
    uint32_t mode = 1;
    const char* words[4] = {};
    int wordCount = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        auto is = [&](const char* name) {
            size_t n = strlen(name);
            return strncmp(arg, name, n) == 0 && (arg[n] == 0 || arg[n] == '=');
        };
        auto value = [&](const char* name) -> const char* {
            size_t n = strlen(name);
            if (strncmp(arg, name, n) == 0 && arg[n] == '=') return arg + n + 1;
            if (strcmp(arg, name) == 0 && i + 1 < argc) return argv[++i];
            return nullptr;
        };
        if (IsHelpOption(arg)) {
            PrintHelp();
            return 0;
        }
        if (is("--server")) {
            if (!(server = value("--server"))) return Fail(cmd, "--server needs a URL (usage: %s)", kUsage);
        } else if (is("--mail")) {
            if (!(mail = value("--mail"))) return Fail(cmd, "--mail needs an address (usage: %s)", kUsage);
        } else if (is("--mode")) {
            const char* m = value("--mode");
            if (!m || !ParseUnsigned(m, mode) || mode == 0)
                return Fail(cmd, "--mode needs a time range of 1 or more (usage: %s)", kUsage);
        } else if (arg[0] == '-' && arg[1] != 0) {
            return Fail(cmd, "unknown option '%s' (usage: %s)", arg, kUsage);
        } else {
            if (wordCount == 4) return Fail(cmd, "too many arguments (usage: %s)", kUsage);
            words[wordCount++] = arg;
        }
    }
    if (wordCount == 0) return Fail(cmd, "no command given (usage: %s)", kUsage);

    // The engine reads the service from its configuration; the option
    // becomes that configuration for this run.
    if (server) setenv("PIPWHIRL_SCORE_URL", server, 1);
    if (KW::ScoreServiceURL().Empty())
        return Fail(cmd, "no score service: give --server URL or set PIPWHIRL_SCORE_URL");

    KW::Leaderboards boards(&KW::Settings::Access());
    const char* action = words[0];
    if (strcmp(action, "register") == 0) {
        if (wordCount != 3) return Fail(cmd, "register needs MAIL and NAME (usage: %s)", kUsage);
        boards.SetOnlinePlayerName(words[2], words[1]);
        // A registration the service refused logs the player out again.
        if (!boards.IsConnectedToOnlineService()) return Fail(cmd, "the registration of %s failed", words[1]);
        puts("registered");
        return 0;
    }
    if (strcmp(action, "add") == 0) {
        uint64_t score;
        if (wordCount != 3) return Fail(cmd, "add needs ONLINE_ID and SCORE (usage: %s)", kUsage);
        if (!ParseU64(words[2], score)) return Fail(cmd, "'%s' is not an unsigned 64-bit score", words[2]);
        if (!mail || !*mail) return Fail(cmd, "add needs --mail MAIL (usage: %s)", kUsage);
        if (!boards.SendTallyhallCommand(false, KW::TallyhallCommand::Add(words[1], score, mail)))
            return Fail(cmd, "the score could not be delivered");
        return 0;
    }
    if (strcmp(action, "table") == 0) {
        if (wordCount != 2) return Fail(cmd, "table needs ONLINE_ID (usage: %s)", kUsage);
        KW::Leaderboard_Table* table =
            boards.RegisterTable(0, words[1], words[1], KW::Leaderboard_ScoreFormat_UInt64, 64);
        if (!table) return Fail(cmd, "out of memory");
        boards.SetLeaderboardMode(mode);
        // The request the game makes for an empty online list, with the
        // given mail as the player; the reply fills the online list.
        if (!boards.SendTallyhallCommand(true, KW::TallyhallCommand::Table(words[1], mode, mail ? mail : "")))
            return Fail(cmd, "the table could not be fetched");
        KW::TString score;
        for (uint32_t rank = 1;; ++rank) {
            KW::Leaderboard_TableEntry* entry = table->GetEntryByRank(rank, false);
            if (!entry) break;
            score.Clear();
            entry->score.ConcatToString(score, table->format);
            printf("%u\t%s\t%s\n", rank, score.c_str(), entry->name.c_str());
        }
        return 0;
    }
    return Fail(cmd, "unknown command '%s' (usage: %s)", action, kUsage);
}

}  // namespace kwtool
