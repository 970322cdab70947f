// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/Sound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/SoundDecode.h"
#include "data/Files.h"
#include "foundation/Hash.h"

namespace KW {

// Shared by every line; starts at full volume.
float SoundLine::master_volume = 1.0f;

// ---------------------------------------------------------------------------
// Sound

Sound::Sound(unsigned id_) : id(id_) {}

Sound::~Sound() { Delete(); }

// Unknown names are ignored; "volume" becomes 0 for text atof cannot read, and only the exact text
// "true" turns loop or keepplaying on.
void Sound::ApplyParameter(uint32_t name_hash, const char* value) {
    if (!value) value = "";
    switch (name_hash) {
        case HashConst("volume"): volume = float(atof(value)); break;
        case HashConst("loop"): loop = strcmp(value, "true") == 0; break;
        case HashConst("keepplaying"): keep_playing = strcmp(value, "true") == 0; break;
        default: break;
    }
}

// Files typed OGG go to the Vorbis decoder, every other type to the WAV decoder.
bool Sound::CreateFromData(const FileData& file) {
    if (!file.data) return false;
    return CreateFromMemory(file.data, file.size, file.file_type == FileType_OGG);
}

bool Sound::CreateFromMemory(const unsigned char* data, size_t size, bool ogg) {
    SoundPCM pcm;
    // Decoding comes before Delete, so a file that fails to decode leaves the current buffer in
    // place.
    bool decoded = ogg ? DecodeOggEffect(data, size, pcm) : DecodeWav(data, size, pcm);
    if (!decoded) return false;
    Delete();
    // Without a device the game runs silently: the effect still counts as
    // loaded so that the screens needing it work.
    if (!alcGetCurrentContext()) return true;
    // Clears any earlier error so the checks below report only this buffer's creation.
    alGetError();
    ALuint name = 0;
    alGenBuffers(1, &name);
    if (name == 0 || alGetError() != AL_NO_ERROR) return false;
    alBufferData(name, pcm.Format(), pcm.data, ALsizei(pcm.size), pcm.frequency);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &name);
        return false;
    }
    buffer = name;
    return true;
}

void Sound::Delete() {
    // Without a current context the name is only forgotten, since no OpenAL call can be made.
    if (buffer && alcGetCurrentContext()) {
        ALuint name = buffer;
        alDeleteBuffers(1, &name);
    }
    buffer = 0;
}

// ---------------------------------------------------------------------------
// SoundLine

SoundLine::SoundLine() {
    ALuint name = 0;
    alGenSources(1, &name);
    source = name;
    if (!source) return;
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, 1.0f);
    alSourcef(source, AL_REFERENCE_DISTANCE, 1.0f);
}

SoundLine::~SoundLine() {
    if (!source) return;
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    ALuint name = source;
    alDeleteSources(1, &name);
}

void SoundLine::Play(Sound* s, const Vector3D<float>* position) {
    sound = s;
    if (!source) return;
    // A source's buffer can be changed only while it is not playing, so it is stopped first; the
    // sound is remembered even without a source, and s must not be null.
    alSourceStop(source);
    if (position) alSource3f(source, AL_POSITION, position->x, position->y, position->z);
    else alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcei(source, AL_BUFFER, ALint(s->GetBuffer()));
    alSourcei(source, AL_LOOPING, s->Loops() ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_GAIN, SoundGain(s->GetVolume()));
    alSourcePlay(source);
    id = s->GetID();
}

void SoundLine::Stop() {
    if (source) {
        alSourceStop(source);
        // Detaching the buffer lets the sound delete it later.
        alSourcei(source, AL_BUFFER, 0);
    }
    id = 0;
    sound = nullptr;
}

bool SoundLine::IsPlaying() const {
    if (!source) return false;
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void SoundLine::UpdateVolume() {
    if (!sound || !source) return;
    alSourcef(source, AL_GAIN, SoundGain(sound->GetVolume()));
}

// ---------------------------------------------------------------------------
// Volume conversions

float VolumeLinearToDB(float v) { return ClampVolume(v); }

// Decibels of a linear volume, capped at 0 for 1 and above: 0.5 gives about -6.02, 0.01 gives -40,
// anything below 0.01 gives -96.
float VolumeToAttenuationf(float v) {
    if (v <= 0.0f || v < 0.01f) return -96.0f;
    return 20.0f * log10f(v < 1.0f ? v : 1.0f);
}

// Hundredths of a decibel up to 0: 0.5 gives 100 × 0.5 = 50, log10 about 1.699, times 5000
// truncated to 8494, so -1506; 0.01 gives exactly -10000.
float VolumeToInverseDecibelGainf(float v) {
    if (v <= 0.0f) return -10000.0f;
    if (v >= 1.0f) return 0.0f;
    return truncf(5000.0f * log10f(100.0f * v)) - 10000.0f;
}

}  // namespace KW
