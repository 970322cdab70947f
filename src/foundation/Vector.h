// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Vector2D/3D/4D: the plain value types every part of the engine passes
// around (positions, sizes, voxel coordinates, colours, rectangles).
//
// They are aggregates: brace-initialise them, copy them, compare them. The
// arithmetic is only instantiated for the element types that use it, so a
// vector of layout values carries no requirements it does not need.
// Vector4D doubles as a colour (r, g, b, a) and a rectangle (left, top,
// right, bottom); the accessors name the same four components.
#pragma once

#include <cmath>

namespace KW {

template <typename T>
struct Vector2D {
    T x, y;

    Vector2D operator+(const Vector2D& o) const { return {x + o.x, y + o.y}; }
    Vector2D operator-(const Vector2D& o) const { return {x - o.x, y - o.y}; }
    Vector2D operator*(T f) const { return {x * f, y * f}; }
    Vector2D& operator+=(const Vector2D& o) { x += o.x; y += o.y; return *this; }
    Vector2D& operator-=(const Vector2D& o) { x -= o.x; y -= o.y; return *this; }
    bool operator==(const Vector2D& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vector2D& o) const { return !(*this == o); }
    T Dot(const Vector2D& o) const { return x * o.x + y * o.y; }
    T Length() const { return std::sqrt(Dot(*this)); }
};

template <typename T>
struct Vector3D {
    T x, y, z;

    Vector3D operator+(const Vector3D& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3D operator-(const Vector3D& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3D operator*(T f) const { return {x * f, y * f, z * f}; }
    Vector3D& operator+=(const Vector3D& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3D& operator-=(const Vector3D& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3D& operator*=(T f) { x *= f; y *= f; z *= f; return *this; }
    bool operator==(const Vector3D& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3D& o) const { return !(*this == o); }
    T Dot(const Vector3D& o) const { return x * o.x + y * o.y + z * o.z; }
    Vector3D Cross(const Vector3D& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    T Length() const { return std::sqrt(Dot(*this)); }
    // Leaves a zero vector alone rather than filling it with NaNs.
    void Normalize() {
        T len = Length();
        if (len > T(0)) *this *= T(1) / len;
    }
};

template <typename T>
struct Vector4D {
    T x, y, z, w;

    T& r() { return x; }
    T& g() { return y; }
    T& b() { return z; }
    T& a() { return w; }
    const T& r() const { return x; }
    const T& g() const { return y; }
    const T& b() const { return z; }
    const T& a() const { return w; }

    T& left() { return x; }
    T& top() { return y; }
    T& right() { return z; }
    T& bottom() { return w; }
    const T& left() const { return x; }
    const T& top() const { return y; }
    const T& right() const { return z; }
    const T& bottom() const { return w; }

    bool operator==(const Vector4D& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Vector4D& o) const { return !(*this == o); }

    // Reads "#rrggbbaa" (hexadecimal pairs after a '#') into out[0..3];
    // components that are not present stay at full intensity, so "#rrggbb"
    // is opaque. Defined for unsigned char (0..255) and float (0..1).
    static void SetFromHTML(const char* text, T* out);
    // The same into this vector.
    void SetFromHTML(const char* text) {
        T c[4];
        SetFromHTML(text, c);
        x = c[0];
        y = c[1];
        z = c[2];
        w = c[3];
    }
};

template <> void Vector4D<unsigned char>::SetFromHTML(const char* text, unsigned char* out);
template <> void Vector4D<float>::SetFromHTML(const char* text, float* out);

}  // namespace KW
