// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>

#include "render/RAL.h"
#include "render/VertexList.h"

using namespace KW;

namespace {

// Eight floats, 32 bytes, matching kStride of VertexList_2D: position x, y, then u, v, then the r,
// g, b, a colour, so one vertex can be copied with memcpy.
struct V2D {
    float x, y, u, v, r, g, b, a;
};

// z is passed as 0 because the 2D layout stores only x and y; the third position float is written
// over by u.
void Add(VertexList_2D& list, const V2D& v) {
    const float p[3] = {v.x, v.y, 0.0f}, t[2] = {v.u, v.v}, c[4] = {v.r, v.g, v.b, v.a};
    list.Vertex_3vp2vt4vc(p, t, c);
}

// Reads raw bytes at i * Stride with no bounds check, so i must be below vertex_count.
V2D Read(const VertexList_2D& list, unsigned i) {
    V2D v;
    memcpy(&v, list.data + i * list.Stride(), sizeof(v));
    return v;
}

void ExpectVertex(const V2D& got, const V2D& want) {
    const float* g = &got.x;
    const float* w = &want.x;
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(g[k], w[k]) << "component " << k;
}

}  // namespace

// The font layout is 20 bytes: two position floats, two texture floats and four colour bytes.
// fill_position counts bytes, so two vertices give 40.
TEST(VertexList, LayoutsAndByteColours) {
    EXPECT_EQ(VertexList_Font::kStride, 20u);
    EXPECT_EQ(VertexList_2D::kStride, 32u);
    VertexList_Font font;
    ASSERT_TRUE(font.Allocate(2));
    const float p[3] = {1, 2, 99}, t[2] = {0.25f, 0.75f}, c[4] = {255, 128, 0, 255};
    font.Vertex_3vp2vt4vc(p, t, c);
    font.Vertex_3vp2vt4vc(p, t, c);
    EXPECT_EQ(font.vertex_count, 2u);
    EXPECT_EQ(font.fill_position, 40u);
    const unsigned char expected[4] = {0xFF, 0x80, 0x00, 0xFF};
    // Offset 20 + 16 is the colour of the second vertex; float colour 255 becomes byte 0xFF and
    // 128 becomes 0x80.
    EXPECT_EQ(memcmp(font.data + 20 + 16, expected, 4), 0);
    // The third position float went into u and was overwritten by it.
    EXPECT_EQ(font.GetTexCoord(1), (Vector2D<float>{0.25f, 0.75f}));
    // GetCoord's z reads the third float, which now holds u (0.25).
    EXPECT_EQ(font.GetCoord(0), (Vector3D<float>{1, 2, 0.25f}));
    EXPECT_EQ(font.GetNormal(0), (Vector3D<float>{0, 0, 0}));
    EXPECT_EQ(font.GetCoord(5), (Vector3D<float>{0, 0, 0}));  // past the end

    font.Reset();
    // z = 5 is lost to u again, and the normal has nowhere to go in this layout.
    font.Vertex_3p2t3n(3, 4, 5, 0.5f, 0.125f, 0, 0, 1);
    EXPECT_EQ(font.GetCoord(0), (Vector3D<float>{3, 4, 0.5f}));
    EXPECT_EQ(font.GetTexCoord(0), (Vector2D<float>{0.5f, 0.125f}));
    // x 3*2 = 6 and y 4*3 = 12, while the third float, which is u = 0.5, becomes 0.5*4 = 2.
    font.ScaleVertices({2, 3, 4});  // scales u by z as well
    EXPECT_EQ(font.GetCoord(0), (Vector3D<float>{6, 12, 2.0f}));
    // Both calls must be harmless on a layout without normals.
    font.ReverseNormals();  // no normals: nothing to do
    font.ScaleNormals({2, 2, 2});
}

TEST(VertexList, BindHandsTheLayoutToTheRenderLayer) {
    VertexList_Font font;
    ASSERT_TRUE(font.Allocate(4));
    RAL::InitSoft();
    RAL::EnableArray(RAL::VertexArray_Vertex);
    // The normal array is enabled first to check that Bind turns off what its layout lacks.
    RAL::EnableArray(RAL::VertexArray_Normal);
    font.Bind();
    const RAL::VertexElementInfo* e = RAL::vertex_element_info;
    EXPECT_EQ(e[RAL::VertexArray_Vertex].pointer, font.data);
    EXPECT_EQ(e[RAL::VertexArray_Vertex].stride, 20u);
    EXPECT_EQ(e[RAL::VertexArray_TexCoord].pointer, font.data + 8);
    EXPECT_EQ(e[RAL::VertexArray_Color].pointer, font.data + 16);
    EXPECT_EQ(e[RAL::VertexArray_Color].type, RAL::Attrib_UnsignedByte);
    EXPECT_EQ(e[RAL::VertexArray_Color].components, 4u);
    // 0x7 is three bits: vertex, texcoord and colour.
    EXPECT_EQ(RAL::enabled_draw_arrays, 0x7u);  // vertex, texcoord, colour; no normal
    VertexList_2D layout;
    ASSERT_TRUE(layout.Allocate(4));
    layout.Bind();
    // The 2D layout's colours are floats at the same offset 16, and Bind hands that type over.
    EXPECT_EQ(e[RAL::VertexArray_Color].type, RAL::Attrib_Float);
    EXPECT_EQ(e[RAL::VertexArray_Color].pointer, layout.data + 16);
}

TEST(VertexList, CallerMemoryIsNeverFreedButAReallocationIsOwned) {
    // Stack memory: freeing it would crash (or be reported by ASan).
    alignas(float) unsigned char memory[32 * 4];
    {
        VertexList_2D list(memory);
        EXPECT_TRUE(list.external_memory);
        // For caller memory the list records no capacity, and the vertex is written into that
        // memory as it is.
        EXPECT_EQ(list.capacity, 0u);
        Add(list, {1, 2, 0, 0, 1, 1, 1, 1});
        EXPECT_EQ(list.data, memory);
        EXPECT_EQ(list.vertex_count, 1u);
    }
    {
        VertexList_2D list(memory);
        // Allocate replaces the caller's pointer with a buffer of its own and clears
        // external_memory, so the destructor frees only that buffer.
        ASSERT_TRUE(list.Allocate(8));  // the new buffer belongs to the list
        EXPECT_NE(list.data, memory);
        EXPECT_FALSE(list.external_memory);
        EXPECT_EQ(list.capacity, 8u);
    }  // freed here; a leak is reported by the sanitizer build
}

TEST(VertexList, OwnedMemoryGrowsInsteadOfOverflowing) {
    VertexList_2D list;
    ASSERT_TRUE(list.Allocate(2));
    // Starting from room for 2, the list keeps growing as vertices arrive, and earlier vertices
    // survive every reallocation.
    for (int i = 0; i < 70; ++i) Add(list, {float(i), 0, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(list.vertex_count, 70u);
    EXPECT_GE(list.capacity, 70u);
    EXPECT_FLOAT_EQ(Read(list, 69).x, 69.0f);
    EXPECT_FLOAT_EQ(Read(list, 1).x, 1.0f);
    VertexList_Font unallocated;
    // A list that was never allocated gets its buffer on the first vertex.
    unallocated.Vertex_3p(1, 2, 3);
    EXPECT_EQ(unallocated.vertex_count, 1u);
}

TEST(VertexList, TessellationSplitsEveryTriangle) {
    const V2D A = {0, 0, 0, 0, 1, 0, 0, 1}, B = {10, 0, 1, 0, 0, 1, 0, 1},
              C = {0, 10, 0, 1, 0, 0, 1, 0};
    // M is the midpoint of C and A in every component: position (0, 5), uv (0, 0.5), and the
    // average of their colours.
    const V2D M = {0, 5, 0, 0.5f, 0.5f, 0, 0.5f, 0.5f};
    VertexList_2D list;
    ASSERT_TRUE(list.Allocate(3));
    Add(list, A);
    Add(list, B);
    Add(list, C);
    // Level 0 leaves the list as it is.
    ASSERT_TRUE(list.IncreaseTesselation(0));
    EXPECT_EQ(list.vertex_count, 3u);
    // Level 1 splits ABC at the midpoint of edge CA into ABM and MBC, and grows the buffer to
    // exactly 6 vertices.
    ASSERT_TRUE(list.IncreaseTesselation(1));
    ASSERT_EQ(list.vertex_count, 6u);
    EXPECT_EQ(list.fill_position, 6u * 32u);
    EXPECT_EQ(list.capacity, 6u);
    const V2D expected[6] = {A, B, M, M, B, C};
    for (unsigned i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ExpectVertex(Read(list, i), expected[i]);
    }

    // Two more levels: 6 -> 12 -> 24 vertices, every one written.
    ASSERT_TRUE(list.IncreaseTesselation(2));
    // Each level doubles the count (6 to 12 to 24), and the last vertex of the last triangle is
    // still C.
    EXPECT_EQ(list.vertex_count, 24u);
    EXPECT_EQ(list.fill_position, 24u * 32u);
    ExpectVertex(Read(list, 23), C);

    // A trailing partial triangle is not counted as written.
    VertexList_2D partial;
    ASSERT_TRUE(partial.Allocate(5));
    for (const V2D& v : {A, B, C, A, B}) Add(partial, v);
    // Five vertices are one triangle plus two left over; only the full triangle is split, which
    // gives 6.
    ASSERT_TRUE(partial.IncreaseTesselation(1));
    EXPECT_EQ(partial.vertex_count, 6u);
}

TEST(VertexList, TangentsOfAPlanarQuad) {
    // The template arguments give 3 position floats, 2 texture floats, no colour and 3 normal
    // floats.
    VertexList<float, 3, float, 2, float, 0, float, 3> list;
    ASSERT_TRUE(list.Allocate(4));
    list.Vertex_3p2t3n(0, 0, 0, 0, 0, 0, 0, 1);
    list.Vertex_3p2t3n(2, 0, 0, 1, 0, 0, 0, 1);
    list.Vertex_3p2t3n(2, 2, 0, 1, 1, 0, 0, 1);
    list.Vertex_3p2t3n(0, 2, 0, 0, 1, 0, 0, 1);
    unsigned short idx[6] = {0, 1, 2, 0, 2, 3};
    IndexList<unsigned short> indices;
    indices.indices = idx;
    indices.count = 6;
    Vector4D<float>* tangents = nullptr;
    Vector3D<float>* bitangents = nullptr;
    // The quad lies in the xy plane with u along x and v along y, so every tangent is +x with
    // handedness w = 1 and every bitangent is +y.
    CalculateTangents(&tangents, &bitangents, &list, &indices);
    ASSERT_NE(tangents, nullptr);
    ASSERT_NE(bitangents, nullptr);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_NEAR(tangents[i].x, 1.0f, 1e-5f);
        EXPECT_NEAR(tangents[i].y, 0.0f, 1e-5f);
        EXPECT_FLOAT_EQ(tangents[i].w, 1.0f);
        EXPECT_NEAR(bitangents[i].y, 1.0f, 1e-5f);
    }
    // The buffers are released with free, so CalculateTangents allocates them with the malloc
    // family.
    free(tangents);
    free(bitangents);

    list.ReverseNormals();
    // Reversing negates each normal: (0,0,1) becomes (0,0,-1).
    EXPECT_EQ(list.GetNormal(2), (Vector3D<float>{0, 0, -1}));
    // A null list sets the output to null instead of allocating.
    CalculateTangents(&tangents, &bitangents, nullptr, &indices);
    EXPECT_EQ(tangents, nullptr);
    unsigned short bad[3] = {0, 1, 9};  // index past the list: skipped
    indices.indices = bad;
    indices.count = 3;
    // A triangle with an out-of-range index is skipped, but the output arrays are still allocated.
    CalculateTangents(&tangents, &bitangents, &list, &indices);
    ASSERT_NE(tangents, nullptr);
    free(tangents);
    free(bitangents);
}
