// SPDX-License-Identifier: GPL-3.0-or-later
// Interleaved client-side vertex arrays, filled vertex by vertex on the CPU
// and handed to the render layer by Bind().
//
// A vertex is the position, then the texture coordinates, the colour and the
// normal, packed without gaps. Fonts use VertexList<float, 2, float, 2,
// unsigned char, 4, float, 0> (20 bytes a vertex); layouts and the parallax
// background use the float-colour form (32 bytes).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/Vector.h"
#include "render/RAL.h"

namespace KW {

class VertexListBase {
public:
    // Over caller memory when data is non-null: that memory is never freed
    // by the list. Its size is the caller's business (capacity stays 0).
    VertexListBase(unsigned stride, void* memory);
    virtual ~VertexListBase();
    VertexListBase(const VertexListBase&) = delete;
    VertexListBase& operator=(const VertexListBase&) = delete;

    // Makes room for count vertices in memory the list owns from then on
    // (caller memory is left to the caller, never freed). Vertex count and
    // fill position stay: to refill a list, Reset() it. Returns false, with
    // no buffer, when the memory cannot be had.
    virtual bool Allocate(unsigned count);
    virtual void Bind() = 0;
    virtual void Vertex_3p(float x, float y, float z) = 0;
    virtual void Vertex_3p2t3n(float x, float y, float z, float u, float v, float nx, float ny,
                               float nz) = 0;
    virtual void ScaleVertices(const Vector3D<float>& scale);
    virtual void ScaleNormals(const Vector3D<float>& scale) = 0;
    virtual void ReverseNormals() = 0;
    // Draws every normal as a line of the given length (for debugging).
    virtual void ShowNormals(float length) = 0;
    virtual Vector3D<float> GetCoord(unsigned index) const;
    virtual Vector2D<float> GetTexCoord(unsigned index) const = 0;
    virtual Vector3D<float> GetNormal(unsigned index) const = 0;
    virtual void Vertex_3vp2vt4vc(const float* position, const float* texcoord,
                                  const float* colour) = 0;

    void Reset() {
        vertex_count = 0;
        fill_position = 0;
    }
    unsigned Stride() const { return stride; }

    unsigned char* data;
    uint32_t vertex_count = 0;
    uint32_t fill_position = 0;  // vertex_count * stride
    RAL::VertexMode primitive_type = RAL::VertexMode_Triangles;
    bool external_memory;
    uint32_t capacity = 0;

protected:
    // The address of the next vertex, or null when it does not fit. Lists
    // on memory of their own grow (in steps of 32 vertices); caller memory
    // of unknown size is written as the caller sized it.
    unsigned char* NextVertex();
    void CommitVertex() {
        vertex_count += 1;
        fill_position += stride;
    }
    // Replaces the data with a buffer the list owns.
    void AdoptBuffer(unsigned char* buffer, uint32_t vertices, uint32_t room);

    const unsigned stride;
};

template <typename T>
struct IndexList {
    T* indices = nullptr;
    unsigned count = 0;  // three per triangle
};

// Per-vertex tangents (xyz plus the handedness in w) and bitangents from the
// positions, texture coordinates and a triangle index list. Both arrays have
// vertex_count entries, are allocated with malloc and are the caller's to
// free(); they stay null when the list or the indices are missing.
void CalculateTangents(Vector4D<float>** tangents, Vector3D<float>** bitangents,
                       const VertexListBase* list, const IndexList<unsigned short>* indices);

template <typename T> struct AttribTypeOf;
template <> struct AttribTypeOf<float> { static constexpr RAL::AttribType value = RAL::Attrib_Float; };
template <> struct AttribTypeOf<unsigned char> { static constexpr RAL::AttribType value = RAL::Attrib_UnsignedByte; };
template <> struct AttribTypeOf<short> { static constexpr RAL::AttribType value = RAL::Attrib_Short; };
template <> struct AttribTypeOf<signed char> { static constexpr RAL::AttribType value = RAL::Attrib_Byte; };
template <> struct AttribTypeOf<unsigned short> { static constexpr RAL::AttribType value = RAL::Attrib_UnsignedShort; };

template <typename PositionType, unsigned PositionCount, typename TexCoordType,
          unsigned TexCoordCount, typename ColourType, unsigned ColourCount, typename NormalType,
          unsigned NormalCount>
class VertexList : public VertexListBase {
    static_assert(sizeof(PositionType) == sizeof(float) && PositionCount >= 2,
                  "the writers store float positions");

public:
    static constexpr unsigned kTexCoordOffset = PositionCount * sizeof(PositionType);
    static constexpr unsigned kColourOffset = kTexCoordOffset + TexCoordCount * sizeof(TexCoordType);
    static constexpr unsigned kNormalOffset = kColourOffset + ColourCount * sizeof(ColourType);
    static constexpr unsigned kStride = kNormalOffset + NormalCount * sizeof(NormalType);
    static_assert(kStride >= 3 * sizeof(float), "every writer stores three position floats");

    explicit VertexList(void* memory = nullptr) : VertexListBase(kStride, memory) {}

    void Bind() override {
        RAL::VertexPointer(PositionCount, AttribTypeOf<PositionType>::value, kStride, data);
        if (TexCoordCount > 0) {
            RAL::TexCoordPointer(TexCoordCount, AttribTypeOf<TexCoordType>::value, kStride,
                                 data + kTexCoordOffset);
        }
        RAL::EnableArray(RAL::VertexArray_TexCoord, TexCoordCount > 0);
        if (ColourCount > 0) {
            RAL::ColorPointer(ColourCount, AttribTypeOf<ColourType>::value, kStride,
                              data + kColourOffset);
        }
        RAL::EnableArray(RAL::VertexArray_Color, ColourCount > 0);
        if (NormalCount > 0)
            RAL::NormalPointer(AttribTypeOf<NormalType>::value, kStride, data + kNormalOffset);
        RAL::EnableArray(RAL::VertexArray_Normal, NormalCount > 0);
    }

    void Vertex_3p(float x, float y, float z) override {
        unsigned char* v = NextVertex();
        if (!v) return;
        StorePosition(v, x, y, z);
        CommitVertex();
    }

    void Vertex_3p2t3n(float x, float y, float z, float u, float tv, float nx, float ny,
                       float nz) override {
        unsigned char* v = NextVertex();
        if (!v) return;
        StorePosition(v, x, y, z);
        const float uv[2] = {u, tv};
        Store<TexCoordType, TexCoordCount, 2>(v + kTexCoordOffset, uv);
        const float n[3] = {nx, ny, nz};
        Store<NormalType, NormalCount, 3>(v + kNormalOffset, n);
        CommitVertex();
    }

    void Vertex_3vp2vt4vc(const float* position, const float* texcoord,
                          const float* colour) override {
        unsigned char* v = NextVertex();
        if (!v) return;
        StorePosition(v, position[0], position[1], position[2]);
        Store<TexCoordType, TexCoordCount, 2>(v + kTexCoordOffset, texcoord);
        Store<ColourType, ColourCount, 4>(v + kColourOffset, colour);
        CommitVertex();
    }

    void ScaleNormals(const Vector3D<float>& scale) override {
        if (NormalCount < 3) return;
        const float s[3] = {scale.x, scale.y, scale.z};
        for (uint32_t i = 0; i < vertex_count; ++i) {
            NormalType* n = reinterpret_cast<NormalType*>(data + i * kStride + kNormalOffset);
            for (unsigned k = 0; k < 3; ++k) n[k] = NormalType(float(n[k]) * s[k]);
        }
    }

    void ReverseNormals() override {
        if (NormalCount < 3) return;
        for (uint32_t i = 0; i < vertex_count; ++i) {
            NormalType* n = reinterpret_cast<NormalType*>(data + i * kStride + kNormalOffset);
            for (unsigned k = 0; k < 3; ++k) n[k] = NormalType(-float(n[k]));
        }
    }

    void ShowNormals(float length) override {
        if (NormalCount < 3 || vertex_count == 0) return;
        VertexList<float, 3, float, 0, float, 0, float, 0> lines;
        if (!lines.Allocate(vertex_count * 2)) return;
        for (uint32_t i = 0; i < vertex_count; ++i) {
            Vector3D<float> p = GetCoord(i), n = GetNormal(i);
            lines.Vertex_3p(p.x, p.y, p.z);
            lines.Vertex_3p(p.x + n.x * length, p.y + n.y * length, p.z + n.z * length);
        }
        lines.Bind();
        RAL::DrawArrays(RAL::VertexMode_Lines, 0, lines.vertex_count);
    }

    Vector2D<float> GetTexCoord(unsigned index) const override {
        if (TexCoordCount < 2 || index >= vertex_count) return {0.0f, 0.0f};
        const TexCoordType* t =
            reinterpret_cast<const TexCoordType*>(data + index * kStride + kTexCoordOffset);
        return {float(t[0]), float(t[1])};
    }

    Vector3D<float> GetNormal(unsigned index) const override {
        if (NormalCount < 3 || index >= vertex_count) return {0.0f, 0.0f, 0.0f};
        const NormalType* n =
            reinterpret_cast<const NormalType*>(data + index * kStride + kNormalOffset);
        return {float(n[0]), float(n[1]), float(n[2])};
    }

    // Splits every triangle (A, B, C) into (A, B, M) and (M, B, C), M being
    // the midpoint of A and C in every component, `levels` times over.
    // Vertices after the last whole triangle are dropped. The count and
    // fill position become the vertices written. Returns false (list
    // unchanged) when the memory cannot be had.
    bool IncreaseTesselation(unsigned levels) {
        for (unsigned level = 0; level < levels; ++level)
            if (!SplitTrianglesOnce()) return false;
        return true;
    }

private:
    static void StorePosition(unsigned char* v, float x, float y, float z) {
        // Three floats, whatever the position count: with two components the
        // third lands in the first texture coordinate, which the writers
        // that take texture coordinates overwrite next.
        const float p[3] = {x, y, z};
        memcpy(v, p, sizeof(p));
    }

    // Colours in bytes take the float truncated to an integer, low byte.
    template <typename T, unsigned Count, unsigned Given>
    static void Store(unsigned char* at, const float* values) {
        T* out = reinterpret_cast<T*>(at);
        for (unsigned k = 0; k < Count && k < Given; ++k) {
            if (sizeof(T) == 1)
                out[k] = T(int(values[k]) & 0xFF);
            else
                out[k] = T(values[k]);
        }
    }

    template <typename T, unsigned Count>
    static void Midpoint(unsigned char* out, const unsigned char* a, const unsigned char* c) {
        T* o = reinterpret_cast<T*>(out);
        const T* pa = reinterpret_cast<const T*>(a);
        const T* pc = reinterpret_cast<const T*>(c);
        for (unsigned k = 0; k < Count; ++k)
            o[k] = T(float(pa[k]) + (float(pc[k]) - float(pa[k])) * 0.5f);
    }

    static void MidpointVertex(unsigned char* m, const unsigned char* a, const unsigned char* c) {
        Midpoint<PositionType, PositionCount>(m, a, c);
        Midpoint<TexCoordType, TexCoordCount>(m + kTexCoordOffset, a + kTexCoordOffset,
                                              c + kTexCoordOffset);
        Midpoint<ColourType, ColourCount>(m + kColourOffset, a + kColourOffset, c + kColourOffset);
        Midpoint<NormalType, NormalCount>(m + kNormalOffset, a + kNormalOffset, c + kNormalOffset);
    }

    bool SplitTrianglesOnce() {
        uint32_t triangles = vertex_count / 3;
        uint64_t written = uint64_t(triangles) * 6;
        if (written > UINT32_MAX / kStride) return false;
        unsigned char* out = static_cast<unsigned char*>(malloc(written ? written * kStride : 1));
        if (!out) return false;
        for (uint32_t t = 0; t < triangles; ++t) {
            const unsigned char* a = data + (t * 3) * kStride;
            const unsigned char* b = a + kStride;
            const unsigned char* c = b + kStride;
            unsigned char* o = out + t * 6 * kStride;
            memcpy(o, a, kStride);
            memcpy(o + kStride, b, kStride);
            MidpointVertex(o + 2 * kStride, a, c);
            memcpy(o + 3 * kStride, o + 2 * kStride, kStride);
            memcpy(o + 4 * kStride, b, kStride);
            memcpy(o + 5 * kStride, c, kStride);
        }
        AdoptBuffer(out, uint32_t(written), uint32_t(written));
        return true;
    }
};

typedef VertexList<float, 2, float, 2, unsigned char, 4, float, 0> VertexList_Font;
typedef VertexList<float, 2, float, 2, float, 4, float, 0> VertexList_2D;

}  // namespace KW
