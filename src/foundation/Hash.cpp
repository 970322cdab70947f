// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Hash.h"

namespace KW {

namespace {

// One loop serves every variant: `accept` decides whether the byte at hand
// still belongs to the name, `mask` folds case for the insensitive form. The
// length limit is checked after the byte was mixed in, so exactly maxLen
// bytes contribute.
template <typename Accept>
uint32_t HashLoop(const char* s, unsigned maxLen, uint8_t mask, Accept accept) {
    uint32_t a = 0xDEADC0DEu, b = 0x7FED7FEDu;
    if (!s) return a;
    unsigned n = 0;
    for (; *s && accept(*s); ++s) {
        uint32_t c = static_cast<unsigned char>(*s) & mask;
        a = (b + a) ^ detail::kNameHashTable[c];
        b = c + b * 33u + a + 3u;
        if (++n == maxLen) break;
    }
    return a;
}

}  // namespace

uint32_t GenerateHashFromString(const char* s) {
    return HashLoop(s, 0, 0xFF, [](char) { return true; });
}

uint32_t GenerateHashFromString(const char* s, unsigned maxLen, unsigned) {
    return HashLoop(s, maxLen, 0xFF, [](char) { return true; });
}

uint32_t GenerateHashFromStringI(const char* s, unsigned maxLen, unsigned) {
    return HashLoop(s, maxLen, 0xDF, [](char) { return true; });
}

uint32_t GenerateHashFromString_StopAtWhitespace(const char* s, unsigned maxLen, unsigned) {
    return HashLoop(s, maxLen, 0xFF, [](char c) { return static_cast<signed char>(c) > 32; });
}

uint32_t GenerateHashFromString_StopAtChar(const char* s, unsigned maxLen, char stop, unsigned) {
    return HashLoop(s, maxLen, 0xFF,
                    [stop](char c) { return static_cast<signed char>(c) > 31 && c != stop; });
}

}  // namespace KW
