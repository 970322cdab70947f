// KW::Resources: the registry of named assets described by res.xml.
//
// Assets (textures, fonts, sounds, songs, particle effects, voxel models) are
// found by the hash of their name, loaded on first use, reference counted,
// purged when unused, and put to sleep and woken with the GL and audio
// contexts. The registry reads res.xml with the data-file layer; until that
// is in place it holds no entries and Initialize() reports failure.
#pragma once

#include "foundation/Closure.h"

namespace KW {

class Resource;

class Resources {
public:
    static Resources& Access();
    ~Resources();

    // Reads res.xml on the first call; later calls return the first result.
    bool Initialize();
    void PurgeUnused();
    void Sleep();
    bool WakeUp();

    // Called with each entry whose payload a user caused to be loaded (the
    // game manager keeps streamed music playing during long loads).
    void SetProgressCallback(const ClosureDispatcher_1<Resource*>* callback);
    void ClearProgressCallback();
    bool HasProgressCallback() const { return progress != nullptr; }

private:
    bool initialized = false;
    bool initialize_result = false;
    ClosureDispatcher_1<Resource*>* progress = nullptr;
};

}  // namespace KW
