// SPDX-License-Identifier: GPL-3.0-or-later
// Comprex blocks from arbitrary bytes (the size field is outside input), and
// the round trip of the input through Pack and Unpack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data/Comprex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    void* out = nullptr;
    KW::Comprex::UnpackWithSizeInfo(data, out, unsigned(size));
    free(out);

    void* block = nullptr;
    unsigned packed = KW::Comprex::PackWithSizeInfo(data, block, unsigned(size));
    if (size != 0 && packed > size + 7) __builtin_trap();
    void* back = nullptr;
    unsigned n = KW::Comprex::UnpackWithSizeInfo(block, back, packed);
    if (n != size || (size && memcmp(back, data, size) != 0)) __builtin_trap();
    free(block);
    free(back);
    return 0;
}
