// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Comprex: the engine's small LZ compressor for protected text and
// score-service packages.
//
// The stream is a series of groups: one control byte, then up to 8 items.
// Bit i of the control byte says whether item i is a literal (one byte) or a
// match (two bytes: length 3..66 and distance 1..1023 back into the output).
// There is no end marker; the size travels beside the stream. One hash probe
// per position and a 1 KiB window keep it fast for files of a few kilobytes;
// the format is shared with other implementations, so it must not change.
#pragma once

#include <cstdint>

namespace KW {

class Comprex {
public:
    // Writes the stream for n bytes into dst (room for n bytes) and returns
    // its length, or stores the input unchanged and returns n when the
    // stream would not be shorter (always for 17 bytes or fewer).
    static unsigned Pack(const void* src, void* dst, unsigned n);

    // Decodes srcSize bytes of stream into at most dstSize bytes, or copies
    // dstSize bytes when srcSize is not below dstSize (a stored stream).
    // Stops at the end of either buffer or at a match that points before the
    // output. Returns the number of bytes produced.
    static unsigned Unpack(const void* src, void* dst, unsigned srcSize, unsigned dstSize);

    // Block with size information: 3 filler bytes, the 32-bit little-endian
    // uncompressed size, then the stream. Allocates dst with malloc when it
    // is null. Returns the block length (0 for n = 0 or when allocation
    // fails).
    static unsigned PackWithSizeInfo(const void* src, void*& dst, unsigned n, unsigned extra = 0);

    // Reads a block. Allocates dst (malloc, the size field's bytes) when it is
    // null; a caller-supplied dst must hold the size field's bytes. Returns
    // the number of bytes produced; 0 for a block shorter than its header, a
    // size field larger than the stream can expand to, or a failed
    // allocation (dst is then left null when it was allocated here).
    static unsigned UnpackWithSizeInfo(const void* src, void*& dst, unsigned srcSize, unsigned extra = 0);

    // The size field of a block, or 0 when srcSize is too short for it.
    static unsigned SizeInfo(const void* src, unsigned srcSize, unsigned extra = 0);

    // The most bytes a stream of n bytes can decode to: every 17 bytes (one
    // control byte and 8 matches) give at most 8 x 66.
    static uint64_t MaxUnpackedSize(unsigned n) { return uint64_t(n) * 32u + 528u; }
};

}  // namespace KW
