// The payload class of each resource type. Types without a payload class
// here (models, movies) create no entry and their items are skipped.
#include "audio/Song.h"
#include "audio/Sound.h"
#include "render/Font.h"
#include "render/Particle.h"
#include "render/Texture.h"
#include "resources/Resource.h"
#include "voxel/VoxelModel.h"

namespace KW {

Resource* kw2_CreateResourceEntry(ResourceType type, unsigned id, const char* file_name,
                                  int path_kind) {
    switch (type) {
        case ResourceType_Texture:
            return new TResource<Texture2D>(id, file_name, path_kind, type);
        case ResourceType_Music:
            return new TResource<Song_Ogg>(id, file_name, path_kind, type);
        case ResourceType_Sound:
            return new TResource<Sound>(id, file_name, path_kind, type);
        case ResourceType_Font:
            return new TResource<Font>(id, file_name, path_kind, type);
        case ResourceType_ParticleEffect:
            return new TResource<ParticleEffect_Combi>(id, file_name, path_kind, type);
        case ResourceType_VoxelModel:
            return new TResource<VoxelModel>(id, file_name, path_kind, type);
        default:
            return nullptr;
    }
}

}  // namespace KW
