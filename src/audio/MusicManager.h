// KW::MusicManager: streamed music.
//
// Streaming arrives with the audio work; until then Init() reports that no
// device was opened and no song plays.
#pragma once

namespace KW {

class MusicManager {
public:
    bool Init() { return false; }
    void UnInit() {}
    // Refills the stream; also called during long resource loads.
    void Update() {}
    void Sleep() {}
    void WakeUp() {}
    // Stops and forgets the songs of the state being left.
    void ClearSongs() {}
    void SetMasterVolume(float volume) { master_volume = volume; }
    float GetMasterVolume() const { return master_volume; }
    // Re-reads the "music" volume setting.
    void UpdateVolume() {}

private:
    float master_volume = 0;
};

}  // namespace KW
