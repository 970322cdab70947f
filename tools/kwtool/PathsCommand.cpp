// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool paths: where the game reads its data and keeps the player's files,
// worked out exactly as the game does (installed or in the build tree, with
// the environment's overrides), so a player knows what to back up and a
// modder which data directory the game will use.
#include <cstdio>

#include "CommandLine.h"
#include "Kwtool.h"
#include "data/Paths.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool paths";

void PrintHelp() {
    printf("usage: %s\n\n"
           "Prints where the game reads its data and keeps the player's settings,\n"
           "score tables, tutorial progress and screenshots, one NAME<TAB>DIRECTORY\n"
           "line each:\n"
           "  data     the game data directory ($PIPWHIRL_DATA_DIR, else the one\n"
           "           beside or installed with the programs)\n"
           "  storage  the player's storage directory ($PIPWHIRL_STORAGE_DIR, else\n"
           "           $XDG_DATA_HOME/Ombrelle/Pipwhirl/)\n"
           "Nothing is created.\n",
           kUsage);
}

}  // namespace

int Run_paths(int argc, char** argv) {
    CommandLine line(argv[0], kUsage, PrintHelp);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;

    const KW::PathBuilder& paths = KW::PathBuilder::Access();
    printf("data\t%s\n", paths.PeekPrefix(KW::PathID_Resources).c_str());
    printf("storage\t%s\n", paths.PeekPrefix(KW::PathID_Storage).c_str());
    return 0;
}

}  // namespace kwtool
