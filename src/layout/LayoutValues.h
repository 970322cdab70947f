// SPDX-License-Identifier: GPL-3.0-or-later
// The animatable state of a layout item: Layout_Value, Layout_Values and the
// vertices of custom item shapes.
//
// A Layout_Values record holds 17 properties made of 37 numbers, always
// handled in one order (the property table below). Each number may be bound
// to a layout variable. The one rule that shapes everything here: copying a
// record (CopyFrom, everywhere in the engine) copies the set mask, the 37
// numbers, the picture override and the final position, but never the
// bindings; each record keeps the bindings its file gave it, so a binding
// written in an animation key takes effect through that key.
#pragma once

#include <cstdint>

#include "foundation/TString.h"
#include "foundation/Vector.h"

namespace KW {

class Font;
class Layout;
class Layout_Item;
class ParticleEffect_Combi;
class Texture2D;

// One animatable number, optionally bound to a layout variable (by name
// hash; 0 = not bound).
struct Layout_Value {
    Layout_Value() = default;
    Layout_Value(float v) : value(v) {}  // NOLINT: numbers convert on purpose

    // When bound: value = atof of the variable's text (a variable that was
    // never set reads as 0; the lookup creates it).
    void UpdateVariableValue(Layout* layout);
    bool IsBound() const { return variable != 0; }

    float value = 0;
    uint32_t variable = 0;
};

// The 17 properties in their fixed order.
enum Layout_Property {
    LayoutProperty_Anchor,
    LayoutProperty_Position,
    LayoutProperty_Offset,
    LayoutProperty_Size,
    LayoutProperty_UV,
    LayoutProperty_Color,
    LayoutProperty_Scale,
    LayoutProperty_Alpha,
    LayoutProperty_Rotation,
    LayoutProperty_StartAngle,
    LayoutProperty_EndAngle,
    LayoutProperty_MasterVolume,
    LayoutProperty_MusicVolume,
    LayoutProperty_MasterAlpha,
    LayoutProperty_MasterRotation,
    LayoutProperty_Scissor,
    LayoutProperty_Partial,
    LayoutProperty_Count
};

// Set-mask bits: bit i means property i was given explicitly. The bit
// numbers are those of the layout file format, not the property order.
enum Layout_ValueBit : uint32_t {
    ValueBit_Anchor = 0x1,
    ValueBit_Position = 0x2,
    ValueBit_Offset = 0x4,
    ValueBit_Scale = 0x8,
    ValueBit_Size = 0x10,
    ValueBit_UV = 0x20,
    ValueBit_Color = 0x40,
    ValueBit_Alpha = 0x80,
    ValueBit_Rotation = 0x100,
    ValueBit_Scissor = 0x200,
    ValueBit_Partial = 0x400,
    ValueBit_StartAngle = 0x800,
    ValueBit_EndAngle = 0x1000,
    ValueBit_MasterVolume = 0x2000,
    ValueBit_MusicVolume = 0x4000,
    ValueBit_MasterAlpha = 0x8000,
    ValueBit_MasterRotation = 0x10000,
    // Used only by branch blending: the blend source holds a snapshot.
    ValueBit_BlendSnapshot = 0x20000,
};

// Where a property lives among the 37 numbers, its mask bit and defaults.
struct Layout_PropertyInfo {
    uint8_t first;
    uint8_t count;
    uint32_t bit;
    float defaults[4];
};
constexpr int kLayoutValueCount = 37;
extern const Layout_PropertyInfo kLayoutProperties[LayoutProperty_Count];

class Layout_Values {
public:
    Layout_Values();
    Layout_Values(const Layout_Values&) = delete;
    Layout_Values& operator=(const Layout_Values&) = delete;

    // The record copy: mask, numbers, picture override and final position;
    // the bindings of this record stay.
    void CopyFrom(const Layout_Values& other);
    // Every property whose bit is clear takes other's numbers; the bindings,
    // the mask and a non-empty picture override stay (an empty one takes
    // other's).
    void SetUnusedValues(const Layout_Values& other);
    // For every set property, each bound component is refreshed.
    void UpdateVariableValues(Layout* layout);
    // final = position + offset, moved by the item's pos_halign/pos_valign
    // (a null item has no alignment).
    void UpdateFinalPosition(const Layout_Item* item, const Layout* layout);
    // Moves the properties that `target` sets towards it by the eased factor
    // of `curve` (interpolation in LayoutInterpolation.cpp).
    void Interpolate(const Layout_Values& target, float f, uint32_t curve, const Layout_Values* after_next,
                     const Layout_Values* after_after_next);
    // Fills the properties this record does not set but both neighbours do.
    void InterpolateUnused(const Layout_Values& previous, const Layout_Values& later, float f);
    // True when the position differs.
    bool operator!=(const Layout_Values& other) const;

    bool IsSet(Layout_ValueBit bit) const { return (mask & bit) != 0; }
    Layout_Value* Property(Layout_Property p) { return v + kLayoutProperties[p].first; }
    const Layout_Value* Property(Layout_Property p) const { return v + kLayoutProperties[p].first; }

    Layout_Value* Anchor() { return Property(LayoutProperty_Anchor); }
    Layout_Value* Position() { return Property(LayoutProperty_Position); }
    Layout_Value* Offset() { return Property(LayoutProperty_Offset); }
    Layout_Value* Size() { return Property(LayoutProperty_Size); }
    Layout_Value* UV() { return Property(LayoutProperty_UV); }
    Layout_Value* Color() { return Property(LayoutProperty_Color); }
    Layout_Value* Scissor() { return Property(LayoutProperty_Scissor); }
    Layout_Value* Partial() { return Property(LayoutProperty_Partial); }
    const Layout_Value* Anchor() const { return Property(LayoutProperty_Anchor); }
    const Layout_Value* Position() const { return Property(LayoutProperty_Position); }
    const Layout_Value* Offset() const { return Property(LayoutProperty_Offset); }
    const Layout_Value* Size() const { return Property(LayoutProperty_Size); }
    const Layout_Value* UV() const { return Property(LayoutProperty_UV); }
    const Layout_Value* Color() const { return Property(LayoutProperty_Color); }
    const Layout_Value* Scissor() const { return Property(LayoutProperty_Scissor); }
    const Layout_Value* Partial() const { return Property(LayoutProperty_Partial); }
    float Scale() const { return Property(LayoutProperty_Scale)->value; }
    float Alpha() const { return Property(LayoutProperty_Alpha)->value; }
    float Rotation() const { return Property(LayoutProperty_Rotation)->value; }
    float StartAngle() const { return Property(LayoutProperty_StartAngle)->value; }
    float EndAngle() const { return Property(LayoutProperty_EndAngle)->value; }
    float MasterVolume() const { return Property(LayoutProperty_MasterVolume)->value; }
    float MusicVolume() const { return Property(LayoutProperty_MusicVolume)->value; }
    float MasterAlpha() const { return Property(LayoutProperty_MasterAlpha)->value; }
    float MasterRotation() const { return Property(LayoutProperty_MasterRotation)->value; }
    bool HasPartial() const { return Partial()[0].value >= 0; }

    // The drawn quad before rotation (left, top, right, bottom; with the
    // partial rectangle applied), which is also the hit rectangle before the
    // item's hit area offset (LayoutGeometry.h).
    void QuadRect(float rect[4]) const;

    // Drawing and hit testing (LayoutRender.cpp). Render draws the item with
    // these values and the one asset given (the others null). HitTest: the
    // point lies in the hit rectangle, moved by the extra offset (left, top,
    // right, bottom; may be null); the rectangle goes to rect (may be null).
    // Only values with a positive alpha are drawn or hit.
    void Render(Layout_Item* item, Texture2D* texture, Font* font, ParticleEffect_Combi* particles);
    bool HitTest(float x, float y, float* rect, const Vector4D<float>* extra_offset) const;

    uint32_t mask = 0;
    Layout_Value v[kLayoutValueCount];
    TString picture_override;
    float final_position[3] = {0, 0, 0};
};

// One vertex of a custom item shape.
struct Layout_Vertex {
    Layout_Value position[3];
    Layout_Value uv[2];
    Layout_Value color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

}  // namespace KW
