// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Comprex.h"

#include <cstdlib>
#include <cstring>

namespace KW {

namespace {

// A match's length is stored minus kMinMatch in 6 bits, giving 3 to 66. Its distance is stored in
// 10 bits, giving 1 to 1023 back.
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 66;
constexpr unsigned kWindowMask = 0x3FF;
// Positions this close to the end are always literals, so a match can run
// its full length without a bounds check against the input.
constexpr unsigned kLiteralTail = 65;
// One group is at most a control byte and 8 two-byte matches.
constexpr long kMaxGroupBytes = 17;

unsigned HeaderOffset(unsigned extra) { return (extra + 3) & ~4u; }

}  // namespace

// The output is groups of one control byte and up to 8 items, where bit k of the control byte
// marks item k as a two-byte match (1) or a literal byte (0). A 256-entry table remembers the last
// position seen for each 3-byte hash. When a new group might not fit in n bytes, the input is
// copied unchanged and n is returned, which Unpack recognises by srcSize >= dstSize.
unsigned Comprex::Pack(const void* src, void* dst, unsigned n) {
    const unsigned char* in = static_cast<const unsigned char*>(src);
    unsigned char* out = static_cast<unsigned char*>(dst);
    uint16_t table[256];
    memset(table, 0, sizeof(table));

    unsigned mask = 0x80;
    unsigned char* control = nullptr;
    unsigned op = 0;
    unsigned ip = 0;
    while (ip < n) {
        // mask starts at 0x80, so the first shift reaches 0x100 and opens a group before any item
        // is written.
        mask <<= 1;
        if (mask == 0x100) {
            // Signed on purpose: for n <= 17 the limit is negative and the
            // input is stored before anything is written.
            if (long(op) >= long(n) - kMaxGroupBytes) {
                if (n != 0) memcpy(out, in, n);
                return n;
            }
            control = out + op++;
            *control = 0;
            mask = 1;
        }
        if (long(ip) >= long(n) - long(kLiteralTail)) {
            out[op++] = in[ip++];
            continue;
        }
        unsigned a = in[ip], b = in[ip + 1], c = in[ip + 2];
        unsigned h = (c ^ (a + 13) ^ (b - 13)) & 0xFF;
        // The subtraction wraps in 16 bits and is masked to the window, so a stale or zero table
        // entry still yields a distance. The byte comparison below decides whether it is a real
        // match.
        unsigned d = uint16_t(uint16_t(ip) - table[h]) & kWindowMask;
        table[h] = uint16_t(ip);
        // The hash can collide, so all three bytes are checked. d <= ip keeps the match source
        // inside the input.
        if (d != 0 && d <= ip && in[ip - d] == a && in[ip - d + 1] == b && in[ip - d + 2] == c) {
            unsigned length = kMinMatch;
            while (length < kMaxMatch && ip + length < n && in[ip + length] == in[ip - d + length])
                ++length;
            *control |= uint8_t(mask);
            // For example, length 10 and distance 300 are written as the bytes (7<<2)|1 = 29 and
            // 300&0xFF = 44.
            out[op++] = uint8_t(((length - kMinMatch) << 2) | (d >> 8));
            out[op++] = uint8_t(d & 0xFF);
            ip += length;
        } else {
            out[op++] = in[ip++];
        }
    }
    return op;
}

// Returns the number of bytes produced, which is below dstSize when the stream ends early or holds
// a match that reaches before the output start.
unsigned Comprex::Unpack(const void* src, void* dst, unsigned srcSize, unsigned dstSize) {
    const unsigned char* in = static_cast<const unsigned char*>(src);
    unsigned char* out = static_cast<unsigned char*>(dst);
    if (srcSize >= dstSize) {
        if (dstSize != 0) memcpy(out, in, dstSize);
        return dstSize;
    }
    unsigned ip = 0, op = 0;
    while (ip < srcSize && op < dstSize) {
        unsigned control = in[ip++];
        // Bits are read from bit 0 upward, the same order in which Pack shifts mask from 1.
        for (unsigned bit = 0; bit < 8 && ip < srcSize && op < dstSize; ++bit) {
            if (!(control & (1u << bit))) {
                out[op++] = in[ip++];
                continue;
            }
            if (srcSize - ip < 2) return op;
            unsigned b0 = in[ip], b1 = in[ip + 1];
            ip += 2;
            unsigned length = (b0 >> 2) + kMinMatch;
            unsigned d = ((b0 & 3) << 8) | b1;
            if (d == 0 || d > op) return op;
            // A match is clipped to the room left, so output never passes dstSize.
            if (length > dstSize - op) length = dstSize - op;
            // Byte by byte: a match may overlap the bytes it produces.
            for (unsigned i = 0; i < length; ++i, ++op) out[op] = out[op - d];
        }
    }
    return op;
}

// The buffer holds header zero bytes, then n as 4 little-endian bytes, then the packed stream.
// Returns 0 for empty input, for a size above 32 bits or when the allocation fails.
unsigned Comprex::PackWithSizeInfo(const void* src, void*& dst, unsigned n, unsigned extra) {
    if (n == 0) return 0;
    unsigned header = HeaderOffset(extra);
    uint64_t total = uint64_t(header) + 4 + n;
    if (total > UINT32_MAX) return 0;
    // A caller's buffer must hold header + 4 + n bytes. That is enough because Pack starts a group
    // only while op < n - 17, and a group adds at most 17 bytes.
    if (!dst) {
        dst = malloc(size_t(total));
        if (!dst) return 0;
    }
    unsigned char* out = static_cast<unsigned char*>(dst);
    memset(out, 0, header);
    out[header] = uint8_t(n);
    out[header + 1] = uint8_t(n >> 8);
    out[header + 2] = uint8_t(n >> 16);
    out[header + 3] = uint8_t(n >> 24);
    return header + 4 + Pack(src, out + header + 4, n);
}

unsigned Comprex::SizeInfo(const void* src, unsigned srcSize, unsigned extra) {
    unsigned header = HeaderOffset(extra);
    if (!src || uint64_t(srcSize) < uint64_t(header) + 4) return 0;
    const unsigned char* in = static_cast<const unsigned char*>(src) + header;
    // Reads the little-endian size field that PackWithSizeInfo wrote. It returns 0 for null or
    // input too short to hold the field.
    return unsigned(in[0]) | unsigned(in[1]) << 8 | unsigned(in[2]) << 16 | unsigned(in[3]) << 24;
}

unsigned Comprex::UnpackWithSizeInfo(const void* src, void*& dst, unsigned srcSize, unsigned extra) {
    unsigned header = HeaderOffset(extra);
    if (!src || uint64_t(srcSize) < uint64_t(header) + 4) return 0;
    unsigned size = SizeInfo(src, srcSize, extra);
    unsigned streamSize = srcSize - header - 4;
    // The size field is outside input: never allocate more than the stream
    // could possibly produce.
    if (size == 0 || size > MaxUnpackedSize(streamSize)) return 0;
    bool allocated = false;
    if (!dst) {
        dst = malloc(size);
        if (!dst) return 0;
        allocated = true;
    }
    const unsigned char* stream = static_cast<const unsigned char*>(src) + header + 4;
    unsigned produced = Unpack(stream, dst, streamSize, size);
    // Only a buffer allocated here is freed on failure; a caller's buffer is left as it was. A
    // result below SizeInfo means the stream was short or corrupt.
    if (produced == 0 && allocated) {
        free(dst);
        dst = nullptr;
    }
    return produced;
}

}  // namespace KW
