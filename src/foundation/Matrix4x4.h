// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Matrix4x4: a 4x4 matrix stored column-major, exactly as OpenGL takes
// it, so m can go straight to glLoadMatrixf. Element (row r, column c) is
// m[c * 4 + r]; elements 12, 13 and 14 hold the translation.
#pragma once

#include "foundation/Vector.h"

namespace KW {

template <typename T>
struct Matrix4x4 {
    T m[16];

    static Matrix4x4 Identity() {
        Matrix4x4 r{};
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = T(1);
        return r;
    }
    static Matrix4x4 Translation(T x, T y, T z) {
        Matrix4x4 r = Identity();
        r.m[12] = x;
        r.m[13] = y;
        r.m[14] = z;
        return r;
    }
    static Matrix4x4 Scale(T x, T y, T z) {
        Matrix4x4 r{};
        r.m[0] = x;
        r.m[5] = y;
        r.m[10] = z;
        r.m[15] = T(1);
        return r;
    }

    void SetIdentity() { *this = Identity(); }

    T& At(unsigned row, unsigned col) { return m[col * 4 + row]; }
    const T& At(unsigned row, unsigned col) const { return m[col * 4 + row]; }

    // this × o: o is applied to a vector first, as with glMultMatrix.
    Matrix4x4 operator*(const Matrix4x4& o) const {
        Matrix4x4 r;
        for (unsigned col = 0; col < 4; ++col)
            for (unsigned row = 0; row < 4; ++row) {
                T sum = T(0);
                for (unsigned k = 0; k < 4; ++k) sum += At(row, k) * o.At(k, col);
                r.At(row, col) = sum;
            }
        return r;
    }
    Matrix4x4& operator*=(const Matrix4x4& o) { return *this = *this * o; }

    bool operator==(const Matrix4x4& o) const {
        for (unsigned i = 0; i < 16; ++i)
            if (m[i] != o.m[i]) return false;
        return true;
    }
    bool operator!=(const Matrix4x4& o) const { return !(*this == o); }

    // A point (w = 1): rotated, scaled and translated. The projective row is
    // ignored, which is what every caller of a model matrix wants.
    Vector3D<T> TransformPoint(const Vector3D<T>& p) const {
        return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
                m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
    }
    // A direction (w = 0): no translation.
    Vector3D<T> TransformDirection(const Vector3D<T>& d) const {
        return {m[0] * d.x + m[4] * d.y + m[8] * d.z,
                m[1] * d.x + m[5] * d.y + m[9] * d.z,
                m[2] * d.x + m[6] * d.y + m[10] * d.z};
    }
};

}  // namespace KW
