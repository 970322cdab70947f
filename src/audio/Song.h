// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Song: a piece of music; KW::Song_OpenAL: streaming through a queue of
// OpenAL buffers on one source; KW::Song_Ogg: the Vorbis file feeding it.
//
// A song is activated (stream open, source made, its buffers filled and
// queued, silent), played (the queue is refilled in Update), stopped (paused
// where it was, or rewound to the start) and deleted (OpenAL objects and file
// closed). A looping song seeks back to the start inside the refill, so the
// loop has no gap; a song that is not looping lets its queue play out and is
// then ready to start again from the beginning.
#pragma once

#include <cstdint>

#include "audio/OggVorbisStream.h"
#include "foundation/RefCounting.h"
#include "foundation/TString.h"

namespace KW {

class FileData;

class Song : public RefCounting {
public:
    explicit Song(unsigned id_) : id(id_) {}
    ~Song() override = default;

    virtual bool Rewind() { return true; }
    virtual bool Stream(unsigned) { return false; }
    virtual void Delete() {}
    virtual bool IsCreated() const = 0;
    // Resource parameters (`loop`, `rewind`): any array of records with a
    // name hash and a value text, empty slots named 0.
    template <typename Parameter>
    void ApplyParameters(const Parameter* parameters, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            if (parameters[i].name) ApplyParameter(parameters[i].name, parameters[i].value.c_str());
    }
    virtual void ApplyParameter(uint32_t name_hash, const char* value);
    // Songs are streamed from their files, never loaded whole.
    virtual bool CreateFromData(const FileData&) { return false; }
    virtual bool Create() = 0;
    virtual void Play() {}
    virtual void Stop(bool) {}
    virtual void SetVolume(float v) { volume = v; }
    virtual void Update() {}

    unsigned GetID() const { return id; }
    float GetBaseVolume() const { return base_volume; }
    void SetBaseVolume(float v) { base_volume = v; }
    float GetVolume() const { return volume; }
    bool Loops() const { return loop; }
    void SetLoop(bool on) { loop = on; }
    bool RewindsOnStartStop() const { return rewind; }
    void SetRewindOnStartStop(bool on) { rewind = on; }
    bool IsPlaying() const { return playing; }

    bool was_playing = false;  // kept by the manager while asleep
    bool paused = false;       // stopped by the manager's Pause, to play on

protected:
    unsigned id;
    float base_volume = 1.0f;
    bool loop = true;
    bool rewind = false;
    float volume = 1.0f;
    bool playing = false;
};

class Song_OpenAL : public Song {
public:
    explicit Song_OpenAL(unsigned id_) : Song(id_) {}
    ~Song_OpenAL() override;

    // Makes the source and buffer_count buffers of buffer_size bytes, fills
    // them from the current stream position and queues the filled ones.
    bool InitStreaming(bool stereo, int frequency, unsigned buffer_count, unsigned buffer_size);

    bool Stream(unsigned buffer) override;
    void Delete() override;
    void Play() override;
    void Stop(bool rewind) override;
    void SetVolume(float v) override;
    void Update() override;

    // Like ov_read: bytes read, 0 at the end, negative on an error. The base
    // has no stream.
    virtual long StreamRead(char* buffer, int length, int big_endian, int word_size, int is_signed, int* section);
    // Back to the first sample without touching the OpenAL side.
    virtual bool StreamSeekStart() { return false; }
    virtual void StreamBackground() {}

    // Decodes the next piece into the PCM buffer; the byte count (0 when the
    // stream ended or failed).
    unsigned FillPCM();

    unsigned GetSource() const { return source; }
    unsigned GetBufferCount() const { return buffer_count; }
    unsigned GetBufferSize() const { return buffer_size; }
    int GetFormat() const { return format; }
    int GetFrequency() const { return frequency; }
    // The stream ran out and the queue is playing what is left.
    bool IsDraining() const { return stream_ended; }

    static constexpr unsigned kDefaultBufferSize = 0x10000;
    static constexpr unsigned kDefaultBufferCount = 2;
    // Reading stops once less than this is free in the buffer.
    static constexpr unsigned kReadReserve = 8192;

protected:
    void DeleteSourceAndBuffers();
    // Unqueues played buffers and queues them again refilled; the stream's
    // end leaves them unqueued.
    void RefillProcessed();
    void ApplyGain();

    int format = 0;
    int frequency = 0;
    int stream_section = 0;
    char* pcm = nullptr;
    unsigned source = 0;
    unsigned* buffers = nullptr;
    unsigned buffer_count = 0;
    unsigned buffer_size = kDefaultBufferSize;
    bool stream_ended = false;
};

class Song_Ogg : public Song_OpenAL {
public:
    explicit Song_Ogg(unsigned id_) : Song_OpenAL(id_) {}
    ~Song_Ogg() override;

    // Opens the file of the song's resource entry.
    bool Create() override;
    // Opens the given file (tools, songs outside the resource list).
    bool CreateFromFile(const char* path);
    bool IsCreated() const override { return stream.IsOpen(); }
    void Delete() override;
    bool Rewind() override;

    long StreamRead(char* buffer, int length, int big_endian, int word_size, int is_signed, int* section) override;
    bool StreamSeekStart() override;

private:
    OggVorbisStream stream;
};

}  // namespace KW
