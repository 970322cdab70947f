// kwtool preprocess: shows data authors the text the layout and particle
// loaders actually parse, after includes and macros.
#include <cstdio>
#include <cstring>

#include "Kwtool.h"
#include "data/Files.h"
#include "data/Paths.h"
#include "data/Preprocess.h"
#include "data/TextCrypt.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool preprocess [--data DIR] FILE";

void PrintHelp() {
    printf("usage: %s\n\n"
           "Prints FILE after the preprocessor (includes, #define ... #enddef, macro\n"
           "uses), byte for byte. A protected FILE is decoded first.\n"
           "  --data DIR  where included files are looked up (default: FILE's directory)\n",
           kUsage);
}

}  // namespace

int Run_preprocess(int argc, char** argv) {
    const char* cmd = argv[0];
    const char* dataDir = nullptr;
    const char* file = nullptr;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (optionsDone || arg[0] != '-' || arg[1] == 0) {
            if (file) return Fail(cmd, "only one FILE (usage: %s)", kUsage);
            file = arg;
        } else if (strcmp(arg, "--") == 0) {
            optionsDone = true;
        } else if (IsHelpOption(arg)) {
            PrintHelp();
            return 0;
        } else if (strcmp(arg, "--data") == 0 || strncmp(arg, "--data=", 7) == 0) {
            dataDir = arg[6] == '=' ? arg + 7 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!dataDir || !*dataDir) return Fail(cmd, "--data needs a directory (usage: %s)", kUsage);
        } else {
            return Fail(cmd, "unknown option '%s' (usage: %s)", arg, kUsage);
        }
    }
    if (!file) return Fail(cmd, "no FILE given (usage: %s)", kUsage);

    KW::TString text;
    if (!KW::ReadWholeFile(file, text)) return Fail(cmd, "cannot read '%s'", file);
    KW::TextCrypt_Result result = KW::TextCrypt::Decode(text, KW::TextCrypt::CurrentKey());
    if (result != KW::TextCrypt_Ok) return Fail(cmd, "%s: %s", file, KW::TextCrypt::ResultText(result));

    KW::TString includes(dataDir ? dataDir : file);
    if (!dataDir && KW::RemoveFileName(includes) == 0) includes = ".";
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, includes.c_str());
    KW::PreprocessString(text);
    fwrite(text.c_str(), 1, size_t(text.Length()), stdout);
    return 0;
}

}  // namespace kwtool
