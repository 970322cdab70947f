// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/ScreenCover.h"

#include <cmath>

#include "render/RAL.h"

namespace KW {

namespace {

// A margin around every box (normalised device units, about two pixels of
// a 1080-line screen): pixel centres on a box's very edge stay inside.
constexpr float kMargin = 0.004f;
// Corners nearer the eye's plane than this (clip w) are not projected.
constexpr float kNearestW = 1e-4f;

}  // namespace

void ScreenCover::Clear() {
    for (float& t : top) t = kNothing;
    all = false;
}

void ScreenCover::CoverAll() {
    for (float& t : top) t = 1.0f + kMargin;
    all = true;
}

bool ScreenCover::Empty() const {
    for (float t : top)
        if (t > kNothing) return false;
    return true;
}

void ScreenCover::AddBox(const float lo[3], const float hi[3]) {
    if (all) return;
    const float* mv = RAL::GetMatrix(RAL::Matrix_ModelView);
    const float* p = RAL::GetMatrix(RAL::Matrix_Projection);
    // Clip rows x, y and w of projection times model-view (column-major).
    float m[3][4];
    const int rows[3] = {0, 1, 3};
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 4; ++col)
            m[r][col] = p[rows[r]] * mv[col * 4] + p[4 + rows[r]] * mv[col * 4 + 1] + p[8 + rows[r]] * mv[col * 4 + 2] +
                        p[12 + rows[r]] * mv[col * 4 + 3];
    float min_x = 2.0f, max_x = -2.0f, max_y = -2.0f;
    for (unsigned corner = 0; corner < 8; ++corner) {
        const float x = (corner & 1) ? hi[0] : lo[0];
        const float y = (corner & 2) ? hi[1] : lo[1];
        const float z = (corner & 4) ? hi[2] : lo[2];
        float clip[3];
        for (int r = 0; r < 3; ++r) clip[r] = m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3];
        // Behind the eye (or not a number): the box cannot be bounded.
        if (!(clip[2] > kNearestW)) {
            CoverAll();
            return;
        }
        const float nx = clip[0] / clip[2], ny = clip[1] / clip[2];
        if (!std::isfinite(nx) || !std::isfinite(ny)) {
            CoverAll();
            return;
        }
        if (nx < min_x) min_x = nx;
        if (nx > max_x) max_x = nx;
        if (ny > max_y) max_y = ny;
    }
    min_x -= kMargin;
    max_x += kMargin;
    max_y += kMargin;
    if (max_x < -1.0f || min_x > 1.0f || max_y < -1.0f) return;
    if (max_y > 1.0f + kMargin) max_y = 1.0f + kMargin;
    const auto column = [](float x) {
        const float c = std::floor((x + 1.0f) * 0.5f * float(kColumns));
        return c < 0.0f ? 0u : c >= float(kColumns) ? kColumns - 1 : unsigned(c);
    };
    for (unsigned c = column(min_x), last = column(max_x); c <= last; ++c)
        if (top[c] < max_y) top[c] = max_y;
}

}  // namespace KW
