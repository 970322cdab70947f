// SPDX-License-Identifier: GPL-3.0-or-later
#include "Verifier.h"

#include <cstring>

namespace scoreserver {

// Returns the text name of a verdict; a value outside the listed cases falls through to "damaged".
const char* VerdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::kVerified: return "verified";
    case Verdict::kDamaged: return "damaged";
    case Verdict::kVersion: return "version";
    case Verdict::kMismatch: return "mismatch";
    case Verdict::kTooLong: return "too_long";
    }
    return "damaged";
}

// Reads 8 magic bytes, a little-endian 32-bit format at offset 8, a length byte at 12, that many
// program bytes, then a 32-bit value that must be 1.
Verdict CheckReplayHead(const std::string& replay, uint32_t format, const std::string& program) {
    static const char kMagic[8] = {'P', 'W', 'R', 'E', 'P', 'L', 'A', 'Y'};
    auto u32 = [&replay](size_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(replay.data() + at);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    };
    if (replay.size() < 13 || memcmp(replay.data(), kMagic, sizeof kMagic) != 0) return Verdict::kDamaged;
    size_t length = static_cast<unsigned char>(replay[12]);
    // With a 5-byte program the head needs 13 + 5 + 4 = 22 bytes before the final value can be
    // read.
    if (replay.size() < 13 + length + 4) return Verdict::kDamaged;
    if (u32(8) != format || replay.compare(13, length, program) != 0 || length != program.size())
        return Verdict::kVersion;
    return u32(13 + length) == 1 ? Verdict::kVerified : Verdict::kDamaged;
}

}  // namespace scoreserver
