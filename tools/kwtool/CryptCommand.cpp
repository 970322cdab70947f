// kwtool crypt: writes and reads the engine's protected-text form, so that
// players' score files and shipped data can be inspected and modders can
// protect their own files.
#include <cstdio>
#include <cstring>

#include "Kwtool.h"
#include "data/Files.h"
#include "data/TextCrypt.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool crypt encode [--compress] [--key KEY] IN OUT | decode [--key KEY] IN OUT";

void PrintHelp() {
    printf("usage: kwtool crypt encode [--compress] [--key KEY] IN OUT\n"
           "       kwtool crypt decode [--key KEY] IN OUT\n\n"
           "encode writes the protected form of IN's bytes to OUT; decode writes the\n"
           "plain bytes (a file that is not protected is copied unchanged).\n"
           "  --compress  pack the bytes before protecting them\n"
           "  --key KEY   the key (default: the game's protected-text key, or\n"
           "              $PIPWHIRL_TEXT_KEY when set)\n");
}

}  // namespace

int Run_crypt(int argc, char** argv) {
    const char* cmd = argv[0];
    if (argc >= 2 && IsHelpOption(argv[1])) {
        PrintHelp();
        return 0;
    }
    if (argc < 2) return Fail(cmd, "no mode given (usage: %s)", kUsage);
    bool encode = strcmp(argv[1], "encode") == 0;
    if (!encode && strcmp(argv[1], "decode") != 0)
        return Fail(cmd, "unknown mode '%s' (usage: %s)", argv[1], kUsage);

    bool compress = false;
    const char* key = KW::ProtectedTextKey();
    const char* files[2] = {nullptr, nullptr};
    int fileCount = 0;
    bool optionsDone = false;
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (optionsDone || arg[0] != '-' || arg[1] == 0) {
            if (fileCount == 2) return Fail(cmd, "too many files (usage: %s)", kUsage);
            files[fileCount++] = arg;
        } else if (strcmp(arg, "--") == 0) {
            optionsDone = true;
        } else if (IsHelpOption(arg)) {
            PrintHelp();
            return 0;
        } else if (encode && strcmp(arg, "--compress") == 0) {
            compress = true;
        } else if (strcmp(arg, "--key") == 0 || strncmp(arg, "--key=", 6) == 0) {
            key = arg[5] == '=' ? arg + 6 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!key) return Fail(cmd, "--key needs a value (usage: %s)", kUsage);
            if (!*key) return Fail(cmd, "the key must not be empty");
        } else {
            return Fail(cmd, "unknown option '%s' (usage: %s)", arg, kUsage);
        }
    }
    if (fileCount != 2) return Fail(cmd, "IN and OUT are needed (usage: %s)", kUsage);

    KW::TString bytes;
    if (!KW::ReadWholeFile(files[0], bytes)) return Fail(cmd, "cannot read '%s'", files[0]);
    if (encode) {
        if (!KW::TextCrypt::EnCrypt(bytes, compress, key)) return Fail(cmd, "cannot encode '%s'", files[0]);
    } else {
        KW::TextCrypt_Result result = KW::TextCrypt::Decode(bytes, key);
        if (result != KW::TextCrypt_Ok) return Fail(cmd, "%s: %s", files[0], KW::TextCrypt::ResultText(result));
    }
    if (!KW::SaveFile(files[1], reinterpret_cast<const unsigned char*>(bytes.c_str()), unsigned(bytes.Length()),
                      KW::PathID_AsIs))
        return Fail(cmd, "cannot write '%s'", files[1]);
    return 0;
}

}  // namespace kwtool
