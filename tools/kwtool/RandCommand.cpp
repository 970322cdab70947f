// kwtool rand: the sequence the engine's generator produces for a seed, so
// landscape seeds can be checked and compared outside the game.
#include <cstdio>

#include "Kwtool.h"
#include "foundation/RandomMT.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool rand SEED COUNT";

}  // namespace

int Run_rand(int argc, char** argv) {
    const char* cmd = argv[0];
    if (argc == 2 && IsHelpOption(argv[1])) {
        printf("usage: %s\n\n"
               "Prints COUNT lines 0xXXXXXXXX: the first values of the engine's random\n"
               "generator after seeding it with SEED. Numbers are decimal or 0x-hexadecimal.\n",
               kUsage);
        return 0;
    }
    if (argc != 3) return Fail(cmd, "expected SEED and COUNT (usage: %s)", kUsage);
    uint32_t seed, count;
    if (!ParseUnsigned(argv[1], seed))
        return Fail(cmd, "SEED must be a number from 0 to 4294967295, not '%s'", argv[1]);
    if (!ParseUnsigned(argv[2], count))
        return Fail(cmd, "COUNT must be a number from 0 to 4294967295, not '%s'", argv[2]);

    // A non-zero seed in the constructor skips the random start the
    // generator would otherwise draw for seed 0.
    KW::RandomMT generator(1);
    generator.Seed(seed);
    for (uint32_t i = 0; i < count; ++i) printf("0x%08X\n", generator.Rand());
    return 0;
}

}  // namespace kwtool
