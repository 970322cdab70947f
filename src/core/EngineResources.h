// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's payload types in one call: textures, fonts, particle effects,
// sounds, music and voxel models. The registry sits below its payloads, so
// the one place that knows them all is here, above render, audio and voxel.
// Programs, tools and tests call it once before the registry reads res.xml.
#pragma once

namespace KW {

class Resources;

void RegisterEngineResourceTypes(Resources& registry);

}  // namespace KW
