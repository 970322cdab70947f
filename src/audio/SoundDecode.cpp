// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/SoundDecode.h"

#include <AL/al.h>
#include <cstdlib>
#include <cstring>

#include "audio/OggVorbisStream.h"

namespace KW {

namespace {

uint32_t LE32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t LE16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

}  // namespace

SoundPCM::~SoundPCM() { free(converted); }

int SoundPCM::Format() const {
    if (channels == 2) return bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    return bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
}

bool DecodeWav(const unsigned char* file, size_t size, SoundPCM& pcm) {
    // All offsets are summed in 64 bits: a header may hold any 32-bit value.
    const uint64_t total = size;
    // The smallest accepted header (a 16-byte fmt body) takes 12 + 8 + 16 + 8 = 44 bytes, so at
    // least one byte must follow it.
    if (!file || total < 45) return false;
    // The RIFF size counts every byte after its own 8, so it must equal size - 8 exactly: a
    // cut-off file or one with bytes appended is rejected.
    if (memcmp(file, "RIFF", 4) != 0 || uint64_t(LE32(file + 4)) + 8 != total) return false;
    if (memcmp(file + 8, "WAVE", 4) != 0 || memcmp(file + 12, "fmt ", 4) != 0) return false;
    const uint64_t fmtSize = LE32(file + 16);
    // The fmt body must leave room for the 8-byte header of the chunk after it; in 64 bits even
    // fmtSize = 0xFFFFFFFF cannot wrap this sum.
    if (fmtSize < 16 || 20 + fmtSize + 8 > total) return false;
    if (LE16(file + 20) != 1) return false;  // integer PCM only
    const unsigned channels = LE16(file + 22);
    if (channels != 1 && channels != 2) return false;
    const uint32_t frequency = LE32(file + 24);
    const unsigned bits = LE16(file + 34);
    // The rate must fit the int that SoundPCM keeps it in.
    if (frequency == 0 || frequency > 0x7FFFFFFF) return false;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    const unsigned char* chunk = file + 20 + fmtSize;
    if (memcmp(chunk, "data", 4) != 0) return false;

    // Samples start after the 8-byte data header that follows the fmt body, which is 20 + fmtSize
    // + 8.
    const uint64_t start = 28 + fmtSize;
    const uint64_t frameBytes = uint64_t(channels) * (bits / 8);
    uint64_t length = LE32(chunk + 4);
    // The declared length is cut to the bytes present, then to whole frames: for stereo 24-bit,
    // frameBytes is 6, so 100 bytes become 96.
    if (length > total - start) length = total - start;
    length -= length % frameBytes;

    pcm.channels = int(channels);
    pcm.frequency = int(frequency);
    const unsigned char* samples = file + start;
    // 8 and 16-bit samples are not copied: pcm.data points into the file, which must outlive the
    // PCM.
    if (bits <= 16) {
        pcm.bits = int(bits);
        pcm.data = samples;
        pcm.size = size_t(length);
        return true;
    }
    // 24 and 32-bit samples keep their top 16 bits.
    const uint64_t count = length / (bits / 8);
    if (count * 2 > kMaxEffectPCMBytes) return false;
    // A zero-sample file still gets a one-byte block, so a null result always means failure.
    unsigned char* out = static_cast<unsigned char*>(malloc(count ? size_t(count * 2) : 1));
    if (!out) return false;
    const unsigned step = bits / 8;
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* s = samples + i * step;
        // Little-endian samples keep their two highest bytes: a 24-bit sample stored as lo, mid,
        // hi becomes mid, hi.
        out[i * 2] = s[step - 2];
        out[i * 2 + 1] = s[step - 1];
    }
    // A conversion left in the same PCM by an earlier decode is freed before it is replaced.
    free(pcm.converted);
    pcm.converted = out;
    pcm.data = out;
    pcm.size = size_t(count * 2);
    pcm.bits = 16;
    return true;
}

bool DecodeOggEffect(const unsigned char* file, size_t size, SoundPCM& pcm) {
    OggVorbisStream stream;
    if (!stream.Open(file, size)) return false;
    if (stream.Channels() != 1 && stream.Channels() != 2) return false;
    if (stream.Rate() > 0x7FFFFFFF) return false;

    OggSfxDecodeBuffer& buffer = OggSfxDecodeBuffer::Access();
    // Every Ogg decode reuses the one shared buffer, so the data of any earlier Ogg SoundPCM is
    // overwritten from here on.
    buffer.Reset();
    for (;;) {
        if (!buffer.AddPacket()) return false;
        int section = 0;
        // AddPacket guaranteed kPacketSize free bytes at CurrentPacket, so a read of at most that
        // size stays inside the buffer.
        long n = stream.Read(reinterpret_cast<char*>(buffer.CurrentPacket()), int(OggSfxDecodeBuffer::kPacketSize),
                             &section);
        if (n <= 0) break;  // the end, or a damaged stream: keep what decoded
        buffer.used += size_t(n);
        if (buffer.used > kMaxEffectPCMBytes) return false;
    }
    const size_t frameBytes = size_t(stream.Channels()) * 2;
    pcm.channels = stream.Channels();
    pcm.bits = 16;
    pcm.frequency = int(stream.Rate());
    pcm.data = buffer.data;
    // Whole frames only: with two channels, frameBytes is 4 and 10 decoded bytes give 8.
    pcm.size = buffer.used - buffer.used % frameBytes;
    return true;
}

OggSfxDecodeBuffer& OggSfxDecodeBuffer::Access() {
    // A function-local static, built on first use and freed at program exit.
    static OggSfxDecodeBuffer instance;
    return instance;
}

OggSfxDecodeBuffer::OggSfxDecodeBuffer() = default;

OggSfxDecodeBuffer::~OggSfxDecodeBuffer() { free(data); }

bool OggSfxDecodeBuffer::AddPacket() {
    if (!data) {
        data = static_cast<unsigned char*>(malloc(kInitialCapacity));
        if (!data) return false;
        capacity = kInitialCapacity;
    }
    // Grows until a full packet fits past the used part: capacity 0x50000 with 0x4E000 used leaves
    // 0x2000 free, so one step makes it 0x58000.
    while (capacity - used < kPacketSize) {
        unsigned char* grown = static_cast<unsigned char*>(realloc(data, capacity + kGrowth));
        if (!grown) return false;
        data = grown;
        capacity += kGrowth;
    }
    return true;
}

}  // namespace KW
