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
    LP_ANCHOR,
    LP_POSITION,
    LP_OFFSET,
    LP_SIZE,
    LP_UV,
    LP_COLOR,
    LP_SCALE,
    LP_ALPHA,
    LP_ROTATION,
    LP_START_ANGLE,
    LP_END_ANGLE,
    LP_MASTER_VOLUME,
    LP_MUSIC_VOLUME,
    LP_MASTER_ALPHA,
    LP_MASTER_ROTATION,
    LP_SCISSOR,
    LP_PARTIAL,
    LP_COUNT
};

// Set-mask bits: bit i means property i was given explicitly. The bit
// numbers are those of the layout file format, not the property order.
enum Layout_ValueBit : uint32_t {
    LV_ANCHOR = 0x1,
    LV_POSITION = 0x2,
    LV_OFFSET = 0x4,
    LV_SCALE = 0x8,
    LV_SIZE = 0x10,
    LV_UV = 0x20,
    LV_COLOR = 0x40,
    LV_ALPHA = 0x80,
    LV_ROTATION = 0x100,
    LV_SCISSOR = 0x200,
    LV_PARTIAL = 0x400,
    LV_START_ANGLE = 0x800,
    LV_END_ANGLE = 0x1000,
    LV_MASTER_VOLUME = 0x2000,
    LV_MUSIC_VOLUME = 0x4000,
    LV_MASTER_ALPHA = 0x8000,
    LV_MASTER_ROTATION = 0x10000,
    // Used only by branch blending: the blend source holds a snapshot.
    LV_BLEND_SNAPSHOT = 0x20000,
};

// Where a property lives among the 37 numbers, its mask bit and defaults.
struct Layout_PropertyInfo {
    uint8_t first;
    uint8_t count;
    uint32_t bit;
    float defaults[4];
};
constexpr int kLayoutValueCount = 37;
extern const Layout_PropertyInfo kLayoutProperties[LP_COUNT];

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

    Layout_Value* Anchor() { return Property(LP_ANCHOR); }
    Layout_Value* Position() { return Property(LP_POSITION); }
    Layout_Value* Offset() { return Property(LP_OFFSET); }
    Layout_Value* Size() { return Property(LP_SIZE); }
    Layout_Value* UV() { return Property(LP_UV); }
    Layout_Value* Color() { return Property(LP_COLOR); }
    Layout_Value* Scissor() { return Property(LP_SCISSOR); }
    Layout_Value* Partial() { return Property(LP_PARTIAL); }
    const Layout_Value* Anchor() const { return Property(LP_ANCHOR); }
    const Layout_Value* Position() const { return Property(LP_POSITION); }
    const Layout_Value* Offset() const { return Property(LP_OFFSET); }
    const Layout_Value* Size() const { return Property(LP_SIZE); }
    const Layout_Value* UV() const { return Property(LP_UV); }
    const Layout_Value* Color() const { return Property(LP_COLOR); }
    const Layout_Value* Scissor() const { return Property(LP_SCISSOR); }
    const Layout_Value* Partial() const { return Property(LP_PARTIAL); }
    float Scale() const { return Property(LP_SCALE)->value; }
    float Alpha() const { return Property(LP_ALPHA)->value; }
    float Rotation() const { return Property(LP_ROTATION)->value; }
    float StartAngle() const { return Property(LP_START_ANGLE)->value; }
    float EndAngle() const { return Property(LP_END_ANGLE)->value; }
    float MasterVolume() const { return Property(LP_MASTER_VOLUME)->value; }
    float MusicVolume() const { return Property(LP_MUSIC_VOLUME)->value; }
    float MasterAlpha() const { return Property(LP_MASTER_ALPHA)->value; }
    float MasterRotation() const { return Property(LP_MASTER_ROTATION)->value; }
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
