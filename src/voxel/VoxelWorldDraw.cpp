// SPDX-License-Identifier: GPL-3.0-or-later
// src/voxel/VoxelWorld.cpp, DynamicVoxels.cpp and VoxelChunk.cpp hold the
// rest of the worlds. Drawing them: the render state of the voxel pass, the
// chunk meshes in view (rebuilt within a budget first) and the dynamic
// voxels in one call. This is the only part of the voxel folder that talks to
// GL, built as a library of its own (kw_voxel_draw), so that the storage and
// the rules built on it (kw_voxel) link no GL.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/RAL.h"
#include "render/ScreenCover.h"
#include "voxel/VoxelChunk.h"
#include "voxel/VoxelWorld.h"

namespace KW {

namespace {

// Adds the bounds of a chunk's mesh (in the chunk's coordinates) to the
// cover in slabs one voxel wide (wider only for chunks wider than
// kMaxSlabs): the box of a whole chunk would raise all its columns to its
// highest voxel. Each voxel emits vertices of its own, so every triangle
// lies within one voxel; a vertex on a slab border goes into both slabs, so
// each voxel's vertices all land in one slab's box.
void CoverChunk(const VoxelChunk& chunk, ScreenCover& cover) {
    constexpr int kMaxSlabs = 64;
    const int width = std::max(1, int(chunk.Size().x));
    const int slab = (width + kMaxSlabs - 1) / kMaxSlabs;
    const int slabs = (width + slab - 1) / slab;
    float lo[kMaxSlabs][3], hi[kMaxSlabs][3];
    for (int s = 0; s < slabs; ++s)
        for (int k = 0; k < 3; ++k) {
            lo[s][k] = 1e30f;
            hi[s][k] = -1e30f;
        }
    auto add = [&](int s, const VoxelVertex& v) {
        const float p[3] = {float(v.x), float(v.y), float(v.z)};
        for (int k = 0; k < 3; ++k) {
            lo[s][k] = std::min(lo[s][k], p[k]);
            hi[s][k] = std::max(hi[s][k], p[k]);
        }
    };
    const VoxelVertex* vertices = chunk.Vertices();
    for (uint32_t i = 0; i < chunk.VertexCount(); ++i) {
        const VoxelVertex& v = vertices[i];
        const int x = std::max(0, int(v.x));
        const int last = std::min(x / slab, slabs - 1);
        add(last, v);
        if (x % slab == 0 && x > 0 && x / slab - 1 < last) add(x / slab - 1, v);
    }
    for (int s = 0; s < slabs; ++s)
        if (lo[s][0] <= hi[s][0]) cover.AddBox(lo[s], hi[s]);
}

}  // namespace

bool VoxelChunk::Render(bool noRebuild) {
    bool rebuilt = false;
    if (dirty && !noRebuild) {
        RebuildMesh();
        rebuilt = true;
    }
    DrawMesh();
    return rebuilt;
}

void VoxelChunk::DrawMesh() const {
    if (index_count == 0) return;
    RAL::VertexPointer(3, RAL::Attrib_Short, sizeof(VoxelVertex), vertices);
    RAL::ColorPointer(4, RAL::Attrib_UnsignedByte, sizeof(VoxelVertex),
                      reinterpret_cast<const unsigned char*>(vertices) + 8);
    RAL::DrawIndices(RAL::VertexMode_Triangles, index_count, RAL::Attrib_UnsignedShort, indices);
}

void VoxelWorld::SetRenderState() {
    RAL::ShadeModel(RAL::Shade_Flat);
    RAL::EnableRenderFlag(RAL::RenderFlag_DepthTest);
    RAL::DepthMask(true);
    RAL::DisableRenderFlag(RAL::RenderFlag_Texture2D);
    RAL::DisableRenderFlag(RAL::RenderFlag_Blend);
    RAL::EnableRenderFlag(RAL::RenderFlag_CullFace);
    RAL::EnableArray(RAL::VertexArray_Color);
    RAL::DisableArray(RAL::VertexArray_Normal);
    RAL::DisableArray(RAL::VertexArray_TexCoord);
}

void VoxelWorld::Render(const Vector3D<float>& camera, const Vector3D<unsigned>& view,
                         unsigned budget, bool withDynamic, ScreenCover* cover) {
    triangles_drawn = 0;
    RAL::PushMatrix();
    RAL::Translate3f(-camera.x, -camera.y, -camera.z);
    SetRenderState();

    // A budget of 0 wraps to "no limit"; a budget of b allows b - 1 rebuilds.
    uint32_t remaining = budget - 1;
    // The camera's whole voxels; the chunk's right edge is measured from
    // there, in 64 bits so far-off cameras cannot wrap into view.
    double whole = std::trunc(-double(camera.x));
    if (!(whole > -1e15)) whole = -1e15;  // NaN too: nothing is drawn
    if (whole > 1e15) whole = 1e15;
    const int64_t left = int64_t(whole);
    auto inView = [&](unsigned cx) {
        const int64_t edge = left + int64_t(cx + 1) * chunk_size.x;
        return edge >= 0 && edge < int64_t(view.x);
    };
    uint32_t index = 0;
    for (unsigned cz = 0; cz < chunk_counts.z; ++cz)
        for (unsigned cy = 0; cy < chunk_counts.y; ++cy)
            for (unsigned cx = 0; cx < chunk_counts.x; ++cx, ++index)
                if (inView(cx) && chunks[index].IsDirty() && remaining != 0) {
                    RebuildChunk(cx, cy, cz);
                    remaining -= 1;
                }
    // Nearest layer first (z grows towards the viewer): the depth test then
    // turns away the hidden faces of the layers behind before they are
    // shaded.
    for (unsigned cz = chunk_counts.z; cz-- > 0;)
        for (unsigned cy = 0; cy < chunk_counts.y; ++cy)
            for (unsigned cx = 0; cx < chunk_counts.x; ++cx) {
                VoxelChunk& chunk = chunks[cx + cy * chunk_counts.x + cz * chunks_per_layer];
                if (!inView(cx) || chunk.IndexCount() == 0) continue;
                RAL::PushMatrix();
                RAL::Translate3f(float(cx * chunk_size.x), float(cy * chunk_size.y),
                                 float(cz * chunk_size.z));
                chunk.DrawMesh();
                if (cover) CoverChunk(chunk, *cover);
                triangles_drawn += chunk.IndexCount() / 3;
                RAL::PopMatrix();
            }

    if (withDynamic) RenderDynamicVoxels(camera, false, false, cover);
    RAL::DisableArray(RAL::VertexArray_Color);
    RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
    RAL::PopMatrix();
}

void VoxelWorld::RenderDynamicVoxels(const Vector3D<float>& camera, bool translate,
                                      bool setState, ScreenCover* cover) {
    if (dynamic_count == 0) {
        dynamic_triangles_drawn = 0;
        return;
    }
    if (translate) {
        RAL::PushMatrix();
        RAL::Translate3f(-camera.x, -camera.y, -camera.z);
    }
    if (setState) SetRenderState();
    dynamic_triangles_drawn = 12 * dynamic_count;
    BuildDynamicVertices();
    if (cover) {
        for (uint32_t i = 0; i < dynamic_count; ++i) {
            const DynamicVoxelVertex* v = dynamic_vertices + size_t(i) * 8;
            float lo[3] = {v[0].position[0], v[0].position[1], v[0].position[2]};
            float hi[3] = {lo[0], lo[1], lo[2]};
            for (int k = 1; k < 8; ++k)
                for (int c = 0; c < 3; ++c) {
                    lo[c] = std::min(lo[c], v[k].position[c]);
                    hi[c] = std::max(hi[c], v[k].position[c]);
                }
            cover->AddBox(lo, hi);
        }
    }

    const unsigned char* base = reinterpret_cast<const unsigned char*>(dynamic_vertices);
    RAL::VertexPointer(3, RAL::Attrib_Float, sizeof(DynamicVoxelVertex), base);
    RAL::NormalPointer(RAL::Attrib_Float, sizeof(DynamicVoxelVertex), base + 12);
    RAL::ColorPointer(4, RAL::Attrib_UnsignedByte, sizeof(DynamicVoxelVertex), base + 24);
    RAL::EnableArray(RAL::VertexArray_Normal);
    RAL::EnableRenderFlag(RAL::RenderFlag_Light0);
    RAL::EnableRenderFlag(RAL::RenderFlag_Lighting);
    RAL::EnableRenderFlag(RAL::RenderFlag_ColorMaterial);
    // GL transforms the light position by the model-view matrix current when
    // it is set, so the software matrix goes to GL first.
    RAL::ApplyCurrentMatrix();
    static const float kDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    static const float kAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    static const float kFromViewer[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    RAL::Light(0, RAL::Light_Diffuse, kDiffuse);
    RAL::Light(0, RAL::Light_Ambient, kAmbient);
    RAL::Light(0, RAL::Light_Position, kFromViewer);
    RAL::DrawIndices(RAL::VertexMode_Triangles, dynamic_count * 36, RAL::Attrib_UnsignedShort, dynamic_indices);

    RAL::DisableArray(RAL::VertexArray_Normal);
    RAL::DisableRenderFlag(RAL::RenderFlag_Light0);
    RAL::DisableRenderFlag(RAL::RenderFlag_Lighting);
    RAL::DisableRenderFlag(RAL::RenderFlag_ColorMaterial);
    if (translate) RAL::PopMatrix();
    if (setState) {
        RAL::DisableArray(RAL::VertexArray_Color);
        RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
    }
}

}  // namespace KW
