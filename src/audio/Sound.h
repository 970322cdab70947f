// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Sound: one sound effect held whole in an OpenAL buffer, and
// KW::SoundLine: one of the sound manager's eight playback lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/RefCounting.h"
#include "foundation/Vector.h"

namespace KW {

class FileData;

class Sound : public RefCounting {
public:
    explicit Sound(unsigned id);
    ~Sound() override;

    // Resource parameters (`volume`, `loop`, `keepplaying`): any array of
    // records with a name hash and a value text, empty slots named 0.
    template <typename Parameter>
    void ApplyParameters(const Parameter* parameters, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            if (parameters[i].name) ApplyParameter(parameters[i].name, parameters[i].value.c_str());
    }
    void ApplyParameter(uint32_t name_hash, const char* value);

    // Decodes the file (Ogg Vorbis by its type, anything else as WAV) into a
    // new buffer. Without a current OpenAL context the file is still checked
    // and the sound counts as loaded; it just has no buffer and stays silent.
    bool CreateFromData(const FileData& file);
    bool CreateFromMemory(const unsigned char* data, size_t size, bool ogg);

    // Deletes the buffer; the sound must be created again to play. The buffer
    // must not be attached to a source any more.
    void Delete();
    bool IsCreated() const { return buffer != 0; }

    bool Create() { return IsCreated(); }
    void ApplyVolume(float) {}
    void Update() {}

    void SetVolume(float v) { volume = v; }
    float GetVolume() const { return volume; }
    unsigned GetID() const { return id; }
    bool Loops() const { return loop; }
    bool KeepsPlaying() const { return keep_playing; }
    void SetLoop(bool on) { loop = on; }
    void SetKeepPlaying(bool on) { keep_playing = on; }
    unsigned GetBuffer() const { return buffer; }

private:
    float volume = 1.0f;
    unsigned id;
    bool loop = false;
    bool keep_playing = false;
    unsigned buffer = 0;
};

class SoundLine {
public:
    // Creates the line's source; needs a current context.
    SoundLine();
    ~SoundLine();
    SoundLine(const SoundLine&) = delete;
    SoundLine& operator=(const SoundLine&) = delete;

    void Play(Sound* sound, const Vector3D<float>* position);
    // Stops the source, detaches its buffer (so it can be deleted) and marks
    // the line stopped.
    void Stop();
    bool IsPlaying() const;
    void UpdateVolume();

    unsigned GetID() const { return id; }
    Sound* GetSound() const { return sound; }
    unsigned GetSource() const { return source; }

    // The effective effects volume: the manager's volume times the "sound"
    // setting.
    static float master_volume;

private:
    unsigned id = 0;
    Sound* sound = nullptr;  // not a counted reference
    unsigned source = 0;
};

// Volumes and gains are kept within 0..1 (NaN counts as 0).
inline float ClampVolume(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Gains sent to OpenAL: clamp(master_volume * volume) to 0..1.
inline float SoundGain(float volume) { return ClampVolume(SoundLine::master_volume * volume); }

// Volume conversions for other audio back ends; nothing in the game uses them.
float VolumeLinearToDB(float v);
float VolumeToAttenuationf(float v);
float VolumeToInverseDecibelGainf(float v);

}  // namespace KW
