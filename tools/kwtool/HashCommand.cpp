// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool hash: the name hash by which the engine compares XML names, setting
// keys, layout variables and resource names, for modders who need to know
// which hash a name ends up as.
#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Kwtool.h"
#include "foundation/Hash.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool hash [-i] [--max N] TEXT...";

void PrintHelp() {
    printf("usage: %s\n\n"
           "Prints one line 0xXXXXXXXX per TEXT: the engine's name hash of it.\n"
           "  -i        the case-insensitive variant (every byte AND 0xDF)\n"
           "  --max N   hash at most the first N bytes (0: all)\n"
           "  --        every following argument is a TEXT, even if it starts with '-'\n",
           kUsage);
}

}  // namespace

int Run_hash(int argc, char** argv) {
    CommandLine line(argv[0], kUsage, PrintHelp);
    bool folded = false;
    uint32_t max_length = 0;
    std::vector<std::string> texts;
    line.Flag("-i", folded);
    line.Number("--max", "N", max_length, 0, UINT32_MAX);
    line.Words("TEXT", texts, 1);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;

    for (const std::string& text : texts) {
        uint32_t hash = folded ? KW::GenerateHashFromStringI(text.c_str(), max_length)
                               : KW::GenerateHashFromString(text.c_str(), max_length);
        printf("0x%08X\n", hash);
    }
    return 0;
}

}  // namespace kwtool
