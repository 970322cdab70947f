// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Encodings.h"

#include <cstring>

namespace KW {

namespace {

// Maps each 6-bit value 0 to 63 to its Base64 character.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Base64DecodeTable {
    uint8_t value[256] = {};
    // Fills the reverse table at compile time, from each alphabet character to its index. Every
    // other byte value, '=' included, stays 0.
    constexpr Base64DecodeTable() {
        for (unsigned i = 0; i < 64; ++i) value[static_cast<unsigned char>(kBase64Alphabet[i])] = uint8_t(i);
    }
};

// Every byte value has an entry, so no input byte can index outside it.
constexpr Base64DecodeTable kBase64Decode;

// True when p lies inside s's buffer. With capacity 0, s owns no buffer, so the answer is always
// false.
bool PointsInto(const TString& s, const void* p) {
    const char* c = static_cast<const char*>(p);
    return s.Capacity() != 0 && c >= s.c_str() && c < s.c_str() + s.Capacity();
}

void ReplaceBytes(TString& s, char from, char to) {
    char* p = s.Buffer();
    for (int i = 0; i < s.Length(); ++i)
        if (p[i] == from) p[i] = to;
}

}  // namespace

unsigned ToBase64x(TString& out, const unsigned char* data, unsigned n) {
    if (n == 0 || !data) return 0;
    // data inside out's buffer could move or be overwritten when SetLength grows it, so it is
    // encoded from a copy.
    if (PointsInto(out, data)) {
        TString copy(reinterpret_cast<const char*>(data), n);
        return ToBase64x(out, reinterpret_cast<const unsigned char*>(copy.c_str()), n);
    }
    uint32_t old = uint32_t(out.Length());
    // Appends to out. For example, n = 5 adds (5+2)/3*4 = 8 characters: one full group, then a
    // two-byte tail written as 3 characters and one '='.
    uint64_t total = old + (uint64_t(n) + 2) / 3 * 4;
    // Stays below INT32_MAX because Length is an int. On failure nothing is appended, and out's
    // previous length comes back.
    if (total >= uint64_t(INT32_MAX) || !out.SetLength(uint32_t(total))) return old;

    char* p = out.Buffer() + old;
    unsigned i = 0;
    for (; i + 3 <= n; i += 3) {
        // Packs three bytes into 24 bits and emits four 6-bit indices, highest first.
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        *p++ = kBase64Alphabet[v >> 18];
        *p++ = kBase64Alphabet[(v >> 12) & 63];
        *p++ = kBase64Alphabet[(v >> 6) & 63];
        *p++ = kBase64Alphabet[v & 63];
    }
    if (i < n) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < n) v |= uint32_t(data[i + 1]) << 8;
        *p++ = kBase64Alphabet[v >> 18];
        *p++ = kBase64Alphabet[(v >> 12) & 63];
        *p++ = i + 1 < n ? kBase64Alphabet[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
    return unsigned(out.Length());
}

void FromBase64x(TString& out, const TString& in) {
    // out.Clear would wipe in when both are the same string, so the work is done from a copy.
    if (&out == &in) {
        TString copy(in);
        FromBase64x(out, copy);
        return;
    }
    out.Clear();
    const unsigned char* src = reinterpret_cast<const unsigned char*>(in.c_str());
    uint32_t groups = 0;
    while (groups < uint32_t(in.Length()) && src[groups] != '=') ++groups;
    // Each full group of 4 gives 3 bytes, and a tail gives at most 2 more. For example, 7
    // characters give 3 + 2 = 5 bytes.
    if (!out.Reserve(groups / 4 * 3 + 2)) return;

    char* dst = out.Buffer();
    uint32_t written = 0, v = 0, k = 0;
    for (uint32_t i = 0; i < groups; ++i) {
        v = v << 6 | kBase64Decode.value[src[i]];
        if (++k == 4) {
            dst[written++] = char(v >> 16);
            dst[written++] = char(v >> 8);
            dst[written++] = char(v);
            v = 0;
            k = 0;
        }
    }
    // A tail of 2 characters holds 12 bits and gives one byte, and a tail of 3 gives two bytes. A
    // single leftover character is dropped. The shift lines the bits up as in a full 24-bit group.
    if (k >= 2) {
        v <<= 6 * (4 - k);
        dst[written++] = char(v >> 16);
        if (k == 3) dst[written++] = char(v >> 8);
    }
    out.SetLength(written);
}

// Turns Base64 into its URL form. '=' padding is left untouched, and UnMakeBase64URLCompatible
// undoes this.
void MakeBase64URLCompatible(TString& s) {
    ReplaceBytes(s, '+', '-');
    ReplaceBytes(s, '/', '_');
}

void UnMakeBase64URLCompatible(TString& s) {
    ReplaceBytes(s, '-', '+');
    ReplaceBytes(s, '_', '/');
}

unsigned ToBase255(TString& out, const unsigned char* data, unsigned n) {
    if (!data) n = 0;
    if (n != 0 && PointsInto(out, data)) {
        TString copy(reinterpret_cast<const char*>(data), n);
        return ToBase255(out, reinterpret_cast<const unsigned char*>(copy.c_str()), n);
    }
    // The checksum is n times the byte sum, modulo 2^32, computed on the raw bytes. It comes back
    // even when allocation fails, with out then empty. For example, {0x00, 0x41, 0xFF} gives sum
    // 320 and checksum 960, encoded as FF FD 41 FF FE.
    uint32_t sum = 0, escapes = 0;
    for (unsigned i = 0; i < n; ++i) {
        sum += data[i];
        if (data[i] == 0x00 || data[i] == 0xFF) ++escapes;
    }
    uint32_t checksum = n * sum;

    out.Clear();
    uint64_t total = uint64_t(n) + escapes;
    if (total >= uint64_t(INT32_MAX) || !out.SetLength(uint32_t(total))) {
        out.Clear();
        return checksum;
    }
    unsigned char* p = reinterpret_cast<unsigned char*>(out.Buffer());
    for (unsigned i = 0; i < n; ++i) {
        if (data[i] == 0x00) {
            *p++ = 0xFF;
            *p++ = 0xFD;
        } else if (data[i] == 0xFF) {
            *p++ = 0xFF;
            *p++ = 0xFE;
        } else {
            *p++ = data[i];
        }
    }
    return checksum;
}

// Decodes in place, since the output is never longer than the input. FF FD becomes 00, and FF
// followed by any other byte becomes FF. Returns sum times length of the decoded bytes, the same
// formula as ToBase255, so the 960 example matches.
unsigned FromBase255(TString& s) {
    unsigned char* p = reinterpret_cast<unsigned char*>(s.Buffer());
    uint32_t n = uint32_t(s.Length());
    if (n == 0) return 0;
    uint32_t read = 0, written = 0, sum = 0;
    while (read < n) {
        unsigned char c = p[read++];
        // The escape byte takes its partner with it, but a lone 0xFF at the
        // end has none: the terminator behind it is not part of the text.
        if (c == 0xFF && read < n) c = p[read++] == 0xFD ? 0x00 : 0xFF;
        p[written++] = c;
        sum += c;
    }
    s.SetLength(written);
    return sum * written;
}

void MakeXMLConform(TString& s) {
    char* p = s.Buffer();
    for (int i = 0; i < s.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        // Replaces quotes, apostrophes and control bytes 1 to 31 with spaces in place. The length
        // does not change.
        if (c == '"' || c == '\'' || (c >= 1 && c <= 31)) p[i] = ' ';
    }
}

// Copies each run of plain characters with one Append. Control bytes and DEL become numeric
// references; for example, 9 becomes "&#9;" and 127 becomes "&#127;" (7 bytes with its terminator,
// within numeric).
void AppendXMLEscaped(TString& out, const char* text) {
    if (!text) return;
    const char* plain = text;
    for (const char* p = text;; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        const char* entity = nullptr;
        char numeric[8];
        switch (c) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            case '\'': entity = "&apos;"; break;
            default:
                if ((c >= 1 && c <= 31) || c == 127) {
                    numeric[0] = '&';
                    numeric[1] = '#';
                    int i = 2;
                    if (c >= 100) numeric[i++] = char('0' + c / 100);
                    if (c >= 10) numeric[i++] = char('0' + c / 10 % 10);
                    numeric[i++] = char('0' + c % 10);
                    numeric[i++] = ';';
                    numeric[i] = 0;
                    entity = numeric;
                }
                break;
        }
        // The terminator takes the entity path too, so the last plain run is flushed before
        // returning.
        if (!entity && c != 0) continue;
        if (p > plain) out.Append(plain, uint32_t(p - plain));
        if (c == 0) return;
        out.Append(entity);
        plain = p + 1;
    }
}

void MakeASCIIConform(TString& s) {
    char* p = s.Buffer();
    for (int i = 0; i < s.Length(); ++i) {
        // Lowercase letters are uppercased. Only ' ' through '9' and 'A' through 'Z' are kept;
        // everything else, including '_' and bytes above 0x7F, becomes a space.
        char c = p[i];
        if (c >= 'a' && c <= 'z')
            p[i] = char(c - 'a' + 'A');
        else if (!((c >= ' ' && c <= '9') || (c >= 'A' && c <= 'Z')))
            p[i] = ' ';
    }
}

const int32_t* GetQuickUnicode(const TString& s) {
    static int32_t buffer[kQuickUnicodeUnits];
    uint32_t n = uint32_t(s.Length());
    if (n > kQuickUnicodeUnits - 1) n = kQuickUnicodeUnits - 1;
    // Bytes are sign-extended, so 0xE9 becomes -23. Every call reuses the same static buffer, so
    // the result holds only until the next call.
    for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<signed char>(s[int(i)]);
    buffer[n] = 0;
    return buffer;
}

}  // namespace KW
