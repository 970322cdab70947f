// SPDX-License-Identifier: GPL-3.0-or-later
// Where the audio managers meet the resource registry: sounds are registry
// payloads, songs open the file of their entry themselves (each activation
// streams on its own).
#include "audio/AudioResources.h"

#include "audio/MusicManager.h"
#include "audio/Song.h"
#include "audio/Sound.h"
#include "audio/SoundManager.h"
#include "data/Paths.h"
#include "resources/Resources.h"

namespace KW {

void RegisterAudioResourceTypes(Resources& registry) {
    registry.RegisterType(ResourceType_Sound, MakeResourceEntry<Sound>);
    registry.RegisterType(ResourceType_Music, MakeResourceEntry<Song_Ogg>);
}

namespace {

// The music entry with this id, or null; an alias stands for its target,
// whose file and parameters the song needs.
Resource* MusicEntry(unsigned id) {
    Resource* entry = Resources::Access().Find(id);
    for (int hops = 0; hops < 8 && entry; ++hops) {
        Resource_Alias* alias = dynamic_cast<Resource_Alias*>(entry);
        if (!alias) break;
        entry = alias->Target();
    }
    return entry && entry->GetType() == ResourceType_Music ? entry : nullptr;
}

}  // namespace

unsigned SoundManager::ActivateSoundResource(unsigned id) {
    if (GetSoundByID(id)) return id;
    // Loads (or re-creates after a state change freed its buffer) through the
    // registry, which reports the load to its progress callback.
    Sound* sound = Resources::Access().Acquire<Sound>(id);
    if (!sound) return 0;
    unsigned activated = ActivateSound(sound);
    sound->Release();
    return activated;
}

unsigned MusicManager::ActivateMusicResource(unsigned id) {
    if (GetSongByID(id)) return id;
    Resource* entry = MusicEntry(id);
    if (entry && FileTypeFromFileName(entry->GetPath()) == FileType_MOD) return 0;
    Song_Ogg* song = new Song_Ogg(id);
    if (entry) song->ApplyParameters(entry->Parameters(), kResourceParameterCount);
    // A song that cannot be opened is listed all the same and stays silent.
    song->Create();
    return AddSong(song);
}

bool Song_Ogg::Create() {
    Resource* entry = MusicEntry(id);
    if (!entry || entry->GetPath().Empty()) {
        Delete();
        return false;
    }
    return CreateFromFile(entry->GetPath().c_str());
}

}  // namespace KW
