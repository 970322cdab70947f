// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Utf8.h"

#include "foundation/TString.h"

namespace KW {

int Utf8SequenceLength(const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    if (!s || s[0] == 0) return 0;
    // ASCII is one byte and needs no further checks.
    if (s[0] < 0x80) return 1;
    int length;
    uint32_t code;
    // Continuation bytes (0x80 to 0xBF) and lead bytes 0xF8 and above match none of the three
    // patterns and are malformed.
    if ((s[0] & 0xE0) == 0xC0) length = 2, code = s[0] & 0x1Fu;
    else if ((s[0] & 0xF0) == 0xE0) length = 3, code = s[0] & 0x0Fu;
    else if ((s[0] & 0xF8) == 0xF0) length = 4, code = s[0] & 0x07u;
    else return 0;
    for (int i = 1; i < length; ++i) {
        // A NUL has its top bits clear, so a text cut inside a sequence is rejected without
        // reading past its terminator.
        if ((s[i] & 0xC0) != 0x80) return 0;  // also stops at the NUL
        code = (code << 6) | (s[i] & 0x3Fu);
    }
    // The lowest code point each length may carry: shorter forms are overlong.
    static const uint32_t lowest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, C0 80 decodes to 0 with length 2, below 0x80, so it is overlong; ED A0 80 gives
    // 0xD800, a surrogate; F4 90 80 80 gives 0x110000, past the limit.
    if (code < lowest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Nothing is validated here: the caller passes the length that Utf8SequenceLength returned. For
// example, C3 A9 with length 2 gives (0xC3 & 0x1F) << 6 | 0x29 = 0xE9.
uint32_t Utf8Decode(const char* text, int length) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    static const unsigned char lead_mask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    if (length < 1 || length > 4) return 0;
    uint32_t code = s[0] & lead_mask[length];
    for (int i = 1; i < length; ++i) code = (code << 6) | (s[i] & 0x3Fu);
    return code;
}

// Picks the shortest form for the code. For example, 0x20AC gives E2 82 AC: 0x20AC >> 12 = 2,
// (0x20AC >> 6) & 0x3F = 2, and 0x20AC & 0x3F = 0x2C.
int Utf8Encode(uint32_t code, char* out) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (code < 0x80) {
        out[0] = char(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = char(0xC0 | (code >> 6));
        out[1] = char(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = char(0xE0 | (code >> 12));
        out[1] = char(0x80 | ((code >> 6) & 0x3F));
        out[2] = char(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (code >> 18));
    out[1] = char(0x80 | ((code >> 12) & 0x3F));
    out[2] = char(0x80 | ((code >> 6) & 0x3F));
    out[3] = char(0x80 | (code & 0x3F));
    return 4;
}

unsigned Utf8Count(const char* text) {
    unsigned count = 0;
    if (!text) return 0;
    while (*text) {
        int length = Utf8SequenceLength(text);
        // Stepping one byte over a malformed sequence counts it as one character. For example, "a"
        // followed by a lone C3 counts 2.
        text += length > 0 ? length : 1;
        ++count;
    }
    return count;
}

unsigned Utf8PrefixBytes(const char* text, unsigned characters) {
    const char* p = text;
    if (!p) return 0;
    // Stops at whichever comes first, the text's end or the character count, so a short text
    // yields its whole byte length.
    while (*p && characters > 0) {
        int length = Utf8SequenceLength(p);
        p += length > 0 ? length : 1;
        --characters;
    }
    return unsigned(p - text);
}

void Utf8Truncate(TString& text, unsigned characters) {
    unsigned bytes = Utf8PrefixBytes(text.c_str(), characters);
    // Only shortens: a text that already fits is left alone, and SetLength keeps the buffer.
    if (bytes < unsigned(text.Length())) text.SetLength(bytes);
}

void Utf8TruncateBytes(TString& text, unsigned bytes) {
    if (unsigned(text.Length()) <= bytes) return;
    unsigned kept = 0;
    for (const char* p = text.c_str(); *p;) {
        int length = Utf8SequenceLength(p);
        // A malformed byte is kept or dropped as a unit of one byte.
        if (length == 0) length = 1;
        // For example, "aé" (61 C3 A9) cut to 2 bytes keeps 'a'. Adding é would make 3 bytes, so
        // the result is 1 byte rather than half a character.
        if (kept + unsigned(length) > bytes) break;
        kept += unsigned(length);
        p += length;
    }
    text.SetLength(kept);
}

}  // namespace KW
