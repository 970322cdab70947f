// SPDX-License-Identifier: GPL-3.0-or-later
// Protected-text decoding of arbitrary bytes, and the round trip: whatever
// EnCrypt writes, DeCrypt must give back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "data/TextCrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* key = KW::ProtectedTextKey();
    KW::TString text(reinterpret_cast<const char*>(data), uint32_t(size));
    KW::TextCrypt::DeCrypt(text, key);

    KW::TString plain(reinterpret_cast<const char*>(data), uint32_t(size));
    KW::TString round(plain);
    bool compress = size > 0 && (data[0] & 1);
    if (!KW::TextCrypt::EnCrypt(round, compress, key)) __builtin_trap();
    if (!KW::TextCrypt::DeCrypt(round, key) || !(round == plain)) __builtin_trap();
    return 0;
}
