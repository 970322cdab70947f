// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/EngineResources.h"

#include "audio/AudioResources.h"
#include "render/RenderResources.h"
#include "voxel/VoxelResources.h"

namespace KW {

// Passes the registry to the render, audio and voxel registrations, in that order.
void RegisterEngineResourceTypes(Resources& registry) {
    RegisterRenderResourceTypes(registry);
    RegisterAudioResourceTypes(registry);
    RegisterVoxelResourceTypes(registry);
}

}  // namespace KW
