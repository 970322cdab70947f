// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/VertexList.h"

#include <cmath>
#include <initializer_list>

namespace KW {

// Memory passed in marks the list as external, and it is written in place from then on. With null,
// data starts null and capacity 0 until Allocate() or the first vertex grows it.
VertexListBase::VertexListBase(unsigned vertexStride, void* memory)
    : data(static_cast<unsigned char*>(memory)),
      external_memory(memory != nullptr),
      stride(vertexStride) {}

VertexListBase::~VertexListBase() {
    // Only a buffer the list owns is freed here, so caller memory outlives the list.
    if (!external_memory) free(data);
}

bool VertexListBase::Allocate(unsigned count) {
    if (!external_memory) free(data);
    data = nullptr;
    capacity = 0;
    // From here on the list holds memory of its own, which it must free.
    external_memory = false;
    // The product is taken in 64 bits so it cannot wrap. Sizes over 32 bits are refused because
    // fill_position is 32-bit. For example, 1000 vertices of 20 bytes need 20000 bytes.
    uint64_t bytes = uint64_t(count) * stride;
    if (bytes > UINT32_MAX) return false;
    // A zero count still asks for one byte, so a non-null data always means success.
    data = static_cast<unsigned char*>(malloc(bytes ? size_t(bytes) : 1));
    if (!data) return false;
    capacity = count;
    return true;
}

void VertexListBase::AdoptBuffer(unsigned char* buffer, uint32_t vertices, uint32_t room) {
    if (!external_memory) free(data);
    data = buffer;
    external_memory = false;
    capacity = room;
    vertex_count = vertices;
    // The fill position follows from the count: 6 vertices of 32 bytes give 192.
    fill_position = vertices * stride;
}

unsigned char* VertexListBase::NextVertex() {
    if (external_memory) return data + fill_position;
    if (vertex_count >= capacity) {
        // Rounds up to the next multiple of 32 strictly above the count (0 gives 32, 31 gives 32,
        // 32 gives 64), so growth always adds room. On an empty list data is null and realloc acts
        // as malloc.
        uint64_t room = (uint64_t(vertex_count) + 32) / 32 * 32;
        if (room * stride > UINT32_MAX) return nullptr;
        void* grown = realloc(data, size_t(room * stride));
        // On failure the old buffer stays valid and the writers drop the vertex.
        if (!grown) return nullptr;
        data = static_cast<unsigned char*>(grown);
        capacity = uint32_t(room);
    }
    return data + fill_position;
}

void VertexListBase::ScaleVertices(const Vector3D<float>& scale) {
    const float s[3] = {scale.x, scale.y, scale.z};
    for (uint32_t i = 0; i < vertex_count; ++i) {
        float p[3];
        // memcpy reads the three floats without assuming the byte offset is float-aligned.
        memcpy(p, data + i * stride, sizeof(p));
        for (int k = 0; k < 3; ++k) p[k] *= s[k];
        memcpy(data + i * stride, p, sizeof(p));
    }
}

Vector3D<float> VertexListBase::GetCoord(unsigned index) const {
    // An out-of-range index yields the origin instead of reading past the vertices.
    if (index >= vertex_count) return {0.0f, 0.0f, 0.0f};
    float p[3];
    memcpy(p, data + index * stride, sizeof(p));
    return {p[0], p[1], p[2]};
}

void CalculateTangents(Vector4D<float>** tangents, Vector3D<float>** bitangents,
                       const VertexListBase* list, const IndexList<unsigned short>* indices) {
    // Both outputs are cleared first, so every early return leaves them null.
    if (tangents) *tangents = nullptr;
    if (bitangents) *bitangents = nullptr;
    if (!list || !indices || !indices->indices || !tangents || !bitangents) return;
    uint32_t n = list->vertex_count;
    if (n == 0) return;
    // calloc zero-fills the sums, so a vertex in no triangle keeps zero directions.
    auto* sdir = static_cast<Vector3D<float>*>(calloc(n, sizeof(Vector3D<float>)));
    auto* tdir = static_cast<Vector3D<float>*>(calloc(n, sizeof(Vector3D<float>)));
    auto* tan = static_cast<Vector4D<float>*>(calloc(n, sizeof(Vector4D<float>)));
    if (!sdir || !tdir || !tan) {
        free(sdir);
        free(tdir);
        free(tan);
        return;
    }

    // Only whole triangles are read; one or two trailing indices are ignored.
    for (unsigned k = 0; k + 2 < indices->count; k += 3) {
        unsigned i1 = indices->indices[k], i2 = indices->indices[k + 1],
                 i3 = indices->indices[k + 2];
        if (i1 >= n || i2 >= n || i3 >= n) continue;
        Vector3D<float> e1 = list->GetCoord(i2) - list->GetCoord(i1);
        Vector3D<float> e2 = list->GetCoord(i3) - list->GetCoord(i1);
        Vector2D<float> w1 = list->GetTexCoord(i2) - list->GetTexCoord(i1);
        Vector2D<float> w2 = list->GetTexCoord(i3) - list->GetTexCoord(i1);
        // The 2D cross product of the UV edges. With w1=(1,0) and w2=(0,1), det is 1, s is e1 and
        // t is e2. It is zero when the UV triangle has no area.
        float det = w1.x * w2.y - w2.x * w1.y;
        if (det == 0.0f) continue;  // degenerate mapping: no direction to add
        float r = 1.0f / det;
        Vector3D<float> s = (e1 * w2.y - e2 * w1.y) * r;
        Vector3D<float> t = (e2 * w1.x - e1 * w2.x) * r;
        // Each triangle's directions are added to all three corners, so shared vertices sum their
        // faces.
        for (unsigned i : {i1, i2, i3}) {
            sdir[i] += s;
            tdir[i] += t;
        }
    }

    for (uint32_t i = 0; i < n; ++i) {
        Vector3D<float> normal = list->GetNormal(i);
        // Removes the part of s along the normal, leaving a tangent in the surface plane.
        Vector3D<float> t = sdir[i] - normal * normal.Dot(sdir[i]);
        t.Normalize();
        // The sign of (N x S) . T records whether the UV frame is mirrored.
        float handedness = normal.Cross(sdir[i]).Dot(tdir[i]) < 0.0f ? -1.0f : 1.0f;
        tan[i] = {t.x, t.y, t.z, handedness};
        tdir[i].Normalize();
    }
    // Only the scratch sums are freed; tan and tdir pass to the caller.
    free(sdir);
    *tangents = tan;
    *bitangents = tdir;
}

}  // namespace KW
