// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool online: the online score service from the command line, through the
// game's own client and score tables, so what it prints is what the game
// would send and see.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Kwtool.h"
#include "data/Settings.h"
#include "game/Replay.h"
#include "online/Leaderboards.h"
#include "online/ReplayUpload.h"
#include "online/ScoreService.h"

namespace kwtool {

namespace {

const char kUsage[] =
    "kwtool online [--server URL] register MAIL NAME | add ONLINE_ID SCORE --mail MAIL | "
    "table ONLINE_ID [--mode M] [--mail MAIL] | submit REPLAY --mail MAIL";

void PrintHelp() {
    printf("usage: kwtool online [--server URL] register MAIL NAME\n"
           "       kwtool online [--server URL] add ONLINE_ID SCORE --mail MAIL\n"
           "       kwtool online [--server URL] table ONLINE_ID [--mode M] [--mail MAIL]\n"
           "       kwtool online [--server URL] submit REPLAY --mail MAIL\n\n"
           "register  registers the player MAIL under NAME; prints \"registered\"\n"
           "add       sends SCORE (unsigned 64-bit) for the player MAIL to the table\n"
           "table     prints the table's online list as the game reads it, one entry a\n"
           "          line: RANK<TAB>SCORE<TAB>NAME; with --mail the player's own entry is\n"
           "          marked by the service and listed even outside the top 25\n"
           "submit    sends each game of the replay file REPLAY for the player MAIL as\n"
           "          the game sends a finished game, for the server to play it again;\n"
           "          prints a line per game: \"verified score=S rank=R\" or\n"
           "          \"refused REASON\" (damaged, version, mismatch, too_long,\n"
           "          duplicate, unregistered); exit status 1 when any was refused\n"
           "  --server URL  the service (\".../tallyhall.php\"; default $PIPWHIRL_SCORE_URL\n"
           "                or the setting \"score_service_url\")\n"
           "  --mode M      the time range (1 all time, the default; 2 month, 3 week, 4 day\n"
           "                on pipwhirl-scoreserver)\n"
           "  --mail MAIL   the player\n");
}

// Only a non-empty run of decimal digits is accepted, so a sign, blanks or "0x" that strtoull
// would otherwise take are refused. errno then catches overflow: "18446744073709551615" passes,
// and "18446744073709551616" sets ERANGE and fails.
bool ParseU64(const char* text, uint64_t& value) {
    if (!text || !*text || strspn(text, "0123456789") != strlen(text)) return false;
    // strtoull sets errno only on an error, so a value left over from an earlier call would fail a
    // good number.
    errno = 0;
    value = strtoull(text, nullptr, 10);
    return errno == 0;
}

// Each game of the file on its own, as the game sends a finished one.
int Submit(const char* cmd, const char* path, const char* mail) {
    std::vector<Pipwhirl::ReplayGame> games;
    std::string error;
    // LoadReplay either fills games or explains in error why it could not.
    if (!Pipwhirl::LoadReplay(path, games, error)) return Fail(cmd, "%s", error.c_str());
    if (games.empty()) return Fail(cmd, "the replay %s holds no game", path);
    // The URL is read once, after Run_online has possibly put --server into the environment this
    // reads from.
    const KW::TString service = KW::ScoreServiceURL();
    bool refused = false;
    for (size_t i = 0; i < games.size(); ++i) {
        // Each game is wrapped in a replay of its own, so a file with three games makes three
        // requests, each with its own verdict.
        KW::ReplayVerdict verdict = KW::SubmitReplay(service.c_str(), mail, Pipwhirl::EncodeReplay({games[i]}));
        switch (verdict.outcome) {
        case KW::ReplayVerdict::Outcome_Verified:
            printf("verified score=%u rank=%u\n", verdict.score, verdict.rank);
            break;
        case KW::ReplayVerdict::Outcome_Refused:
            printf("refused %s\n", verdict.reason.c_str());
            refused = true;
            break;
        // Any outcome other than verified or refused stops at this game. The verdict lines already
        // printed are flushed first, so they are written out before the failure is reported.
        default:
            fflush(stdout);
            return Fail(cmd, "game %zu of %zu was not sent: %s", i + 1, games.size(), verdict.reason.c_str());
        }
    }
    // A single refusal makes the status 1, even if the other games were verified.
    return refused ? 1 : 0;
}

}  // namespace

int Run_online(int argc, char** argv) {
    const char* cmd = argv[0];
    CommandLine line(cmd, kUsage, PrintHelp);
    std::string server, mail;
    // When --mode is not given, the table request asks for range 1.
    uint32_t mode = 1;
    std::vector<std::string> words;
    line.Text("--server", "URL", server);
    line.Text("--mail", "MAIL", mail);
    // Any value from 1 upward is passed on unchecked; the server decides what it means.
    line.Number("--mode", "M", mode, 1, UINT32_MAX);
    line.Words("COMMAND", words, 1);
    // Read returns an exit status of 0 or more when the run should end there, such as after help
    // or a bad option; a negative value means carry on.
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;

    // The engine reads the service from its configuration; the option
    // becomes that configuration for this run.
    if (!server.empty()) setenv("PIPWHIRL_SCORE_URL", server.c_str(), 1);
    // This check runs after the override, so any one of the option, the variable or the setting is
    // enough.
    if (KW::ScoreServiceURL().Empty())
        return Fail(cmd, "no score service: give --server URL or set PIPWHIRL_SCORE_URL");

    KW::Leaderboards boards(&KW::Settings::Access());
    const std::string& action = words[0];
    if (action == "register") {
        if (words.size() != 3) return line.Fail("register needs MAIL and NAME");
        // The NAME word goes first and the MAIL word second, which is the reverse of their order
        // on the command line.
        boards.SetOnlinePlayerName(words[2].c_str(), words[1].c_str());
        // A registration the service refused logs the player out again.
        if (!boards.IsConnectedToOnlineService()) return Fail(cmd, "the registration of %s failed", words[1].c_str());
        puts("registered");
        return 0;
    }
    if (action == "add") {
        uint64_t score;
        if (words.size() != 3) return line.Fail("add needs ONLINE_ID and SCORE");
        // The score is checked before --mail, so a bad score is reported even when --mail is also
        // missing.
        if (!ParseU64(words[2].c_str(), score)) return Fail(cmd, "'%s' is not an unsigned 64-bit score", words[2].c_str());
        if (mail.empty()) return line.Fail("add needs --mail MAIL");
        // Only delivery is checked; a delivered score prints nothing and exits 0.
        if (!boards.SendTallyhallCommand(false, KW::TallyhallCommand::Add(words[1].c_str(), score, mail.c_str())))
            return Fail(cmd, "the score could not be delivered");
        return 0;
    }
    if (action == "table") {
        if (words.size() != 2) return line.Fail("table needs ONLINE_ID");
        KW::Leaderboard_Table* table =
            boards.RegisterTable(0, words[1].c_str(), words[1].c_str(), KW::Leaderboard_ScoreFormat_UInt64, 64);
        if (!table) return Fail(cmd, "out of memory");
        // The mode goes both to the boards and into the request itself.
        boards.SetLeaderboardMode(mode);
        // The request the game makes for an empty online list, with the
        // given mail as the player; the reply fills the online list.
        if (!boards.SendTallyhallCommand(true, KW::TallyhallCommand::Table(words[1].c_str(), mode, mail.c_str())))
            return Fail(cmd, "the table could not be fetched");
        KW::TString score;
        // Ranks are counted from 1 until GetEntryByRank returns null, so an empty reply prints no
        // lines at all.
        for (uint32_t rank = 1;; ++rank) {
            KW::Leaderboard_TableEntry* entry = table->GetEntryByRank(rank, false);
            if (!entry) break;
            // ConcatToString appends to score, so it must be emptied for every entry.
            score.Clear();
            entry->score.ConcatToString(score, table->format);
            printf("%u\t%s\t%s\n", rank, score.c_str(), entry->name.c_str());
        }
        return 0;
    }
    if (action == "submit") {
        if (words.size() != 2) return line.Fail("submit needs REPLAY");
        if (mail.empty()) return line.Fail("submit needs --mail MAIL");
        return Submit(cmd, words[1].c_str(), mail.c_str());
    }
    return line.Fail("unknown command '%s'", action.c_str());
}

}  // namespace kwtool
