// SPDX-License-Identifier: GPL-3.0-or-later
// Reading ZIP archives (through libzip). Nothing in the game needs them; the
// tools and updates do.
//
// Archives are outside input: entry names that are absolute, contain "..",
// backslashes or a drive letter are refused, sizes are capped before
// anything is allocated, and a CRC mismatch is a failure like any other.
#pragma once

#include <cstdint>

#include "foundation/Array.h"
#include "foundation/TString.h"

namespace KW {

// Caps against archives that expand to more than any real data set.
constexpr uint64_t kZipMaxEntrySize = 256ull << 20;
constexpr uint64_t kZipMaxTotalSize = 1ull << 30;

// Whether an entry name may be written below a folder.
bool IsSafeZipEntryName(const char* name);

// Inflates the first entry named entryName (ignoring case) with a size above
// 0 into a new[] buffer. True only when data was set.
bool UnzipSingleFile(unsigned char*& data, unsigned& size, const char* zipPath, const char* entryName);

// Writes every entry with a size above 0 to folder/name, creating the
// directories. Nothing is written through a symbolic link found below
// folder (such an entry fails), so no entry ever lands outside it. Checks every name first: one unsafe name and nothing is
// written. False at the first entry that cannot be inflated or saved.
bool UnzipToFolder(const unsigned char* zip, unsigned zipSize, const char* folder);
bool UnzipToFolder(const TString& zipPath, const TString& folder);

// Appends the name of every entry. False when the bytes are no archive.
bool GetZipFileList(const unsigned char* zip, unsigned zipSize, OwnedArray<TString>& list);

}  // namespace KW
