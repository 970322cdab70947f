// Where the audio managers meet the resource registry: sounds are loaded as
// registry payloads, songs open the file of their entry themselves.
#include "audio/MusicManager.h"
#include "audio/SoundManager.h"
#include "data/Paths.h"

namespace KW {

namespace {

// The file of the resource entry with this id; empty when there is none.
TString ResourcePath(unsigned) { return TString(); }

}  // namespace

unsigned SoundManager::ActivateSoundResource(unsigned id) {
    if (GetSoundByID(id)) return id;
    // Sounds come from the registry only, and it lists none yet.
    return 0;
}

unsigned MusicManager::ActivateMusicResource(unsigned id) {
    if (GetSongByID(id)) return id;
    TString path = ResourcePath(id);
    if (FileTypeFromFileName(path) == FileType_MOD) return 0;
    Song_Ogg* song = new Song_Ogg(id);
    song->Create();
    return AddSong(song);
}

bool Song_Ogg::Create() {
    TString path = ResourcePath(id);
    if (path.Empty()) {
        Delete();
        return false;
    }
    return CreateFromFile(path.c_str());
}

}  // namespace KW
