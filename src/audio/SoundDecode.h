// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding sound effects into PCM that an OpenAL buffer takes as it is.
//
// Effects arrive as whole files in memory: RIFF WAVE (8, 16, 24 or 32-bit
// integer PCM, mono or stereo; 24 and 32-bit are reduced to 16) or Ogg Vorbis
// (mono or stereo, decoded to 16-bit). Every header field is checked against
// the bytes actually present before anything is copied.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KW {

// Decoded effect samples. data points either into the file, into the shared
// Ogg decode buffer, or into `converted` (owned); it stays valid until the
// next decode of an Ogg effect or the end of the PCM object.
struct SoundPCM {
    SoundPCM() = default;
    ~SoundPCM();
    SoundPCM(const SoundPCM&) = delete;
    SoundPCM& operator=(const SoundPCM&) = delete;

    const unsigned char* data = nullptr;
    size_t size = 0;          // bytes, whole frames only
    int channels = 0;         // 1 or 2
    int bits = 0;             // 8 (unsigned) or 16 (signed, little-endian)
    int frequency = 0;
    unsigned char* converted = nullptr;

    // AL_FORMAT_MONO8 / MONO16 / STEREO8 / STEREO16.
    int Format() const;
    size_t Frames() const { return channels && bits ? size / (size_t(channels) * size_t(bits / 8)) : 0; }
};

// The largest decoded effect we accept (about six minutes of 44.1 kHz
// stereo); anything longer is no sound effect and would only eat memory.
constexpr size_t kMaxEffectPCMBytes = 64u << 20;

// Reads a RIFF WAVE file. The chunk after "fmt " must be "data".
bool DecodeWav(const unsigned char* file, size_t size, SoundPCM& pcm);

// Decodes a whole Ogg Vorbis file into OggSfxDecodeBuffer.
bool DecodeOggEffect(const unsigned char* file, size_t size, SoundPCM& pcm);

// The growable buffer every Ogg effect is decoded into, so decoding a screen's
// effects allocates once instead of once per effect.
class OggSfxDecodeBuffer {
public:
    static OggSfxDecodeBuffer& Access();
    ~OggSfxDecodeBuffer();

    // Makes sure at least kPacketSize bytes are free past the used part,
    // growing by kGrowth at a time; false when memory runs out.
    bool AddPacket();
    unsigned char* CurrentPacket() { return data + used; }
    void Reset() { used = 0; }

    static constexpr size_t kInitialCapacity = 0x50000;
    static constexpr size_t kPacketSize = 0x4000;
    static constexpr size_t kGrowth = 0x8000;

    unsigned char* data = nullptr;
    size_t capacity = 0;
    size_t used = 0;

private:
    OggSfxDecodeBuffer();
};

}  // namespace KW
