// SPDX-License-Identifier: GPL-3.0-or-later
// KW::OggVorbisStream: an Ogg Vorbis decoder over a file or a memory block,
// delivering 16-bit little-endian signed PCM.
//
// Effects decode whole from memory; music streams from its file. Both need
// the same care: a hole in the data (lost pages) is skipped, any other
// decoder error ends the stream, and going back to the start is a raw seek
// that falls back to opening the source again.
#pragma once

#include <cstddef>
#include <vorbis/vorbisfile.h>

#include "foundation/TString.h"

namespace KW {

class OggVorbisStream {
public:
    OggVorbisStream() = default;
    ~OggVorbisStream() { Close(); }
    OggVorbisStream(const OggVorbisStream&) = delete;
    OggVorbisStream& operator=(const OggVorbisStream&) = delete;

    // Opens a file for streaming. False (and closed) when it is no Vorbis
    // stream or has no stream information.
    bool Open(const char* path);
    // Opens a memory block, which must stay valid while the stream is open.
    bool Open(const unsigned char* data, size_t size);
    void Close();
    bool IsOpen() const { return open; }

    // Of the first logical stream; 0 while closed.
    int Channels() const { return channels; }
    long Rate() const { return rate; }

    // Reads up to length bytes of PCM. Returns the byte count, 0 at the end
    // of the stream, or a negative decoder error. A logical stream whose
    // channel count or rate differs from the first counts as an error: its
    // samples would be played in the wrong format. section receives the
    // current logical stream.
    long Read(char* buffer, int length, int* section);

    // Back to the first sample. False when neither seeking nor reopening
    // worked (the stream is closed then).
    bool SeekStart();

private:
    bool Reopen();
    bool Finish(int result);

    OggVorbis_File file{};
    bool open = false;
    int channels = 0;
    long rate = 0;
    TString path;
    const unsigned char* memory = nullptr;
    size_t memory_size = 0;
    size_t memory_position = 0;

    friend struct OggVorbisMemoryCallbacks;
};

}  // namespace KW
