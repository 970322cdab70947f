// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/Song.h"

#include <AL/al.h>
#include <cstdlib>
#include <cstring>

#include "audio/Sound.h"
#include "data/Settings.h"
#include "foundation/Hash.h"

namespace KW {

void Song::ApplyParameter(uint32_t name_hash, const char* value) {
    if (!value) value = "";
    if (name_hash == HashConst("loop")) loop = strcmp(value, "true") == 0;
    else if (name_hash == HashConst("rewind")) rewind = strcmp(value, "true") == 0;
}

// ---------------------------------------------------------------------------
// Song_OpenAL

Song_OpenAL::~Song_OpenAL() {
    DeleteSourceAndBuffers();
    free(pcm);
}

void Song_OpenAL::ApplyGain() {
    if (!source) return;
    alSourcef(source, AL_GAIN, ClampVolume(volume * Settings::Access().MusicVolume()));
}

void Song_OpenAL::DeleteSourceAndBuffers() {
    if (source) {
        ALuint name = source;
        alSourceStop(name);
        // Queued buffers cannot be deleted: the source lets go of them first.
        alSourcei(name, AL_BUFFER, 0);
        alDeleteSources(1, &name);
        source = 0;
    }
    if (buffers) {
        for (unsigned i = 0; i < buffer_count; ++i) {
            ALuint name = buffers[i];
            if (name) alDeleteBuffers(1, &name);
        }
        delete[] buffers;
        buffers = nullptr;
    }
}

bool Song_OpenAL::InitStreaming(bool stereo, int frequency_, unsigned count, unsigned size) {
    DeleteSourceAndBuffers();
    // The refill reads while kReadReserve bytes are free, so smaller buffers
    // would never be filled.
    if (size < 2 * kReadReserve) size = 2 * kReadReserve;
    if (count < 1) count = 1;
    if (pcm && size != buffer_size) {
        free(pcm);
        pcm = nullptr;
    }
    buffer_count = count;
    buffer_size = size;
    buffers = new unsigned[count]();
    format = stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    frequency = frequency_;

    ALuint name = 0;
    alGenSources(1, &name);
    if (!name) return false;
    source = name;
    alSourcef(source, AL_PITCH, 1.0f);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_REFERENCE_DISTANCE, 1.0f);
    ApplyGain();

    for (unsigned i = 0; i < count; ++i) {
        ALuint b = 0;
        alGenBuffers(1, &b);
        if (!b) return false;
        buffers[i] = b;
    }
    stream_section = 0;
    stream_ended = false;
    // A stream shorter than the queue leaves the rest of the buffers unqueued.
    for (unsigned i = 0; i < count && !stream_ended; ++i) {
        ALuint b = buffers[i];
        if (Stream(b)) alSourceQueueBuffers(source, 1, &b);
    }
    return true;
}

long Song_OpenAL::StreamRead(char*, int, int, int, int, int*) { return -1; }

unsigned Song_OpenAL::FillPCM() {
    if (!pcm) {
        pcm = static_cast<char*>(malloc(buffer_size));
        if (!pcm) return 0;
    }
    unsigned filled = 0;
    bool rewound = false;
    unsigned since_rewind = 0;
    for (;;) {
        long n = StreamRead(pcm + filled, int(buffer_size - filled), 0, 2, 1, &stream_section);
        if (n > 0) {
            filled += unsigned(n);
            since_rewind += unsigned(n);
        } else if (n == 0 && loop) {
            // Only a seek: re-creating the queue here would recurse into this
            // refill. Two ends without a sample between them mean the stream
            // holds nothing to loop.
            if (rewound && since_rewind == 0) break;
            if (!StreamSeekStart()) break;
            stream_section = 0;
            rewound = true;
            since_rewind = 0;
        } else {
            break;  // the end of a song that does not loop, or a decoder error
        }
        if (filled + kReadReserve >= buffer_size) break;
    }
    return filled;
}

bool Song_OpenAL::Stream(unsigned buffer) {
    unsigned filled = stream_ended ? 0 : FillPCM();
    if (filled == 0) {
        stream_ended = true;
        return false;
    }
    alBufferData(buffer, format, pcm, ALsizei(filled), frequency);
    return true;
}

void Song_OpenAL::RefillProcessed() {
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
        if (!b) break;
        if (Stream(b)) alSourceQueueBuffers(source, 1, &b);
    }
}

void Song_OpenAL::Delete() {
    Stop(false);
    DeleteSourceAndBuffers();
    free(pcm);
    pcm = nullptr;
}

void Song_OpenAL::Play() {
    if (!source || playing) return;
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // A stopped source would start again at the first buffer still queued,
    // which was played already: played buffers get fresh data first. A
    // paused one continues where it was.
    if (state == AL_STOPPED) RefillProcessed();
    ApplyGain();
    alSourcePlay(source);
    playing = true;
}

void Song_OpenAL::Stop(bool rewind_) {
    if (!source) {
        playing = false;
        return;
    }
    if (rewind_) {
        alSourceStop(source);
        playing = false;
        Rewind();
        return;
    }
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) alSourcePause(source);
    playing = false;
}

void Song_OpenAL::SetVolume(float v) {
    volume = v;
    ApplyGain();
}

void Song_OpenAL::Update() {
    if (!source || !playing) return;
    RefillProcessed();
    StreamBackground();
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return;
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    if (queued > 0) {
        // Starved (or stopped underneath us): the queue holds fresh data now.
        ApplyGain();
        alSourcePlay(source);
        return;
    }
    // The last buffer has played: the song is over and waits at its start.
    playing = false;
    Rewind();
}

// ---------------------------------------------------------------------------
// Song_Ogg

Song_Ogg::~Song_Ogg() { Delete(); }

bool Song_Ogg::CreateFromFile(const char* path) {
    Delete();
    // More than two channels would be played as stereo at the wrong speed.
    if (!stream.Open(path) || stream.Channels() > 2 || stream.Rate() > 0x7FFFFFFF ||
        !InitStreaming(stream.Channels() > 1, int(stream.Rate()), kDefaultBufferCount, kDefaultBufferSize)) {
        Delete();
        return false;
    }
    return true;
}

void Song_Ogg::Delete() {
    Song_OpenAL::Delete();
    stream.Close();
}

bool Song_Ogg::Rewind() {
    stream_section = 0;
    if (!stream.IsOpen()) return true;
    if (!stream.SeekStart()) return false;
    stream_ended = false;
    if (playing) return true;
    return InitStreaming(stream.Channels() > 1, int(stream.Rate()), kDefaultBufferCount, kDefaultBufferSize);
}

long Song_Ogg::StreamRead(char* buffer, int length, int, int, int, int* section) {
    return stream.Read(buffer, length, section);
}

bool Song_Ogg::StreamSeekStart() { return stream.SeekStart(); }

}  // namespace KW
