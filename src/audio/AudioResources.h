// SPDX-License-Identifier: GPL-3.0-or-later
// The audio payloads in the resource registry: sounds (decoded into buffers)
// and music (streamed by songs from their entry's file). The registry knows
// no payload class; this hands it the factories for the audio types.
#pragma once

namespace KW {

class Resources;

void RegisterAudioResourceTypes(Resources& registry);

}  // namespace KW
