// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/SoundManager.h"

#include <AL/al.h>

#include "audio/AudioOutput.h"
#include "data/Settings.h"
#include "foundation/Hash.h"

namespace KW {

SoundManager::~SoundManager() { UnInit(); }

bool SoundManager::Init() {
    // Lines exist only after a successful Init, so a second call changes nothing.
    if (lines) return true;
    // Failure leaves both pointers null, so HasDevice reports false and UnInit closes nothing.
    if (!GetAudioOutput().Open(device, context)) {
        device = nullptr;
        context = nullptr;
        return false;
    }
    // The context must be current before the lines are built, because each SoundLine creates its
    // source in its constructor.
    if (!alcMakeContextCurrent(context)) {
        GetAudioOutput().Close(device, context);
        device = nullptr;
        context = nullptr;
        return false;
    }
    lines = new SoundLine[kLineCount];
    next_line = 0;
    // The listener gain scales music and effects alike, since both share this context.
    alListenerf(AL_GAIN, kMixLevel);
    ApplyGains();
    return true;
}

void SoundManager::UnInit() {
    // Buffers are released while the context is still open, then the sources go with the lines,
    // and only then is the device closed.
    ClearSounds();
    delete[] lines;
    lines = nullptr;
    if (device || context) GetAudioOutput().Close(device, context);
    device = nullptr;
    context = nullptr;
}

unsigned SoundManager::ActivateSoundResource(const char* name) {
    return name ? ActivateSoundResource(GenerateHashFromString(name)) : 0;
}

unsigned SoundManager::ActivateSound(Sound* sound) {
    if (!sound) return 0;
    // Matching is by id, so a sound whose id is already active is not added or referenced a second
    // time.
    if (GetSoundByID(sound->GetID())) return sound->GetID();
    sound->AddRef();
    // If the list cannot take it, the reference just taken is given back.
    if (!sounds.Add(sound)) {
        sound->Release();
        return 0;
    }
    return sound->GetID();
}

Sound* SoundManager::GetSoundByID(unsigned id) const {
    for (Sound* sound : sounds)
        if (sound->GetID() == id) return sound;
    return nullptr;
}

void SoundManager::Play(unsigned id, const Vector3D<float>* position) {
    Sound* sound = GetSoundByID(id);
    if (!sound || !lines) return;
    if (sound->KeepsPlaying()) {
        // A full turn of the index: it ends where it started.
        bool busy = false;
        for (unsigned i = 0; i < kLineCount; ++i) {
            const SoundLine& line = lines[next_line];
            next_line = (next_line + 1) % kLineCount;
            // A keep-playing sound is not started again while any line with its id still plays.
            if (line.GetID() == id && line.IsPlaying()) busy = true;
        }
        if (busy) return;
    }
    for (unsigned i = 0; i < kLineCount; ++i) {
        SoundLine& line = lines[next_line];
        next_line = (next_line + 1) % kLineCount;
        // The eighth candidate is taken even when it is still playing.
        if (i == kLineCount - 1 || !line.IsPlaying()) {
            line.Play(sound, position);
            return;
        }
    }
}

void SoundManager::Stop(unsigned id) {
    if (!lines) return;
    for (unsigned i = 0; i < kLineCount; ++i)
        if (lines[i].GetID() == id) lines[i].Stop();
}

void SoundManager::StopSounds() { DetachAllLines(); }

void SoundManager::DetachAllLines() {
    if (!lines) return;
    for (unsigned i = 0; i < kLineCount; ++i) lines[i].Stop();
}

void SoundManager::SetVolume(unsigned id, float v) {
    Sound* sound = GetSoundByID(id);
    if (!sound) return;
    sound->SetVolume(v);
    ApplyGains();
}

void SoundManager::SetMasterVolume(float v) {
    // Only the master volume is clamped here; per-sound volumes are clamped later by SoundGain.
    volume = ClampVolume(v);
    ApplyGains();
}

void SoundManager::UpdateVolume() { ApplyGains(); }

void SoundManager::ApplyGains() {
    // master_volume is static and shared by every line; it is set even without lines.
    SoundLine::master_volume = volume * Settings::Access().SoundVolume();
    if (!lines) return;
    for (unsigned i = 0; i < kLineCount; ++i) lines[i].UpdateVolume();
}

void SoundManager::ClearSounds() {
    // Buffers attached to a source cannot be deleted: every line lets go of
    // its buffer first.
    DetachAllLines();
    // Stopping the lines first has detached every buffer, so each can be deleted before the list
    // is emptied.
    for (Sound* sound : sounds) sound->Delete();
    sounds.Clear();
}

void SoundManager::Sleep() {
    DetachAllLines();
    if (context) alcSuspendContext(context);
}

void SoundManager::WakeUp() {
    if (!context) return;
    // The context is made current again before processing resumes, and the gains are sent anew.
    alcMakeContextCurrent(context);
    alcProcessContext(context);
    ApplyGains();
}

}  // namespace KW
