// SPDX-License-Identifier: GPL-3.0-or-later
// Layout items: asset resolution, vertices and nine-patch frames. Drawing is
// in LayoutRender.cpp.
#include "layout/LayoutItem.h"

#include "layout/LayoutGeometry.h"
#include "render/Font.h"
#include "render/Particle.h"
#include "render/Texture.h"
#include "resources/Resources.h"

namespace KW {

// A null name is hashed as the empty string, so unnamed objects all share that one hash.
Layout_Object::Layout_Object(const char* name, Layout* owner)
    : name_hash(GenerateHashFromString(name ? name : "")), layout(owner) {}

Layout_Item::Layout_Item(const char* name, Layout* owner) : Layout_Object(name, owner) {}

// Members of group_items are not owned, so deleting the array frees only the array itself.
Layout_Item::~Layout_Item() {
    ReleaseAsset();
    delete group_items;
}

// The particle effect is released through particles_ref, its counted base, not through particles;
// every pointer is nulled, so a second call releases nothing.
void Layout_Item::ReleaseAsset() {
    if (texture) texture->Release();
    if (font) font->Release();
    if (particles_ref) particles_ref->Release();
    particles_ref = nullptr;
    texture = nullptr;
    font = nullptr;
    particles = nullptr;
}

// Only one asset per item, in the priority picture, font, particles. A
// missing asset leaves the item without one (it draws nothing).
void Layout_Item::ResolveAsset() {
    Resources& registry = Resources::Access();
    if (picture != 0) {
        // The new reference is taken before the old one is released, so resolving the same picture
        // again never drops its count to zero in between.
        Texture2D* fresh = registry.Acquire<Texture2D>(picture);
        ReleaseAsset();
        texture = fresh;
    } else if (font_name != 0) {
        Font* fresh = registry.Acquire<Font>(font_name);
        ReleaseAsset();
        font = fresh;
    } else if (particles_name != 0) {
        // Held through its counted base: the effect is also an XML reader.
        Resource* entry = registry.Find(particles_name);
        // A missing entry or a failed load gives a null payload; dynamic_cast then yields null and
        // the item ends up with no asset.
        RefCounting* payload = entry && registry.Load(entry) ? entry->GetPayload() : nullptr;
        ParticleEffect_Combi* fresh = dynamic_cast<ParticleEffect_Combi*>(payload);
        if (fresh) payload->AddRef();
        ReleaseAsset();
        particles = fresh;
        particles_ref = fresh ? payload : nullptr;
    }
}

void Layout_Item::Compile() {
    ResolveAsset();
    // A 256x128 texture with no declared size gives size (256, 128, 0); with center_anchor the
    // anchor becomes (128, 64, 0).
    if (texture && !base_values.IsSet(ValueBit_Size)) {
        Layout_Value* size = base_values.Size();
        size[0].value = float(texture->GetWidth());
        size[1].value = float(texture->GetHeight());
        size[2].value = 0;
        base_values.mask |= ValueBit_Size;
        if (HasFlag(ItemFlag_CenterAnchor))
            for (int i = 0; i < 3; ++i) base_values.Anchor()[i].value = size[i].value * 0.5f;
    }
    // Taken after the size is filled in, so resets return to the texture-derived size.
    declared_values.CopyFrom(base_values);
}

void Layout_Item::ReloadAsset() { ResolveAsset(); }

bool Layout_Item::AddVertex(const Layout_Vertex& vertex) { return vertices.Add(vertex); }

void Layout_Item::AddGroupItem(Layout_Item* member) {
    // Allocated on the first member, which is what makes IsGroup() true.
    if (!group_items) group_items = new PtrArray<Layout_Item>;
    group_items->Add(member);
}

void Layout_Item::MakeStretchablePicVertices(const float borders[4], float border_scale, const float uv_scale[2],
                                             bool centre) {
    LayoutPatchVertex corners[kNinePatchMaxVertices];
    const Layout_Value* size = base_values.Size();
    const unsigned n = NinePatchVertices({borders[0], borders[1], borders[2], borders[3]}, border_scale,
                                             {uv_scale[0], uv_scale[1]}, centre, {size[0].value, size[1].value},
                                             corners);
    for (unsigned i = 0; i < n; ++i) {
        Layout_Vertex vertex;
        vertex.position[0] = corners[i].x;
        vertex.position[1] = corners[i].y;
        vertex.uv[0] = corners[i].u;
        vertex.uv[1] = corners[i].v;
        // On the first failed append the rest are dropped; vertices already added stay, leaving a
        // partial frame.
        if (!AddVertex(vertex)) return;
    }
}

}  // namespace KW
