// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/PicturePatches.h"

#include <cmath>
#include <map>
#include <tuple>

namespace KW {

namespace {

// What one screen pixel costs on llvmpipe (bench_fill at 1920 x 1080: a
// layer of vertex colours against one of a magnified bilinear texture), and
// what one more rectangle (two triangles) costs whatever its size; in
// nanoseconds.
constexpr float kPlainPixelCost = 1.7f;
constexpr float kTexturedPixelCost = 7.2f;
constexpr float kRectangleCost = 2500.0f;
// Strip widths (in texels) the cut tries; it keeps the cheapest.
constexpr unsigned kStripWidths[] = {2, 4, 8, 16, 32};
// Below half a step a value shows as nothing.
constexpr float kInvisible = 0.5f;

// The strip's values at its sample points: every texel centre across,
// down the strip's top edge, the texel centres inside and its bottom edge.
struct Samples {
    std::vector<float> u, v;      // coordinates of the columns and the rows
    std::vector<float> value;     // 3 per point, row by row

    const float* At(unsigned row, unsigned column) const { return &value[(size_t(row) * u.size() + column) * 3]; }
    unsigned Columns() const { return unsigned(u.size()); }
    unsigned Rows() const { return unsigned(v.size()); }
};

const uint8_t* Texel(const PictureTexels& p, long column, long row) {
    const long w = long(p.width), h = long(p.height);
    if (p.repeat) {
        column = ((column % w) + w) % w;
        row = ((row % h) + h) % h;
    } else {
        column = column < 0 ? 0 : (column >= w ? w - 1 : column);
        row = row < 0 ? 0 : (row >= h ? h - 1 : row);
    }
    return p.rgba + (size_t(row) * p.width + size_t(column)) * 4;
}

float Shown(const PictureCutOptions& o, const uint8_t* texel, unsigned channel) {
    if (!o.premultiply) return float(texel[channel]);
    return float(texel[channel]) * float(texel[3]) * (1.0f / 255.0f) * o.alpha_scale;
}

// The value at a texel column (its centre) and any v, filtered down v only.
float ColumnValue(const PictureTexels& p, const PictureCutOptions& o, long column, float v, unsigned channel) {
    const float y = v * float(p.height) - 0.5f;
    const float row = std::floor(y);
    const float f = y - row;
    const float a = Shown(o, Texel(p, column, long(row)), channel);
    const float b = Shown(o, Texel(p, column, long(row) + 1), channel);
    return a + (b - a) * f;
}

Samples Sample(const PictureTexels& p, const PictureCutOptions& o, float v0, float v1) {
    Samples s;
    // Repeated: one period from the first texel centre. Clamped: the
    // edges as well, where the border texels' values go on.
    std::vector<long> texel_column;
    if (!p.repeat) {
        s.u.push_back(0.0f);
        texel_column.push_back(0);
    }
    const unsigned centres = p.repeat ? p.width + 1 : p.width;
    for (unsigned c = 0; c < centres; ++c) {
        s.u.push_back((float(c) + 0.5f) / float(p.width));
        texel_column.push_back(long(c));
    }
    if (!p.repeat) {
        s.u.push_back(1.0f);
        texel_column.push_back(long(p.width) - 1);
    }
    const unsigned columns = unsigned(s.u.size());
    s.v.push_back(v0);
    for (unsigned r = 0; r < p.height; ++r) {
        const float centre = (float(r) + 0.5f) / float(p.height);
        if (centre > v0 && centre < v1) s.v.push_back(centre);
    }
    s.v.push_back(v1);
    s.value.resize(s.u.size() * s.v.size() * 3);
    for (unsigned r = 0; r < s.Rows(); ++r)
        for (unsigned c = 0; c < columns; ++c)
            for (unsigned k = 0; k < 3; ++k)
                s.value[(size_t(r) * columns + c) * 3 + k] = ColumnValue(p, o, texel_column[c], s.v[r], k);
    return s;
}

// Gouraud shading of a rectangle with corner values c00 (top left), c10,
// c01, c11 at (s, t) in 0..1, split from the top left to the bottom right.
float Shade(float c00, float c10, float c01, float c11, float s, float t) {
    if (s >= t) return c00 + s * (c10 - c00) + t * (c11 - c10);
    return c00 + t * (c01 - c00) + s * (c11 - c01);
}

// Whether the rectangle of columns ca..cb and rows a..b is plain: every
// sample within the tolerance of the shading of its corners.
bool Fits(const Samples& s, unsigned ca, unsigned cb, unsigned a, unsigned b, float tolerance) {
    const float* c00 = s.At(a, ca);
    const float* c10 = s.At(a, cb);
    const float* c01 = s.At(b, ca);
    const float* c11 = s.At(b, cb);
    const float height = s.v[b] - s.v[a], width = s.u[cb] - s.u[ca];
    for (unsigned r = a; r <= b; ++r) {
        const float t = (s.v[r] - s.v[a]) / height;
        for (unsigned c = ca; c <= cb; ++c) {
            const float x = (s.u[c] - s.u[ca]) / width;
            const float* value = s.At(r, c);
            for (unsigned k = 0; k < 3; ++k)
                if (std::fabs(Shade(c00[k], c10[k], c01[k], c11[k], x, t) - value[k]) > tolerance) return false;
        }
    }
    return true;
}

bool ShowsNothing(const Samples& s, unsigned ca, unsigned cb, unsigned a, unsigned b) {
    for (unsigned r = a; r <= b; ++r)
        for (unsigned c = ca; c <= cb; ++c)
            for (unsigned k = 0; k < 3; ++k)
                if (s.At(r, c)[k] >= kInvisible) return false;
    return true;
}

struct Rectangle {
    unsigned ca, cb, a, b;
    bool textured;
};

// Runs down each strip of `width` columns (plain as long as they stay
// plain, textured until a plain pair of rows follows), then joins a run to
// the one beside it with the same rows when the union is still plain (or
// both are textured, which always joins).
std::vector<Rectangle> Cut(const Samples& s, unsigned width, float tolerance) {
    std::vector<Rectangle> done;
    std::map<std::tuple<unsigned, unsigned, bool>, size_t> open;  // runs of the last strip
    const unsigned last = s.Columns() - 1;
    for (unsigned ca = 0; ca < last; ca += width) {
        const unsigned cb = ca + width < last ? ca + width : last;
        std::map<std::tuple<unsigned, unsigned, bool>, size_t> next;
        for (unsigned a = 0; a + 1 < s.Rows();) {
            unsigned b = a + 1;
            const bool plain = Fits(s, ca, cb, a, b, tolerance);
            if (plain) {
                while (b + 1 < s.Rows() && Fits(s, ca, cb, a, b + 1, tolerance)) ++b;
            } else {
                while (b + 1 < s.Rows() && !Fits(s, ca, cb, b, b + 1, tolerance)) ++b;
            }
            const auto key = std::make_tuple(a, b, !plain);
            auto left = open.find(key);
            if (left != open.end() && (!plain || Fits(s, done[left->second].ca, cb, a, b, tolerance))) {
                done[left->second].cb = cb;
                next[key] = left->second;
            } else {
                next[key] = done.size();
                done.push_back({ca, cb, a, b, !plain});
            }
            a = b;
        }
        open.swap(next);
    }
    return done;
}

}  // namespace

float SamplePicture(const PictureTexels& picture, const PictureCutOptions& options, float u, float v,
                    unsigned channel) {
    const float x = u * float(picture.width) - 0.5f;
    const float column = std::floor(x);
    const float f = x - column;
    const float a = ColumnValue(picture, options, long(column), v, channel);
    const float b = ColumnValue(picture, options, long(column) + 1, v, channel);
    return a + (b - a) * f;
}

float PatchValue(const PicturePatch& patch, float u, float v, unsigned channel) {
    const float s = (u - patch.u0) / (patch.u1 - patch.u0);
    const float t = (v - patch.v0) / (patch.v1 - patch.v0);
    return 255.0f * Shade(patch.colour[0][channel], patch.colour[1][channel], patch.colour[2][channel],
                          patch.colour[3][channel], s, t);
}

std::vector<PicturePatch> CutPictureStrip(const PictureTexels& picture, float v0, float v1,
                                          const PictureCutOptions& options) {
    std::vector<PicturePatch> patches;
    if (!picture.rgba || picture.width < 2 || picture.height < 1 || !(v0 < v1)) return patches;
    const Samples s = Sample(picture, options, v0, v1);
    const float texel_area = options.texel_pixels * options.texel_pixels;
    const float column_width = float(picture.width), row_height = float(picture.height);

    std::vector<Rectangle> best;
    float best_cost = 0.0f;
    for (unsigned width : kStripWidths) {
        if (width > picture.width) break;
        std::vector<Rectangle> cut = Cut(s, width, options.tolerance);
        float cost = 0.0f;
        for (const Rectangle& r : cut) {
            if (!r.textured && options.drop_empty && ShowsNothing(s, r.ca, r.cb, r.a, r.b)) continue;
            const float area =
                (s.u[r.cb] - s.u[r.ca]) * column_width * (s.v[r.b] - s.v[r.a]) * row_height * texel_area;
            cost += kRectangleCost + area * (r.textured ? kTexturedPixelCost : kPlainPixelCost);
        }
        if (best.empty() || cost < best_cost) {
            best.swap(cut);
            best_cost = cost;
        }
    }

    for (const Rectangle& r : best) {
        if (!r.textured && options.drop_empty && ShowsNothing(s, r.ca, r.cb, r.a, r.b)) continue;
        PicturePatch patch{s.u[r.ca], s.v[r.a], s.u[r.cb], s.v[r.b], r.textured, {}};
        const unsigned corners[4][2] = {{r.a, r.ca}, {r.a, r.cb}, {r.b, r.ca}, {r.b, r.cb}};
        for (unsigned i = 0; i < 4; ++i) {
            const float* value = s.At(corners[i][0], corners[i][1]);
            for (unsigned k = 0; k < 3; ++k) patch.colour[i][k] = value[k] * (1.0f / 255.0f);
            patch.colour[i][3] = 1.0f;
        }
        patches.push_back(patch);
    }
    return patches;
}

}  // namespace KW
