// SPDX-License-Identifier: GPL-3.0-or-later
// Layout_Values: the property table, record copies, bindings and the final
// position. Interpolation is in LayoutInterpolation.cpp.
#include "layout/LayoutValues.h"

#include <cstdlib>

#include "layout/Layout.h"
#include "layout/LayoutGeometry.h"

namespace KW {

// first, count, mask bit, defaults; in the fixed property order.
const Layout_PropertyInfo kLayoutProperties[LayoutProperty_Count] = {
    {0, 3, ValueBit_Anchor, {0, 0, 0, 0}},
    {3, 3, ValueBit_Position, {0, 0, 0, 0}},
    {6, 3, ValueBit_Offset, {0, 0, 0, 0}},
    {9, 3, ValueBit_Size, {0, 0, 0, 0}},
    {12, 4, ValueBit_UV, {0, 0, 1, 1}},
    {16, 4, ValueBit_Color, {1, 1, 1, 1}},
    {20, 1, ValueBit_Scale, {1, 0, 0, 0}},
    {21, 1, ValueBit_Alpha, {0, 0, 0, 0}},
    {22, 1, ValueBit_Rotation, {0, 0, 0, 0}},
    {23, 1, ValueBit_StartAngle, {0, 0, 0, 0}},
    {24, 1, ValueBit_EndAngle, {360, 0, 0, 0}},
    {25, 1, ValueBit_MasterVolume, {1, 0, 0, 0}},
    {26, 1, ValueBit_MusicVolume, {1, 0, 0, 0}},
    {27, 1, ValueBit_MasterAlpha, {1, 0, 0, 0}},
    {28, 1, ValueBit_MasterRotation, {0, 0, 0, 0}},
    {29, 4, ValueBit_Scissor, {0, 0, 0, 0}},
    {33, 4, ValueBit_Partial, {-1, 0, 0, 0}},
};
// Each property's first index plus its count is the next one's first, so the last (Partial, 33 +
// 4) ends exactly at the value count.
static_assert(33 + 4 == kLayoutValueCount, "the property table covers the 37 numbers");

// A bound value (non-zero variable hash) takes its variable's text read with atof, so text that is
// not a number reads as 0.
void Layout_Value::UpdateVariableValue(Layout* layout) {
    if (variable != 0 && layout) value = float(atof(layout->FindVariable(variable)->value.c_str()));
}

// Defaults come from the table: alpha starts at 0, so fresh values draw nothing until an alpha is
// given; partial starts at -1 and end angle at 360.
Layout_Values::Layout_Values() {
    for (const Layout_PropertyInfo& p : kLayoutProperties)
        for (int c = 0; c < p.count; ++c) v[p.first + c].value = p.defaults[c];
}

// Only the numbers are copied, not the variable bindings; copying onto itself is skipped.
void Layout_Values::CopyFrom(const Layout_Values& other) {
    if (&other == this) return;
    mask = other.mask;
    for (int i = 0; i < kLayoutValueCount; ++i) v[i].value = other.v[i].value;
    picture_override = other.picture_override;
    for (int i = 0; i < 3; ++i) final_position[i] = other.final_position[i];
}

// Properties this set gives itself (mask bit set) are kept; every other one takes the other set's
// numbers, and the picture override is taken only when this one has none.
void Layout_Values::SetUnusedValues(const Layout_Values& other) {
    for (const Layout_PropertyInfo& p : kLayoutProperties) {
        if (mask & p.bit) continue;
        for (int c = 0; c < p.count; ++c) v[p.first + c].value = other.v[p.first + c].value;
    }
    if (picture_override.Empty()) picture_override = other.picture_override;
}

// Only properties this set gives itself re-read their bound variables.
void Layout_Values::UpdateVariableValues(Layout* layout) {
    for (const Layout_PropertyInfo& p : kLayoutProperties) {
        if (!(mask & p.bit)) continue;
        for (int c = 0; c < p.count; ++c) v[p.first + c].UpdateVariableValue(layout);
    }
}

// The alignment moves the coordinate by the view rectangle's edge or centre
// ("left"/"top" and any other name: the near edge).
static float AlignedCoordinate(float value, uint32_t align, uint32_t far_edge, float near, float far) {
    // An alignment of 0 leaves the coordinate alone; with a view from 0 to 800, "center" turns 10
    // into 10 + 0 + 400 = 410 and the far edge turns it into 810.
    if (align == 0) return value;
    if (align == far_edge) return value + far;
    if (align == kLayoutCenter) return value + near + (far - near) * 0.5f;
    return value + near;
}

void Layout_Values::UpdateFinalPosition(const Layout_Item* item, const Layout* layout) {
    // The final position is position plus offset on each axis; only x and y are then aligned, z
    // never.
    for (int i = 0; i < 3; ++i) final_position[i] = Position()[i].value + Offset()[i].value;
    if (!item || !layout) return;
    const float* view = layout->ViewRect();
    final_position[0] = AlignedCoordinate(final_position[0], item->pos_halign, kLayoutRight, view[0], view[2]);
    final_position[1] = AlignedCoordinate(final_position[1], item->pos_valign, kLayoutBottom, view[1], view[3]);
}

// Two value sets count as different only when their positions differ; every other property is left
// out of the comparison.
bool Layout_Values::operator!=(const Layout_Values& other) const {
    for (int i = 0; i < 3; ++i)
        if (Position()[i].value != other.Position()[i].value) return true;
    return false;
}

// The rectangle comes from the same quad the values are drawn as, scaled by Scale about the final
// position, so a hit lands on what is drawn.
void Layout_Values::QuadRect(float rect[4]) const {
    const Layout_Value *a = Anchor(), *size = Size(), *uv = UV(), *p = Partial();
    const LayoutQuad quad = LayoutQuadFor({a[0].value, a[1].value}, {size[0].value, size[1].value},
                                              {uv[0].value, uv[1].value, uv[2].value, uv[3].value},
                                              {p[0].value, p[1].value, p[2].value, p[3].value});
    const Vector4D<float> r = LayoutQuadRect({final_position[0], final_position[1]}, quad, Scale());
    rect[0] = r.x;
    rect[1] = r.y;
    rect[2] = r.z;
    rect[3] = r.w;
}

}  // namespace KW
