// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/RenderResources.h"

#include "render/Font.h"
#include "render/Particle.h"
#include "render/Texture.h"
#include "resources/Resources.h"

namespace KW {

// Registers the factories for the texture, font and particle-effect resource types with the
// registry, so that it can build Texture2D, Font and ParticleEffect_Combi objects when resources
// of those types are requested.
void RegisterRenderResourceTypes(Resources& registry) {
    registry.RegisterType(ResourceType_Texture, MakeResourceEntry<Texture2D>);
    registry.RegisterType(ResourceType_Font, MakeResourceEntry<Font>);
    registry.RegisterType(ResourceType_ParticleEffect, MakeResourceEntry<ParticleEffect_Combi>);
}

}  // namespace KW
