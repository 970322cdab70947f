// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MusicManager.h"

#include "audio/Sound.h"
#include "foundation/Hash.h"

namespace KW {

// Deletes every song's source, buffers and stream before the array drops its references.
MusicManager::~MusicManager() { ClearSongs(); }

// A null name activates nothing and gives 0; any other name is hashed and goes through the id
// overload, so a name and its hash share one entry.
unsigned MusicManager::ActivateMusicResource(const char* name) {
    return name ? ActivateMusicResource(GenerateHashFromString(name)) : 0;
}

// On success the array holds the song and its id comes back; when the array refuses it, the new
// song's reference is released and 0 comes back.
unsigned MusicManager::AddSong(Song* song) {
    unsigned id = song->GetID();
    if (!songs.Add(song)) {
        song->Release();
        return 0;
    }
    return id;
}

unsigned MusicManager::ActivateMusicFile(unsigned id, const char* path, bool loop, bool rewind) {
    if (GetSongByID(id)) return id;
    Song_Ogg* song = new Song_Ogg(id);
    song->SetLoop(loop);
    song->SetRewindOnStartStop(rewind);
    song->CreateFromFile(path);
    return AddSong(song);
}

Song* MusicManager::GetSongByID(unsigned id) const {
    for (Song* song : songs)
        if (song->GetID() == id) return song;
    return nullptr;
}

void MusicManager::Play(unsigned id) {
    Song* song = GetSongByID(id);
    if (!song) return;
    // With the rewind flag set, each Play starts from the first sample: Stop(true) rewinds the
    // stream and refills the queue before playing.
    if (song->RewindsOnStartStop()) song->Stop(true);
    song->SetVolume(master_volume * song->GetBaseVolume());
    song->Play();
    ApplyVolumes();
}

void MusicManager::Stop(unsigned id, bool rewind) {
    for (Song* song : songs)
        if (id == 0 || song->GetID() == id) song->Stop(rewind || song->RewindsOnStartStop());
}

void MusicManager::ApplyVolumes() {
    for (Song* song : songs) song->SetVolume(master_volume * song->GetBaseVolume());
}

void MusicManager::SetMasterVolume(float v) {
    master_volume = ClampVolume(v);
    ApplyVolumes();
}

void MusicManager::UpdateVolume() { ApplyVolumes(); }

void MusicManager::Update() {
    for (Song* song : songs) song->Update();
}

// Stop(false) pauses the source in place, so WakeUp plays on where it was; a song stopped by Pause
// is not playing here, records false and is left for Resume.
void MusicManager::Sleep() {
    for (Song* song : songs) {
        song->was_playing = song->IsPlaying();
        song->Stop(false);
    }
}

void MusicManager::WakeUp() {
    for (Song* song : songs)
        if (song->was_playing) song->Play();
    ApplyVolumes();
}

void MusicManager::Pause() {
    for (Song* song : songs) {
        if (!song->IsPlaying()) continue;
        song->paused = true;
        song->Stop(false);
    }
}

void MusicManager::Resume() {
    for (Song* song : songs) {
        if (!song->paused) continue;
        song->paused = false;
        song->Play();
    }
    ApplyVolumes();
}

// Out-of-range indices are ignored; the song is deleted before removal, so its source and stream
// are freed now and not when the last reference goes.
void MusicManager::RemoveSongByIndex(unsigned index) {
    if (index >= songs.Count()) return;
    songs[index]->Delete();
    songs.Remove(index);
}

void MusicManager::ClearSongs() {
    for (Song* song : songs) song->Delete();
    songs.Clear();
}

}  // namespace KW
