// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool preprocess: shows data authors the text the layout and particle
// loaders actually parse, after includes and macros.
#include <cstdio>
#include <string>

#include "CommandLine.h"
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
    CommandLine line(cmd, kUsage, PrintHelp);
    std::string data_dir, file_name;
    line.Text("--data", "DIR", data_dir);
    line.Word("FILE", file_name);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;
    const char* file = file_name.c_str();

    KW::TString text;
    // The whole file is read before anything is done with it.
    if (!KW::ReadWholeFile(file, text)) return Fail(cmd, "cannot read '%s'", file);
    // The file goes through TextCrypt with the current key; any result other than TextCrypt_Ok
    // stops the command with that result's text.
    KW::TextCrypt_Result result = KW::TextCrypt::Decode(text, KW::TextCrypt::CurrentKey());
    if (result != KW::TextCrypt_Ok) return Fail(cmd, "%s: %s", file, KW::TextCrypt::ResultText(result));

    KW::TString includes(data_dir.empty() ? file : data_dir.c_str());
    // Without --data, includes are found beside FILE. A bare "menu.lay" leaves an empty directory,
    // so "." is used instead.
    if (data_dir.empty() && KW::RemoveFileName(includes) == 0) includes = ".";
    // The resources prefix must be set before PreprocessString, which resolves includes against
    // it.
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, includes.c_str());
    KW::PreprocessString(text);
    // The text is written by its length, not up to a terminator, so the output matches byte for
    // byte.
    fwrite(text.c_str(), 1, size_t(text.Length()), stdout);
    return 0;
}

}  // namespace kwtool
