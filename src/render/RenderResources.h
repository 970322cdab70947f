// SPDX-License-Identifier: GPL-3.0-or-later
// The render layer's payloads in the resource registry: textures, fonts and
// particle effects. The registry knows no payload class; this hands it the
// factories for the render layer's types.
#pragma once

namespace KW {

class Resources;

void RegisterRenderResourceTypes(Resources& registry);

}  // namespace KW
