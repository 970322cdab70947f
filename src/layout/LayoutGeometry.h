// SPDX-License-Identifier: GPL-3.0-or-later
// KW layout geometry: the shapes a layout item is drawn as (quads, rotated
// quads, custom vertices, sectors, nine-patch frames) and the rectangle a
// touch has to hit.
//
// Everything here is plain arithmetic in design units written into a vertex
// list of 2D position, 2D uv and float colour (VertexList_2D); nothing
// touches GL, so the shapes are tested without a display. The rule that
// shapes it: the drawn quad and the hit rectangle come from one placement
// (LayoutQuadFor), so what a player taps is what is drawn, at any scale
// and with any partial rectangle.
#pragma once

#include <cstdint>

#include "foundation/Vector.h"
#include "render/VertexList.h"

namespace KW {

// An item's quad after the partial rectangle was applied: the anchor and the
// unscaled size it is drawn with, and its texture coordinates.
struct LayoutQuad {
    Vector2D<float> anchor;
    Vector2D<float> size;
    Vector4D<float> uv;  // left u, top v, right u, bottom v
};

// The quad of an item with the given anchor, size and uv property. A partial
// rectangle (x0, y0, x1, y1; off while x0 < 0) shows only that part of the
// item where it would be drawn whole: the anchor moves by (x0, y0), the size
// becomes (x1 - x0, y1 - y0) and the uv follow the part, unless the item's
// size is not above 0 (there is no texture range to take a part of).
LayoutQuad LayoutQuadFor(const Vector2D<float>& anchor, const Vector2D<float>& size,
                             const Vector4D<float>& uv, const Vector4D<float>& partial);

// Left, top, right, bottom of the quad drawn at final position F with scale s
// (rotation not taken into account).
Vector4D<float> LayoutQuadRect(const Vector2D<float>& final_position, const LayoutQuad& quad,
                                   float scale);

// Two triangles; the top-left corner takes (left u, top v), the bottom-right
// (right u, bottom v). The corners relative to F are rotated by
// rotation_degrees (x' = x cos r - y sin r, y' = x sin r + y cos r).
void EmitLayoutQuad(VertexList_2D& list, const Vector2D<float>& final_position,
                        const LayoutQuad& quad, float scale, float rotation_degrees,
                        const Vector4D<float>& colour);

// One vertex of a custom shape: (position - anchor) * scale, rotated as a
// quad corner and moved by F.
void EmitLayoutVertex(VertexList_2D& list, const Vector2D<float>& final_position,
                          const Vector2D<float>& anchor, float scale, float rotation_degrees,
                          const Vector2D<float>& position, const Vector2D<float>& uv,
                          const Vector4D<float>& colour);

// A sweep strictly between -360 and 360 degrees draws a sector instead of the
// whole quad.
inline bool IsLayoutSector(float sweep_degrees) {
    return sweep_degrees > -360.0f && sweep_degrees < 360.0f;
}

// The sector of the rectangle with half-extents (half_size) centred on F
// between start and start + sweep degrees, clockwise from 12 o'clock, as a
// triangle list of (previous rim point, F, next rim point); the corners lie
// at 45, 135, 225 and 315 degrees. uv run from 0 to 1 across the rectangle.
// A sector that passes 12 o'clock is drawn whole and a negative sweep runs
// counter-clockwise. Nothing is drawn (false) when start is greater than
// the sweep value or the rectangle is empty.
bool EmitLayoutSector(VertexList_2D& list, const Vector2D<float>& final_position,
                          const Vector2D<float>& half_size, float start_degrees,
                          float sweep_degrees, const Vector4D<float>& colour);

// Point (x, y) inside rect (left, top, right, bottom), borders included.
inline bool InsideRect(const Vector4D<float>& rect, float x, float y) {
    return rect.x <= x && x <= rect.z && rect.y <= y && y <= rect.w;
}

// One corner of a nine-patch triangle, in the item's vertex space.
struct LayoutPatchVertex {
    float x, y, u, v;
};

constexpr unsigned kNinePatchMaxVertices = 9 * 6;

// Cuts a frame into three columns and three rows from the border sizes
// (left, top, right, bottom, in texture pixels), the border scale, the uv
// scale (the reciprocal texture size; negative mirrors that axis) and the
// item's base size. The patches come in the order top-left, top, top-right,
// left, right, bottom-left, bottom, bottom-right and, with centre, the
// centre, two triangles each. Returns the number of vertices written to out.
unsigned NinePatchVertices(const Vector4D<float>& borders, float border_scale,
                               const Vector2D<float>& uv_scale, bool centre,
                               const Vector2D<float>& base_size,
                               LayoutPatchVertex out[kNinePatchMaxVertices]);

}  // namespace KW
