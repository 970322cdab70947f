// kwtool hash: the name hash by which the engine compares XML names, setting
// keys, layout variables and resource names, for modders who need to know
// which hash a name ends up as.
#include <cstdio>
#include <cstring>
#include <vector>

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
    const char* cmd = argv[0];
    bool folded = false;
    uint32_t maxLen = 0;
    std::vector<const char*> texts;
    bool optionsDone = false;

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (optionsDone || arg[0] != '-' || arg[1] == 0) {
            texts.push_back(arg);
        } else if (strcmp(arg, "--") == 0) {
            optionsDone = true;
        } else if (IsHelpOption(arg)) {
            PrintHelp();
            return 0;
        } else if (strcmp(arg, "-i") == 0) {
            folded = true;
        } else if (strcmp(arg, "--max") == 0 || strncmp(arg, "--max=", 6) == 0) {
            const char* value = arg[5] == '=' ? arg + 6 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!value) return Fail(cmd, "--max needs a number (usage: %s)", kUsage);
            if (!ParseUnsigned(value, maxLen))
                return Fail(cmd, "--max needs a number from 0 to 4294967295, not '%s'", value);
        } else {
            return Fail(cmd, "unknown option '%s' (usage: %s)", arg, kUsage);
        }
    }
    if (texts.empty()) return Fail(cmd, "no TEXT given (usage: %s)", kUsage);

    for (const char* text : texts) {
        uint32_t hash = folded ? KW::GenerateHashFromStringI(text, maxLen)
                               : KW::GenerateHashFromString(text, maxLen);
        printf("0x%08X\n", hash);
    }
    return 0;
}

}  // namespace kwtool
