// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool settings: shows a settings.dat as the game reads it, so players and
// support can see what a settings file holds without starting the game.
#include <cstdio>

#include "CommandLine.h"
#include "Kwtool.h"
#include "data/Files.h"
#include "data/Paths.h"
#include "data/Settings.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool settings show [FILE]";

void PrintHelp() {
    printf("usage: kwtool settings show [FILE]\n\n"
           "Prints every setting of FILE (default: settings.dat in the game's storage\n"
           "directory, $PIPWHIRL_STORAGE_DIR when set) as NAME<TAB>VALUE, one per\n"
           "line, in file order. In values a backslash, tab, line feed and carriage\n"
           "return are shown as \\\\, \\t, \\n and \\r, other control bytes as \\xHH.\n");
}

// The settings of one file and nothing else: no engine defaults.
class FileSettings : public KW::Settings {
public:
    FileSettings() : Settings(EmptyStore{}) {}
};


}  // namespace

int Run_settings(int argc, char** argv) {
    const char* cmd = argv[0];
    CommandLine line(cmd, kUsage, PrintHelp);
    std::string mode, file;
    line.Mode({"show"}, mode);
    line.OptionalWord("FILE", file);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;

    KW::TString path(!file.empty() ? KW::TString(file.c_str())
                                   : KW::PathBuilder::Access().BuildCPath(KW::settings_file_name, KW::PathID_Storage));
    KW::TString text;
    if (!KW::ReadWholeFile(path.c_str(), text)) return Fail(cmd, "cannot read '%s'", path.c_str());
    FileSettings settings;
    settings.ParseDocument(text.c_str());
    for (uint32_t i = 0; i < settings.Count(); ++i) {
        const KW::Settings_Value* value = settings.ValueAt(i);
        fputs(value->name.c_str(), stdout);
        putchar('\t');
        PrintTextField(value->value.c_str(), unsigned(value->value.Length()));
        putchar('\n');
    }
    return 0;
}

}  // namespace kwtool
