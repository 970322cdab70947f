// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool crypt: writes and reads the engine's protected-text form, so that
// players' score files and shipped data can be inspected and modders can
// protect their own files.
#include <cstdio>
#include <string>

#include "CommandLine.h"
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
    CommandLine line(cmd, kUsage, PrintHelp);
    // The default key is set before Read, so --key replaces it; Text refuses an empty key.
    std::string mode, in, out, key = KW::ProtectedTextKey();
    bool compress = false;
    // Declared first, the mode takes the first word; IN and OUT take the second and third.
    line.Mode({"encode", "decode"}, mode);
    line.Flag("--compress", compress);
    line.Text("--key", "KEY", key);
    line.Word("IN", in);
    line.Word("OUT", out);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;
    const bool encode = mode == "encode";
    // Checked after Read because it depends on the mode; line.Fail adds the usage to the message.
    if (compress && !encode) return line.Fail("--compress only goes with encode");

    KW::TString bytes;
    // bytes holds the input and, once encoded or decoded in place below, the result that is saved.
    if (!KW::ReadWholeFile(in.c_str(), bytes)) return Fail(cmd, "cannot read '%s'", in.c_str());
    if (encode) {
        if (!KW::TextCrypt::EnCrypt(bytes, compress, key.c_str())) return Fail(cmd, "cannot encode '%s'", in.c_str());
    } else {
        KW::TextCrypt_Result result = KW::TextCrypt::Decode(bytes, key.c_str());
        // Any result other than TextCrypt_Ok is reported with the text ResultText gives for it.
        if (result != KW::TextCrypt_Ok) return Fail(cmd, "%s: %s", in.c_str(), KW::TextCrypt::ResultText(result));
    }
    // The whole result goes to OUT, whichever mode produced it.
    if (!KW::SaveFile(out.c_str(), reinterpret_cast<const unsigned char*>(bytes.c_str()), unsigned(bytes.Length()),
                      KW::PathID_AsIs))
        return FailWrite(cmd, out.c_str());
    return 0;
}

}  // namespace kwtool
