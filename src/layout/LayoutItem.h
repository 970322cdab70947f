// SPDX-License-Identifier: GPL-3.0-or-later
// Layout items: the drawable things a layout file declares.
//
// An item has one asset (picture, font or particle effect, resolved in that
// order of priority through the resource registry), its base values (what
// it is drawn with) and its declared values, a copy taken when its
// declaration closes and at compile time that every reset goes back to.
// Items know names only as hashes; the engine keeps no name strings.
// Drawing and hit testing live in LayoutRender.cpp.
#pragma once

#include <cstdint>

#include "foundation/Array.h"
#include "foundation/Hash.h"
#include "foundation/RefCounting.h"
#include "foundation/TString.h"
#include "layout/LayoutValues.h"

namespace KW {

class Font;
class Layout;
class Layout_AnimationItem;
class ParticleEffect_Combi;
class Texture2D;

// The common part of items, animations and animation items.
class Layout_Object {
public:
    Layout_Object(const char* name, Layout* owner);
    virtual ~Layout_Object() = default;
    Layout_Object(const Layout_Object&) = delete;
    Layout_Object& operator=(const Layout_Object&) = delete;

    uint32_t NameHash() const { return name_hash; }
    Layout* GetLayout() const { return layout; }

protected:
    uint32_t name_hash;
    Layout* layout;
};

// Item flags.
enum Layout_ItemFlag : uint32_t {
    ItemFlag_Opaque = 0x1,
    ItemFlag_CenterAnchor = 0x2,
    ItemFlag_DontMeasure = 0x4,
    ItemFlag_AnchorScissor = 0x8,
    ItemFlag_LocalScissor = 0x10,
    ItemFlag_PatchCoordsToScreen = 0x20,  // recorded only
};

// Keyword hashes the model compares with.
constexpr uint32_t kLayoutNormal = HashConst("normal");
constexpr uint32_t kLayoutLeft = HashConst("left");
constexpr uint32_t kLayoutRight = HashConst("right");
constexpr uint32_t kLayoutCenter = HashConst("center");
constexpr uint32_t kLayoutTop = HashConst("top");
constexpr uint32_t kLayoutBottom = HashConst("bottom");
constexpr uint32_t kLayoutBoxCenter = HashConst("box_center");
constexpr uint32_t kLayoutLeftScroll = HashConst("left_scroll");

class Layout_Item : public Layout_Object {
public:
    Layout_Item(const char* name, Layout* owner);
    ~Layout_Item() override;

    // Resolves the asset (a changed asset releases the old one); a picture
    // gives the values its size when they have none yet, and center_anchor
    // the anchor half of it. Then declared values = base values.
    void Compile();
    // Resolves the asset again without touching the values.
    void ReloadAsset();
    // Releases the resolved asset.
    void ReleaseAsset();

    // Appends a vertex. False when memory runs out (the vertex is dropped).
    bool AddVertex(const Layout_Vertex& vertex);
    // Appends a nine-patch frame built from borders (left, top, right,
    // bottom in texture pixels), border scale, uv scale (the reciprocal
    // texture size) and the item's current size.
    void MakeStretchablePicVertices(const float borders[4], float border_scale, const float uv_scale[2],
                                    bool centre);
    // Adds a member to this group item (the group does not own it).
    void AddGroupItem(Layout_Item* member);

    bool IsGroup() const { return group_items != nullptr; }
    bool HasFlag(Layout_ItemFlag flag) const { return (flags & flag) != 0; }
    uint32_t VertexCount() const { return vertices.Count(); }
    const Layout_Vertex* Vertices() const { return vertices.Data(); }

    // Drawing (LayoutRender.cpp).
    void Render(Layout_AnimationItem* animated, Layout_Item* group);
    void UpdateGroupItems();

    // Resolved assets (counted references, null when unresolved).
    Texture2D* texture = nullptr;
    Font* font = nullptr;
    ParticleEffect_Combi* particles = nullptr;
    // Resource names as hashes (0 = none).
    uint32_t picture = 0;
    uint32_t font_name = 0;
    uint32_t particles_name = 0;
    uint32_t blend_mode = kLayoutNormal;
    float char_width = -1;
    uint32_t flags = 0;
    TString text;
    float text_offset[3] = {0, 0, 0};
    TString url;
    Layout_Values base_values;
    Layout_Values declared_values;
    float measured_text_size[2] = {0, 0};
    TString callback;
    uint32_t pos_halign = 0, pos_valign = 0;
    uint32_t halign = 0, valign = 0;
    float hit_area_offset[4] = {0, 0, 0, 0};
    // Members of a group item (not owned; null until the first member).
    PtrArray<Layout_Item>* group_items = nullptr;

private:
    void ResolveAsset();

    ValueArray<Layout_Vertex> vertices;
    RefCounting* particles_ref = nullptr;
};

}  // namespace KW
