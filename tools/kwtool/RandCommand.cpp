// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool rand: the sequence the engine's generator produces for a seed, so
// landscape seeds can be checked and compared outside the game.
#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "Kwtool.h"
#include "foundation/RandomMT.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool rand SEED COUNT";

void PrintHelp() {
    printf("usage: %s\n\n"
           "Prints COUNT lines 0xXXXXXXXX: the first values of the engine's random\n"
           "generator after seeding it with SEED. Numbers are decimal or 0x-hexadecimal.\n",
           kUsage);
}

}  // namespace

int Run_rand(int argc, char** argv) {
    CommandLine line(argv[0], kUsage, PrintHelp);
    std::string seed_text, count_text;
    line.Word("SEED", seed_text);
    line.Word("COUNT", count_text);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;
    uint32_t seed, count;
    if (!ParseUnsigned(seed_text.c_str(), seed))
        return line.Fail("SEED must be a number from 0 to 4294967295, not '%s'", seed_text.c_str());
    if (!ParseUnsigned(count_text.c_str(), count))
        return line.Fail("COUNT must be a number from 0 to 4294967295, not '%s'", count_text.c_str());

    // A non-zero seed in the constructor skips the random start the
    // generator would otherwise draw for seed 0.
    KW::RandomMT generator(1);
    generator.Seed(seed);
    for (uint32_t i = 0; i < count; ++i) printf("0x%08X\n", generator.Rand());
    return 0;
}

}  // namespace kwtool
