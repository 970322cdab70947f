// SPDX-License-Identifier: GPL-3.0-or-later
// KW::SoundManager: sound effects on eight playback lines.
//
// The manager owns the OpenAL device and context (the music uses the same
// context), eight lines chosen round-robin with a preference for silent ones,
// and the effects the current screen activated. Without a device Init()
// returns false and every later call finds no lines: the game runs silently.
#pragma once

#include <AL/alc.h>

#include "audio/Sound.h"
#include "foundation/Array.h"
#include "foundation/Vector.h"

namespace KW {

class SoundManager {
public:
    static constexpr unsigned kLineCount = 8;
    // The level of the whole mix (music and effects; the listener's gain).
    // Eight loud effects over the music add up past full scale: the mix
    // leaves this much headroom, and the output's limiter takes the rare
    // peaks beyond it down smoothly instead of clipping them.
    static constexpr float kMixLevel = 0.5f;

    SoundManager() = default;
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // Opens the device through the installed AudioOutput and creates the
    // eight lines; false without a device or context.
    bool Init();
    void UnInit();

    // Loads the sound resource (by name hash) through the resource registry
    // and keeps a reference for the current screen. Returns the id, or 0
    // when there is no such resource or it cannot be loaded.
    unsigned ActivateSoundResource(unsigned id);
    unsigned ActivateSoundResource(const char* name);
    // Activates a sound made by the caller (tools, tests); takes a reference
    // of its own. Returns its id, or 0 for null.
    unsigned ActivateSound(Sound* sound);
    Sound* GetSoundByID(unsigned id) const;
    unsigned SoundCount() const { return sounds.Count(); }

    void Play(unsigned id, const Vector3D<float>* position = nullptr);
    void Stop(unsigned id);
    void StopSounds();

    void SetVolume(unsigned id, float volume);
    void SetMasterVolume(float volume);
    float GetMasterVolume() const { return volume; }
    // Re-reads the "sound" volume setting.
    void UpdateVolume();

    // Stops every line and frees the activated effects (at every state
    // change): their buffers are deleted, their references released.
    void ClearSounds();

    // Sleeping stops the lines and holds back context processing; the context
    // stays current so that the resource registry can still delete buffers.
    void Sleep();
    void WakeUp();
    void Update() {}

    bool HasDevice() const { return device != nullptr; }
    ALCdevice* GetDevice() const { return device; }
    ALCcontext* GetContext() const { return context; }
    // Null before Init or without a device.
    const SoundLine* GetLine(unsigned index) const { return lines && index < kLineCount ? &lines[index] : nullptr; }
    unsigned GetNextLine() const { return next_line; }

private:
    void ApplyGains();
    void DetachAllLines();

    SoundLine* lines = nullptr;
    unsigned next_line = 0;
    RefArray<Sound> sounds;
    float volume = 1.0f;
    ALCcontext* context = nullptr;
    ALCdevice* device = nullptr;
};

}  // namespace KW
