// SPDX-License-Identifier: GPL-3.0-or-later
#include "voxel/VoxelResources.h"

#include "resources/Resources.h"
#include "voxel/VoxelModel.h"

namespace KW {

// Binds the voxel model resource type to the factory that makes VoxelModel entries.
void RegisterVoxelResourceTypes(Resources& registry) {
    registry.RegisterType(ResourceType_VoxelModel, MakeResourceEntry<VoxelModel>);
}

}  // namespace KW
