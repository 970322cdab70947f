// SPDX-License-Identifier: GPL-3.0-or-later
// KW::ScreenCover: where on the screen a pass drew, as a skyline. The view
// is cut into columns; each keeps the highest point (normalised device y,
// -1 to 1) that anything drawn into it reaches. Boxes are taken in the
// model-view coordinates current when they are added and projected with the
// current projection, so a world adds the bounds of what it draws as it
// draws them. The cover is conservative: every pixel the boxes' contents can
// reach lies below its column's top; a box reaching behind the eye covers
// the whole view.
//
// A picture that only shows on what was drawn (a glow tested against the
// depth the scene left) can be cut to the runs of the skyline instead of
// being rasterised over the whole screen.
#pragma once

namespace KW {

class ScreenCover {
public:
    static constexpr unsigned kColumns = 64;
    // Nothing drawn reaches below this top.
    static constexpr float kNothing = -2.0f;

    ScreenCover() { Clear(); }
    void Clear();
    // Everything: a box we cannot bound on the screen.
    void CoverAll();
    // The axis-aligned box from lo to hi, in the current model-view
    // coordinates, through the current projection.
    void AddBox(const float lo[3], const float hi[3]);

    bool Empty() const;
    bool All() const { return all; }
    float Top(unsigned column) const { return top[column]; }
    // The left edge of a column in normalised device x.
    static float ColumnLeft(unsigned column) { return -1.0f + 2.0f * float(column) / float(kColumns); }

    // Calls f(x0, x1, top) for each run of neighbouring columns with the
    // same top (normalised device coordinates), left to right, skipping the
    // columns nothing reaches.
    template <typename F>
    void ForEachRun(F&& f) const {
        unsigned c = 0;
        while (c < kColumns) {
            unsigned end = c + 1;
            while (end < kColumns && top[end] == top[c]) ++end;
            if (top[c] > kNothing) f(ColumnLeft(c), ColumnLeft(end), top[c]);
            c = end;
        }
    }

private:
    float top[kColumns];
    bool all = false;
};

}  // namespace KW
