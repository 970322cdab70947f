#include "render/RenderResources.h"

#include "render/Font.h"
#include "render/Particle.h"
#include "render/Texture.h"
#include "resources/Resources.h"

namespace KW {

void RegisterRenderResourceTypes(Resources& registry) {
    registry.RegisterType(ResourceType_Texture, kw2_make_resource_entry<Texture2D>);
    registry.RegisterType(ResourceType_Font, kw2_make_resource_entry<Font>);
    registry.RegisterType(ResourceType_ParticleEffect, kw2_make_resource_entry<ParticleEffect_Combi>);
}

}  // namespace KW
