// SPDX-License-Identifier: GPL-3.0-or-later
#include "layout/LayoutGeometry.h"

#include <cmath>

namespace KW {

namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

// The corners of the rectangle, clockwise from 12 o'clock: their angle and
// the signs of their half-extents.
constexpr struct {
    float degrees, sx, sy;
} kCorners[4] = {{45.0f, 1, -1}, {135.0f, 1, 1}, {225.0f, -1, 1}, {315.0f, -1, -1}};

void PutVertex(VertexList_2D& list, float x, float y, float u, float v, const Vector4D<float>& colour) {
    const float position[3] = {x, y, 0.0f};
    const float uv[2] = {u, v};
    const float rgba[4] = {colour.x, colour.y, colour.z, colour.w};
    list.Vertex_3vp2vt4vc(position, uv, rgba);
}

struct Rotation {
    float cos_r = 1.0f, sin_r = 0.0f;
    explicit Rotation(float degrees) {
        if (degrees != 0.0f) {
            cos_r = std::cos(degrees * kDegreesToRadians);
            sin_r = std::sin(degrees * kDegreesToRadians);
        }
    }
    Vector2D<float> Apply(float x, float y) const { return {x * cos_r - y * sin_r, x * sin_r + y * cos_r}; }
};

// Where the ray from the centre at this angle (0..360, clockwise from 12)
// leaves the rectangle: the tangent walks along the top and bottom edges,
// the cotangent along the sides.
Vector2D<float> RimPoint(float degrees, float hw, float hh) {
    const float r = degrees * kDegreesToRadians;
    const float s = std::sin(r), c = std::cos(r);
    if (degrees < 45.0f || degrees >= 315.0f) return {hw * s / c, -hh};
    if (degrees < 135.0f) return {hw, -hh * c / s};
    if (degrees < 225.0f) return {-hw * s / c, hh};
    return {-hw, hh * c / s};
}

// Texture edges of the three columns (rows) of a nine-patch: 0, the near
// border, the far border, 1; a negative scale mirrors the axis (0 and 1 swap
// places and the borders are measured from the other side).
void TextureEdges(float scale, float near, float far, float edges[4]) {
    const bool mirrored = scale < 0.0f;
    edges[0] = mirrored ? 1.0f : 0.0f;
    edges[1] = scale * near + (mirrored ? 1.0f : 0.0f);
    edges[2] = mirrored ? -scale * far : 1.0f - scale * far;
    edges[3] = mirrored ? 0.0f : 1.0f;
}

float Wrap360(float degrees) {
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0.0f) wrapped += 360.0f;
    return wrapped;
}

}  // namespace

LayoutQuad LayoutQuadFor(const Vector2D<float>& anchor, const Vector2D<float>& size,
                             const Vector4D<float>& uv, const Vector4D<float>& partial) {
    LayoutQuad quad{anchor, size, uv};
    if (partial.x < 0.0f) return quad;
    if (size.x > 0.0f && size.y > 0.0f)
        quad.uv = {partial.x / size.x, partial.y / size.y, partial.z / size.x, partial.w / size.y};
    quad.anchor = {anchor.x - partial.x, anchor.y - partial.y};
    quad.size = {partial.z - partial.x, partial.w - partial.y};
    return quad;
}

Vector4D<float> LayoutQuadRect(const Vector2D<float>& final_position, const LayoutQuad& quad,
                                   float scale) {
    const float left = final_position.x - quad.anchor.x * scale;
    const float top = final_position.y - quad.anchor.y * scale;
    return {left, top, left + quad.size.x * scale, top + quad.size.y * scale};
}

void EmitLayoutQuad(VertexList_2D& list, const Vector2D<float>& final_position,
                        const LayoutQuad& quad, float scale, float rotation_degrees,
                        const Vector4D<float>& colour) {
    const float x0 = -quad.anchor.x * scale, y0 = -quad.anchor.y * scale;
    const float x1 = x0 + quad.size.x * scale, y1 = y0 + quad.size.y * scale;
    const Rotation rotation(rotation_degrees);
    const Vector2D<float> corners[4] = {rotation.Apply(x0, y0), rotation.Apply(x0, y1),
                                        rotation.Apply(x1, y0), rotation.Apply(x1, y1)};
    const Vector2D<float> uvs[4] = {{quad.uv.x, quad.uv.y}, {quad.uv.x, quad.uv.w},
                                    {quad.uv.z, quad.uv.y}, {quad.uv.z, quad.uv.w}};
    static const int kOrder[6] = {0, 1, 2, 2, 1, 3};
    for (int i : kOrder)
        PutVertex(list, final_position.x + corners[i].x, final_position.y + corners[i].y, uvs[i].x,
                  uvs[i].y, colour);
}

void EmitLayoutVertex(VertexList_2D& list, const Vector2D<float>& final_position,
                          const Vector2D<float>& anchor, float scale, float rotation_degrees,
                          const Vector2D<float>& position, const Vector2D<float>& uv,
                          const Vector4D<float>& colour) {
    const Vector2D<float> p =
        Rotation(rotation_degrees).Apply((position.x - anchor.x) * scale, (position.y - anchor.y) * scale);
    PutVertex(list, final_position.x + p.x, final_position.y + p.y, uv.x, uv.y, colour);
}

bool EmitLayoutSector(VertexList_2D& list, const Vector2D<float>& final_position,
                          const Vector2D<float>& half_size, float start_degrees,
                          float sweep_degrees, const Vector4D<float>& colour) {
    if (start_degrees > sweep_degrees || !IsLayoutSector(sweep_degrees)) return false;
    const float hw = half_size.x, hh = half_size.y;
    if (!(hw > 0.0f) || !(hh > 0.0f)) return false;

    // The rim runs from the lower angle to the higher one; the higher may lie
    // past 360 (the sector passes 12 o'clock), corners are met in both turns.
    const float from = Wrap360(sweep_degrees < 0.0f ? start_degrees + sweep_degrees : start_degrees);
    const float to = from + std::fabs(sweep_degrees);
    Vector2D<float> rim[2 + 4];  // a sweep below 360 passes at most 4 corners
    unsigned count = 0;
    rim[count++] = RimPoint(from, hw, hh);
    for (float turn = 0.0f; turn <= 360.0f; turn += 360.0f)
        for (const auto& corner : kCorners)
            if (corner.degrees + turn > from && corner.degrees + turn <= to)
                rim[count++] = {corner.sx * hw, corner.sy * hh};
    rim[count++] = RimPoint(Wrap360(to), hw, hh);

    const float inv_w = 1.0f / (2.0f * hw), inv_h = 1.0f / (2.0f * hh);
    const Vector2D<float> F = final_position;
    for (unsigned i = 0; i + 1 < count; ++i) {
        const Vector2D<float> a = rim[i], b = rim[i + 1];
        PutVertex(list, F.x + a.x, F.y + a.y, (a.x + hw) * inv_w, (a.y + hh) * inv_h, colour);
        PutVertex(list, F.x, F.y, 0.5f, 0.5f, colour);
        PutVertex(list, F.x + b.x, F.y + b.y, (b.x + hw) * inv_w, (b.y + hh) * inv_h, colour);
    }
    return true;
}

unsigned NinePatchVertices(const Vector4D<float>& borders, float s, const Vector2D<float>& uv_scale,
                               bool centre, const Vector2D<float>& base_size,
                               LayoutPatchVertex out[kNinePatchMaxVertices]) {
    const float L = borders.x, T = borders.y, R = borders.z, B = borders.w;
    const float total_w = L + base_size.x + R, total_h = T + base_size.y + B;

    // Screen edges of the three columns (rows): the far column is as wide as
    // the near border, while its texture range comes from the far border.
    const float xs[4] = {0.0f, s * L, total_w - 2.0f * s * L, total_w - s * L};
    const float ys[4] = {0.0f, s * T, total_h - 2.0f * s * T, total_h - s * T};
    float us[4], vs[4];
    TextureEdges(uv_scale.x, L, R, us);
    TextureEdges(uv_scale.y, T, B, vs);

    // Column and row of each patch, in the order they are appended.
    static const int kPatches[9][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1},
                                       {0, 2}, {1, 2}, {2, 2}, {1, 1}};
    static const int kCorners[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}};
    unsigned count = 0;
    for (unsigned p = 0; p < (centre ? 9u : 8u); ++p) {
        const int column = kPatches[p][0], row = kPatches[p][1];
        for (const auto& corner : kCorners) {
            const int cx = column + corner[0], cy = row + corner[1];
            out[count++] = {xs[cx], ys[cy], us[cx], vs[cy]};
        }
    }
    return count;
}

}  // namespace KW
