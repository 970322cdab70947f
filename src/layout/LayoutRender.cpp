// SPDX-License-Identifier: GPL-3.0-or-later
// Layout drawing: a layout's current animation turned into draw calls, from
// the animation (draw order, focus markers) through its animation items and
// layout items (alpha gates, groups, parents, blending, picture overrides)
// down to one item's values (scissor, quad, sector, custom vertices, text,
// particles); and the hit rectangles touches are tested against. The shapes
// themselves are LayoutGeometry.cpp, text placement LayoutText.cpp.
#include <algorithm>
#include <cmath>

#include "input/Input.h"
#include "layout/Layout.h"
#include "layout/LayoutGeometry.h"
#include "layout/LayoutText.h"
#include "render/Font.h"
#include "render/Particle.h"
#include "render/RAL.h"
#include "render/Texture.h"

namespace KW {

namespace {

// One vertex list for every shape of every layout: filled, drawn and reset
// item by item on the frame thread, so it only grows to the largest shape.
VertexList_2D& Scratch() {
    static VertexList_2D list;
    list.Reset();
    return list;
}

Vector2D<float> XY(const Layout_Value* v) { return {v[0].value, v[1].value}; }
Vector4D<float> XYZW(const Layout_Value* v) { return {v[0].value, v[1].value, v[2].value, v[3].value}; }

// The quad an item's values are drawn as (partial rectangle applied).
LayoutQuad QuadOf(const Layout_Values& values) {
    return LayoutQuadFor(XY(values.Anchor()), XY(values.Size()), XYZW(values.UV()), XYZW(values.Partial()));
}

// An edge of the scissor rectangle as a fraction of the view, kept just
// outside the view: the render layer turns it into whole pixels, which an
// edge far off (or not a number) from a layout file must not overflow. What
// the rectangle clips of the view stays the same.
float ViewEdge(float f) {
    if (!std::isfinite(f)) return 0.0f;
    return std::min(2.0f, std::max(-1.0f, f));
}

// Scissor rectangle of the values, handed to GL normalised to the view
// rectangle; false when the values clip nothing.
bool ApplyScissor(const Layout_Values& values, const Layout_Item& item, const Layout& layout) {
    const Layout_Value* s = values.Scissor();
    const float w = s[2].value, h = s[3].value;
    if (!(w > 0.0f) && !(h > 0.0f)) return false;
    float x = s[0].value, y = s[1].value;
    if (item.HasFlag(ItemFlag_AnchorScissor)) {
        x -= values.Anchor()[0].value;
        y -= values.Anchor()[1].value;
    }
    if (item.HasFlag(ItemFlag_LocalScissor)) {
        x += values.final_position[0];
        y += values.final_position[1];
    }
    const float* view = layout.ViewRect();
    const float view_w = view[2] - view[0], view_h = view[3] - view[1];
    RAL::EnableRenderFlag(RAL::RenderFlag_ScissorTest);
    const float left = ViewEdge((x - view[0]) / view_w), top = ViewEdge((y - view[1]) / view_h);
    const float right = ViewEdge((x + std::max(0.0f, w) - view[0]) / view_w);
    const float bottom = ViewEdge((y + std::max(0.0f, h) - view[1]) / view_h);
    glsNormalizedScissor(left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top));
    return true;
}

void DrawTriangles(VertexList_2D& list, bool textured) {
    if (list.vertex_count == 0) return;
    RAL::SetRenderFlag(RAL::RenderFlag_Texture2D, textured);
    list.Bind();
    RAL::DrawArrays(RAL::VertexMode_Triangles, 0, list.vertex_count);
    if (!textured) RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
}

void DrawText(const Layout_Values& values, Layout_Item& item, Font& font, const Vector4D<float>& colour) {
    Layout& layout = *item.GetLayout();
    const char* text = layout.ReturnStringOrVarContent(item.text.c_str());
    const Layout_Animation* animation = layout.CurrentAnimation();
    const bool editing = layout.IsEditing() && animation->edited_item->item == &item;

    LayoutTextBox box;
    box.final_position = {values.final_position[0], values.final_position[1], values.final_position[2]};
    box.anchor = {values.Anchor()[0].value, values.Anchor()[1].value, values.Anchor()[2].value};
    box.text_offset = {item.text_offset[0], item.text_offset[1], item.text_offset[2]};
    box.size = XY(values.Size());
    box.scale = values.Scale();
    box.char_width = item.char_width;
    box.rotation = values.Rotation();
    box.halign = item.halign;
    box.valign = item.valign;
    box.dont_measure = item.HasFlag(ItemFlag_DontMeasure);
    box.editing = editing;
    box.selected = editing && IsKeyboardTextSelected();
    // Three blinks a second: on while the whole part of 3 t is odd.
    box.caret_visible = std::fmod(3.0f * layout.GetTime(), 2.0f) >= 1.0f;
    box.colour = colour;
    const Vector2D<float> measured = DrawLayoutText(font, text, box);
    item.measured_text_size[0] = measured.x;
    item.measured_text_size[1] = measured.y;
}

// A picture named by the values (or by the variable a "$name" names) takes
// the place of the item's own: a new name swaps the texture, the same name
// keeps the values sized like the texture when they give no size.
void ApplyPictureOverride(Layout_Item& item) {
    Layout_Values& values = item.base_values;
    if (values.picture_override.Empty()) return;
    const char* name = item.GetLayout()->ReturnStringOrVarContent(values.picture_override.c_str());
    if (!name || !name[0]) return;
    const uint32_t hash = GenerateHashFromString(name);
    if (hash != item.picture) {
        item.picture = hash;
        item.Compile();
    } else if (item.texture && !values.IsSet(ValueBit_Size)) {
        values.Size()[0].value = float(item.texture->GetWidth());
        values.Size()[1].value = float(item.texture->GetHeight());
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Values

void Layout_Values::Render(Layout_Item* item, Texture2D* texture, Font* font, ParticleEffect_Combi* particles) {
    if (!(Alpha() > 0.0f) || !item) return;
    Layout& layout = *item->GetLayout();
    const float a = Alpha() * Color()[3].value;
    const bool clipped = ApplyScissor(*this, *item, layout);

    if (a > 0.0f) {
        const bool premultiplied = texture && texture->IsPremultiplied();
        const float k = premultiplied ? a : 1.0f;
        Vector4D<float> colour{Color()[0].value * k, Color()[1].value * k, Color()[2].value * k, a};
        // A picture of one colour is drawn as that colour: the same pixels
        // for a fraction of the work (a veil over the whole screen).
        const bool textured = texture && !texture->IsPlain();
        if (texture && !textured) {
            const unsigned char* t = texture->PlainColour();
            colour = {colour.x * t[0] / 255.0f, colour.y * t[1] / 255.0f, colour.z * t[2] / 255.0f,
                      colour.w * t[3] / 255.0f};
        }
        const Vector2D<float> F{final_position[0], final_position[1]};
        const float s = Scale();
        const LayoutQuad quad = QuadOf(*this);
        VertexList_2D& list = Scratch();
        RAL::ShadeModel(RAL::Shade_Flat);

        if (IsLayoutSector(EndAngle())) {
            // A sector is drawn whatever the asset, textured only by a picture.
            if (EmitLayoutSector(list, F, {quad.size.x * s * 0.5f, quad.size.y * s * 0.5f}, StartAngle(),
                                     EndAngle(), colour))
                DrawTriangles(list, textured);
        } else if (texture) {
            if (item->VertexCount() > 0) {
                RAL::ShadeModel(RAL::Shade_Smooth);
                const Layout_Vertex* vertices = item->Vertices();
                for (uint32_t i = 0; i < item->VertexCount(); ++i) {
                    const Layout_Vertex& v = vertices[i];
                    const Vector4D<float> tint{v.color[0].value * colour.x, v.color[1].value * colour.y,
                                               v.color[2].value * colour.z, v.color[3].value * colour.w};
                    EmitLayoutVertex(list, F, quad.anchor, s, Rotation(), {v.position[0].value, v.position[1].value},
                                         {v.uv[0].value, v.uv[1].value}, tint);
                }
            } else {
                EmitLayoutQuad(list, F, quad, s, Rotation(), colour);
            }
            DrawTriangles(list, textured);
        } else if (font) {
            DrawText(*this, *item, *font, {Color()[0].value, Color()[1].value, Color()[2].value, a});
        } else if (particles) {
            particles->master_alpha = a;
            particles->position = {F.x, F.y, final_position[2]};
            particles->Render();
            RAL::DisableRenderFlag(RAL::RenderFlag_CullFace);
            RAL::DisableRenderFlag(RAL::RenderFlag_DepthTest);
            RAL::DepthMask(false);
        }
    }

    // The callback draws its own things at the item, clipped like the item.
    if (!item->callback.Empty()) layout.ExecuteCallback(item, item->callback);
    if (clipped) RAL::DisableRenderFlag(RAL::RenderFlag_ScissorTest);
}

bool Layout_Values::HitTest(float x, float y, float* rect_out, const Vector4D<float>* extra_offset) const {
    if (!(Alpha() > 0.0f)) return false;
    float rect[4];
    QuadRect(rect);
    if (extra_offset) {
        rect[0] += extra_offset->x;
        rect[1] += extra_offset->y;
        rect[2] += extra_offset->z;
        rect[3] += extra_offset->w;
    }
    if (rect_out)
        for (int i = 0; i < 4; ++i) rect_out[i] = rect[i];
    return InsideRect({rect[0], rect[1], rect[2], rect[3]}, x, y);
}

// ---------------------------------------------------------------------------
// Items

void Layout_Item::Render(Layout_AnimationItem* animated, Layout_Item* group) {
    Layout_Values& values = base_values;
    if (values.IsSet(ValueBit_MasterRotation)) layout->SetMasterRotation(values.MasterRotation());
    float& alpha = values.Property(LayoutProperty_Alpha)->value;
    if (!(alpha > 0.0f)) return;
    if (IsGroup()) {
        for (Layout_Item* member : *group_items) member->Render(nullptr, this);
        return;
    }

    float& scale = values.Property(LayoutProperty_Scale)->value;
    const float own_alpha = alpha, own_scale = scale;
    alpha *= layout->GetMasterAlpha();
    if (group) {
        alpha *= group->base_values.Alpha();
        scale *= group->base_values.Scale();
    } else if (animated && animated->parent) {
        alpha *= animated->parent->current_values.Alpha();
    }

    if (alpha > 0.0f) {
        RAL::SetRenderFlag(RAL::RenderFlag_Blend, !(HasFlag(ItemFlag_Opaque) && alpha >= 1.0f));
        ApplyPictureOverride(*this);
        if (texture) {
            texture->Bind();
            SetBlendMode(blend_mode, texture->IsPremultiplied());
            values.Render(this, texture, nullptr, nullptr);
        } else if (font) {
            RAL::BlendFunc(font->premultiply ? RAL::BlendFactor_One : RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_OneMinusSrcAlpha);
            values.Render(this, nullptr, font, nullptr);
        } else if (particles) {
            values.Render(this, nullptr, nullptr, particles);
        } else {
            // The asset may have arrived since (a registry that woke up);
            // the values stay as they are.
            ReloadAsset();
        }
    }
    alpha = own_alpha;
    scale = own_scale;
}

void Layout_Item::UpdateGroupItems() {
    if (!IsGroup()) return;
    for (Layout_Item* member : *group_items) {
        member->base_values.UpdateVariableValues(layout);
        member->base_values.UpdateFinalPosition(member, layout);
    }
}

// ---------------------------------------------------------------------------
// Animation items

void Layout_AnimationItem::Render() {
    if (!callback.Empty()) layout->ExecuteCallback(this, callback);
    // An animation item without a layout item only animates values.
    if (!item) return;
    item->base_values.CopyFrom(current_values);
    item->Render(this, nullptr);
}

int Layout_AnimationItem::HitTest(float x, float y, float* rect) {
    if (!item || !HasFlag(AnimationItemFlag_TakesTouches) || !(current_values.Alpha() > 0.0f)) return 0;
    const Vector4D<float> offset{item->hit_area_offset[0], item->hit_area_offset[1], item->hit_area_offset[2],
                                 item->hit_area_offset[3]};
    if (!current_values.HitTest(x, y, rect, &offset)) return 0;
    return HasFlag(AnimationItemFlag_Clickable) ? 1 : -1;
}

// ---------------------------------------------------------------------------
// Animations

// The focus marker (an item whose focus_item names itself) is drawn only next
// to the focused item, moved by the focused item's final position.
static void RenderMarker(Layout_AnimationItem* marker, const Layout_AnimationItem* focused) {
    if (!marker) return;
    float* F = marker->current_values.final_position;
    const float saved[3] = {F[0], F[1], F[2]};
    for (int i = 0; i < 3; ++i) F[i] += focused->current_values.final_position[i];
    marker->Render();
    for (int i = 0; i < 3; ++i) F[i] = saved[i];
}

bool Layout_Animation::Render() {
    if (current_time < start_delay) return false;
    Layout_AnimationItem* focused = focused_item;
    uint32_t marker = focused ? focused->focus_item : 0;
    for (uint32_t i = 0; i < draw_order.Count(); ++i) {
        Layout_AnimationItem* item = draw_order[i];
        if (item->focus_item == item->NameHash()) continue;
        item->Render();
        if (marker && item == focused && item->HasFlag(AnimationItemFlag_FocusInOrder)) {
            RenderMarker(GetAnimationItemByNameHash(marker), focused);
            marker = 0;
        }
    }
    if (marker) RenderMarker(GetAnimationItemByNameHash(marker), focused);
    PollKeyboard();
    return true;
}

// ---------------------------------------------------------------------------
// Layout

bool Layout::Render() {
    if (!current_animation) return false;
    ApplyViewMatrices();
    RAL::DisableSpecialFlag(0);
    RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
    RAL::DisableRenderFlag(RAL::RenderFlag_CullFace);
    RAL::DisableRenderFlag(RAL::RenderFlag_DepthTest);
    RAL::DisableRenderFlag(RAL::RenderFlag_Lighting);
    RAL::DepthMask(false);
    current_animation->Render();
    // Drawn means the render pass ran, also while the animation waits in its
    // start delay or fades in from alpha 0: a dialog over this layout is
    // drawn whenever the layout is.
    return true;
}

}  // namespace KW
