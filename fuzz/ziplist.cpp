// SPDX-License-Identifier: GPL-3.0-or-later
// Listing ZIP archives from arbitrary bytes, and the entry-name check every
// extraction runs first.
#include <cstddef>
#include <cstdint>

#include "data/Zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KW::OwnedArray<KW::TString> names;
    KW::GetZipFileList(data, unsigned(size), names);
    volatile unsigned safe = 0;
    for (uint32_t i = 0; i < names.Count(); ++i) safe = safe + KW::IsSafeZipEntryName(names[i]->c_str());
    return 0;
}
