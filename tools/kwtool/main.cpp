// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool: the engine's command-line companion for players, modders and
// server operators.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Kwtool.h"
#include "foundation/Log.h"

// The subcommand families: name and one-line description. Family `name` is
// implemented by kwtool::Run_name in its own source file; adding a family is
// that file plus one line here.
#define KWTOOL_COMMANDS(X)                                                              \
    X(hash, "print the engine's 32-bit name hash of each TEXT")                         \
    X(rand, "print the first COUNT values of the engine's random generator for SEED")   \
    X(crypt, "encode or decode the engine's protected-text form")                       \
    X(preprocess, "print a data file after includes and macros")                        \
    X(xml, "print the XML reader's events for a data file")                             \
    X(zip, "list or extract a ZIP archive")                                             \
    X(settings, "show the settings of a settings.dat")                                  \
    X(scores, "show the score tables of a leaderboards.dat")                            \
    X(online, "register, send scores and games, read tables on the score service")      \
    X(vox, "print a voxel model's voxels or the size of its mesh")                      \
    X(png, "print the pixels of a PNG image as the engine decodes them")                \
    X(audio, "render sound effects and music through the engine into a WAV file")        \
    X(landscape, "make and scroll the flight's landscape and print its sections")      \
    X(fly, "fly the game headless with chosen taps, or replay a recorded game")         \
    X(layout, "load a layout file, run it for some updates and print its items")       \
    X(locale, "turn locale files into gettext PO files for translators, and back")   \
    X(paths, "print where the game reads its data and keeps the player's files")

namespace kwtool {

// One Run_name declaration for each family in KWTOOL_COMMANDS.
#define KWTOOL_DECLARE(name, description) int Run_##name(int argc, char** argv);
KWTOOL_COMMANDS(KWTOOL_DECLARE)
#undef KWTOOL_DECLARE

namespace {

struct Command {
    const char* name;
    const char* description;
    RunFunction run;
};

// The table keeps the macro's order, which is the order of the overview and of the lookup.
const Command kCommands[] = {
#define KWTOOL_ENTRY(name, description) {#name, description, Run_##name},
    KWTOOL_COMMANDS(KWTOOL_ENTRY)
#undef KWTOOL_ENTRY
};

void PrintOverview(FILE* out) {
    fputs("usage: kwtool [--verbose] SUBCOMMAND [ARGUMENTS...]\n"
          "       kwtool SUBCOMMAND --help   shows the arguments of one subcommand\n\n"
          "subcommands:\n",
          out);
    // Names are padded to 12 columns so the descriptions line up.
    for (const Command& c : kCommands) fprintf(out, "  %-12s %s\n", c.name, c.description);
}

// The lookup is an exact, case-sensitive match; an unknown name gives nullptr.
const Command* FindCommand(const char* name) {
    for (const Command& c : kCommands)
        if (strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

int Dispatch(int argc, char** argv) {
    // --verbose before the subcommand: the engine tells which files it reads.
    if (argc >= 2 && strcmp(argv[1], "--verbose") == 0) {
        // Only a leading --verbose is taken. argv[1] is overwritten with the program name and the
        // array shifted by one, so the recursive call again sees argv[0] as the program. "kwtool
        // --verbose zip list a.zip" becomes argc 4, {"kwtool", "zip", "list", "a.zip"}; repeated
        // flags are peeled one per call.
        KW::SetLogLevel(KW::LogLevel_Info);
        argv[1] = argv[0];
        return Dispatch(argc - 1, argv + 1);
    }
    // With no subcommand, the overview goes to stdout and the error to stderr, and the status is
    // 1.
    if (argc < 2) {
        PrintOverview(stdout);
        fputs("kwtool: no subcommand given\n", stderr);
        return 1;
    }
    const char* name = argv[1];
    if (IsHelpOption(name) || strcmp(name, "help") == 0) {
        // "help NAME" runs NAME with the argv {NAME, "--help", nullptr} built in local writable
        // arrays, so the subcommand prints its own help; words after NAME are ignored.
        if (argc > 2 && strcmp(name, "help") == 0) {
            const Command* c = FindCommand(argv[2]);
            if (!c) return Fail("help", "unknown subcommand '%s' (see kwtool --help)", argv[2]);
            char help[] = "--help";
            char* helpArgv[] = {argv[2], help, nullptr};
            return c->run(2, helpArgv);
        }
        PrintOverview(stdout);
        return 0;
    }
    if (strcmp(name, "--version") == 0) {
        printf("kwtool %s\n", KWTOOL_VERSION);
        return 0;
    }
    const Command* c = FindCommand(name);
    if (!c) {
        fprintf(stderr, "kwtool: unknown subcommand '%s' (see kwtool --help)\n", name);
        return 1;
    }
    // The subcommand's argv starts at its own name, which each Run_ uses as `cmd` in its messages.
    return c->run(argc - 1, argv + 1);
}

}  // namespace

}  // namespace kwtool

int main(int argc, char** argv) {
    int status = kwtool::Dispatch(argc, argv);
    // A full disk or a closed pipe must not pass for success.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        // errno here is the one left by the failing flush or write.
        fprintf(stderr, "kwtool: cannot write the output: %s\n", strerror(errno));
        return 1;
    }
    return status;
}
