// KW::SoundManager: sound effects on eight playback lines.
//
// The OpenAL device, the lines and the effects themselves arrive with the
// audio work; until then Init() reports that no device was opened and the
// game runs silently.
#pragma once

namespace KW {

class SoundManager {
public:
    // Opens the audio device and the eight lines; false without a device.
    bool Init() { return false; }
    void UnInit() {}
    void Update() {}
    void Sleep() {}
    void WakeUp() {}
    // Frees the effects a screen activated (at every state change).
    void ClearSounds() {}
    void SetMasterVolume(float volume) { master_volume = volume; }
    float GetMasterVolume() const { return master_volume; }
    // Re-reads the "sound" volume setting.
    void UpdateVolume() {}
    // Loads a sound resource for playing; 0 when it cannot be loaded.
    unsigned ActivateSoundResource(const char*) { return 0; }

private:
    float master_volume = 0;
};

}  // namespace KW
