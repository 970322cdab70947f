// SPDX-License-Identifier: GPL-3.0-or-later
// The preprocessor over arbitrary text, with a data directory holding a
// self-including file, a protected include and a damaged one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <unistd.h>

#include "data/Paths.h"
#include "data/Preprocess.h"
#include "data/TextCrypt.h"
#include "TextCap.h"

namespace {

// Set once in LLVMFuzzerInitialize; if mkdtemp fails it stays empty, and no file is written and no
// prefix is set.
std::string fuzz_dir;

// Writes exactly Length bytes rather than stopping at a zero byte, since encrypted text can hold
// any byte. A file that cannot be opened is skipped without an error.
void WriteFile(const std::string& name, const KW::TString& text) {
    if (FILE* f = fopen((fuzz_dir + "/" + name).c_str(), "wb")) {
        fwrite(text.c_str(), 1, size_t(text.Length()), f);
        fclose(f);
    }
}

// Returning 0 keeps nftw walking, so every entry is tried even when one remove fails.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

// FTW_DEPTH visits a directory's files before the directory itself, so it is already empty when
// removed. FTW_PHYS removes links instead of following them.
void RemoveDataDirectory() { nftw(fuzz_dir.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/pipwhirl-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) return 0;
    fuzz_dir = pattern;
    atexit(RemoveDataDirectory);
    // This file includes itself, so any input that includes self.inc depends on the preprocessor
    // ending that recursion.
    WriteFile("self.inc", KW::TString("s#include self.inc\n"));
    KW::TString secret("#define P [$0|$1]#enddef\n");
    KW::TextCrypt::EnCrypt(secret, true);
    WriteFile("secret.inc", secret);
    // XOR with 4 flips one bit in the second byte of the encrypted text, producing a protected
    // include whose bytes are damaged.
    secret[1] = char(secret[1] ^ 4);
    WriteFile("damaged.inc", secret);
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, fuzz_dir.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KW::TString text(reinterpret_cast<const char*>(data), uint32_t(size));
    KW::PreprocessString(text, kFuzzTextLength);
    return 0;
}
