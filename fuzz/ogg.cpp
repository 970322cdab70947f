// SPDX-License-Identifier: GPL-3.0-or-later
// Ogg Vorbis from arbitrary bytes along both paths the engine takes: a whole
// effect decoded from memory, and the looping music refill (the real read
// loop of Song_OpenAL over a stream in memory, without a source).
#include <cstddef>
#include <cstdint>

#include "audio/OggVorbisStream.h"
#include "audio/Song.h"
#include "audio/SoundDecode.h"

namespace {

class MemorySong : public KW::Song_OpenAL {
public:
    MemorySong(const uint8_t* data, size_t size) : Song_OpenAL(1) { opened = stream.Open(data, size); }
    bool IsCreated() const override { return opened; }
    bool Create() override { return opened; }
    long StreamRead(char* b, int n, int, int, int, int* section) override { return stream.Read(b, n, section); }
    bool StreamSeekStart() override { return stream.SeekStart(); }
    KW::OggVorbisStream stream;
    bool opened = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KW::SoundPCM pcm;
    if (KW::DecodeOggEffect(data, size, pcm)) {
        if (pcm.channels < 1 || pcm.channels > 2 || pcm.size % (size_t(pcm.channels) * 2) != 0) __builtin_trap();
    }
    MemorySong song(data, size);
    if (!song.opened) return 0;
    // A looping song refills forever; a few buffers cover the seek and the
    // empty-stream paths.
    for (int i = 0; i < 4; ++i) {
        unsigned n = song.FillPCM();
        if (n > song.GetBufferSize()) __builtin_trap();
        if (n == 0) break;
    }
    return 0;
}
