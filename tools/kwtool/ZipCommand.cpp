// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool zip: lists and unpacks ZIP archives with the engine's own reader,
// which refuses entries that would land outside the target directory.
#include <cstdio>
#include <cstdlib>

#include "CommandLine.h"
#include "Kwtool.h"
#include "data/Files.h"
#include "data/Zip.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool zip list ZIP | extract ZIP DIR";

void PrintHelp() {
    printf("usage: kwtool zip list ZIP\n"
           "       kwtool zip extract ZIP DIR\n\n"
           "list prints the name of every entry, one per line. extract writes every\n"
           "entry with content below DIR (created when missing); an archive with an\n"
           "absolute entry name, \"..\", a backslash or a drive letter is refused as a\n"
           "whole, and nothing is written outside DIR.\n");
}

}  // namespace

int Run_zip(int argc, char** argv) {
    const char* cmd = argv[0];
    CommandLine line(cmd, kUsage, PrintHelp);
    std::string mode, zip_name, dir;
    line.Mode({"list", "extract"}, mode);
    line.Word("ZIP", zip_name);
    // DIR is optional for the parser; whether it is required depends on the mode and is checked
    // just below.
    line.OptionalWord("DIR", dir);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;
    const bool list = mode == "list";
    if (list && !dir.empty()) return line.Fail("too many arguments ('%s')", dir.c_str());
    if (!list && dir.empty()) return line.Fail("no DIR given");
    const char* zipPath = zip_name.c_str();

    unsigned char* bytes = nullptr;
    unsigned size = 0;
    // The whole archive is loaded into memory; from here on every path reaches the free at the
    // end.
    if (!KW::LoadFile(zipPath, bytes, size, KW::PathID_AsIs, false)) return Fail(cmd, "cannot read '%s'", zipPath);
    KW::OwnedArray<KW::TString> names;
    // A false result from GetZipFileList means the bytes are not a readable ZIP archive.
    bool isZip = KW::GetZipFileList(bytes, size, names);
    int status = 0;
    if (!isZip) {
        status = Fail(cmd, "'%s' is not a ZIP archive", zipPath);
    } else if (list) {
        for (uint32_t i = 0; i < names.Count(); ++i) printf("%s\n", names[i]->c_str());
    } else {
        // Every entry name is checked before anything is written, so a single bad name refuses the
        // whole archive; the loop stops at the first one.
        for (uint32_t i = 0; i < names.Count() && status == 0; ++i)
            if (!KW::IsSafeZipEntryName(names[i]->c_str()))
                status = Fail(cmd, "refusing entry '%s' of '%s': it would land outside the directory",
                              names[i]->c_str(), zipPath);
        // The engine's last file error is shown when it has one; otherwise a generic message lists
        // the likely causes.
        if (status == 0 && !KW::UnzipToFolder(bytes, size, dir.c_str()))
            status = *KW::LastFileError()
                         ? Fail(cmd, "cannot extract '%s': %s", zipPath, KW::LastFileError())
                         : Fail(cmd,
                                "cannot extract '%s' to '%s' (damaged or oversized entry, a symbolic link on "
                                "the way, or unwritable directory)",
                                zipPath, dir.c_str());
    }
    free(bytes);
    return status;
}

}  // namespace kwtool
