// SPDX-License-Identifier: GPL-3.0-or-later
// Voxel models in the resource registry. The registry knows no payload
// class; this hands it the factory for voxel models.
#pragma once

namespace KW {

class Resources;

void RegisterVoxelResourceTypes(Resources& registry);

}  // namespace KW
