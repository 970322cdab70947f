// SPDX-License-Identifier: GPL-3.0-or-later
// KW::MusicManager: the songs a screen activated, started and stopped by
// resource id, with the master music volume.
//
// Songs stream from their files on the OpenAL context of the sound manager;
// each activation opens its own stream. The manager's Update keeps the
// queues filled and must run at least every third of a second (the game
// manager also calls it while resources load).
#pragma once

#include "audio/Song.h"
#include "foundation/Array.h"

namespace KW {

class MusicManager {
public:
    MusicManager() = default;
    ~MusicManager();
    MusicManager(const MusicManager&) = delete;
    MusicManager& operator=(const MusicManager&) = delete;

    bool Init() { return true; }
    // The OpenAL context belongs to the sound manager.
    void UnInit() {}

    // Opens the music resource with this name hash (once per id) and returns
    // the id; 0 for a "mod" file, which is not played. A song whose file
    // cannot be opened is still listed and stays silent.
    unsigned ActivateMusicResource(unsigned id);
    unsigned ActivateMusicResource(const char* name);
    // The same for a file outside the resource list (tools); 0 when the id is
    // taken by nothing and the song cannot even be made.
    unsigned ActivateMusicFile(unsigned id, const char* path, bool loop = true, bool rewind = false);

    Song* GetSongByID(unsigned id) const;
    Song* GetSongByIndex(unsigned index) const { return index < songs.Count() ? songs[index] : nullptr; }
    unsigned SongCount() const { return songs.Count(); }

    void Play(unsigned id);
    // id 0 stops every song; rewind applies on top of each song's own flag.
    void Stop(unsigned id, bool rewind);

    void SetMasterVolume(float volume);
    float GetMasterVolume() const { return master_volume; }
    // Re-applies the volumes (the "music" setting or a base volume changed).
    void UpdateVolume();

    void Update();
    void Sleep();
    void WakeUp();
    // Stops the songs that play, keeping their place, until Resume plays
    // them on (the pause menu of a game). Sleep and WakeUp in between leave
    // them paused.
    void Pause();
    void Resume();

    void RemoveSongByIndex(unsigned index);
    // Stops and forgets the songs of the state being left.
    void ClearSongs();

private:
    void ApplyVolumes();
    unsigned AddSong(Song* song);

    RefArray<Song> songs;
    float master_volume = 0.0f;
};

}  // namespace KW
