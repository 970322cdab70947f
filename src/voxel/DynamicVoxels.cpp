// SPDX-License-Identifier: GPL-3.0-or-later
// The flying voxels of a VoxelWorld: the bounded list, its update pass and
// the shared vertex buffer they are drawn from in one call.
#include <cmath>
#include <cstring>

#include "render/RAL.h"
#include "voxel/VoxelWorld.h"

namespace KW {

float DynamicVoxel::anim_factor = 0.0f;

void VoxelWorld::DeleteDynamicVoxels() {
    for (uint32_t i = 0; i < dynamic_count; ++i) delete dynamic_voxels[i];
    dynamic_count = 0;
    for (DynamicVoxel* v : pending_voxels) delete v;
    pending_voxels.ResetCount();
}

void VoxelWorld::AddDynamicVoxel(DynamicVoxel* voxel) {
    if (!voxel) return;
    // While Update walks the list, an eviction could delete the voxel being
    // updated: new voxels wait for the end of the pass.
    if (updating) {
        if (!pending_voxels.Add(voxel)) delete voxel;
        return;
    }
    AppendDynamicVoxel(voxel);
}

void VoxelWorld::AppendDynamicVoxel(DynamicVoxel* voxel) {
    // No room at all (limit 0, or the world not sized yet): the voxel is
    // dropped rather than written past the buffers.
    if (dynamic_limit == 0) {
        delete voxel;
        return;
    }
    // When full, the voxel in the middle goes: the oldest half keeps flying
    // out its life, the newest half keeps the latest blast visible.
    if (dynamic_count >= dynamic_limit) {
        const uint32_t evict = dynamic_limit / 2;
        delete dynamic_voxels[evict];
        memmove(static_cast<void*>(dynamic_voxels + evict), dynamic_voxels + evict + 1,
                sizeof(DynamicVoxel*) * (dynamic_count - evict - 1));
        dynamic_count -= 1;
    }
    dynamic_voxels[dynamic_count++] = voxel;
}

void VoxelWorld::Update(float factor) {
    DynamicVoxel::anim_factor = factor;
    updating = true;
    for (uint32_t i = 0; i < dynamic_count;) {
        DynamicVoxel* v = dynamic_voxels[i];
        v->lifetime -= factor;
        v->Update();
        if (v->lifetime <= 0.0f) {
            delete v;
            dynamic_voxels[i] = dynamic_voxels[--dynamic_count];
        } else {
            ++i;
        }
    }
    updating = false;
    // Appending may evict, which is safe now that the pass is over.
    for (DynamicVoxel* v : pending_voxels) AppendDynamicVoxel(v);
    pending_voxels.ResetCount();
}

void VoxelWorld::BuildDynamicVertices() {
    const float toRadians = 0.017453292f;
    for (uint32_t i = 0; i < dynamic_count; ++i) {
        const DynamicVoxel& d = *dynamic_voxels[i];
        const float a = d.angle * toRadians;
        const float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
        const float ax = d.rotation_axis.x, ay = d.rotation_axis.y, az = d.rotation_axis.z;
        // Rows of the rotation about the axis.
        const float R[3][3] = {
            {t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay},
            {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax},
            {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c},
        };
        const float h = d.half_size;
        const float front[4][3] = {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}};
        float corner[8][3];
        for (int k = 0; k < 4; ++k)
            for (int r = 0; r < 3; ++r)
                corner[k][r] = R[r][0] * front[k][0] + R[r][1] * front[k][1] + R[r][2] * front[k][2];
        // The back corners are the front ones mirrored through the centre.
        static const int kMirror[4] = {2, 3, 0, 1};
        for (int k = 0; k < 4; ++k)
            for (int r = 0; r < 3; ++r) corner[4 + k][r] = -corner[kMirror[k]][r];

        DynamicVoxelVertex* v = dynamic_vertices + size_t(i) * 8;
        for (int k = 0; k < 8; ++k) {
            v[k].position[0] = corner[k][0] + d.position.x;
            v[k].position[1] = corner[k][1] + d.position.y;
            v[k].position[2] = corner[k][2] + d.position.z;
            memcpy(v[k].colour, d.colour, 4);
        }
        // Normals only where flat shading takes a face's colour from: the
        // corner that closes the face's triangles.
        const Vector3D<float>& n = normal_scale;
        auto normal = [](DynamicVoxelVertex& out, float x, float y, float z) {
            out.normal[0] = x;
            out.normal[1] = y;
            out.normal[2] = z;
        };
        normal(v[0], R[0][2] * n.z, R[1][2] * n.z, R[2][2] * n.z);     // front
        normal(v[6], -R[0][2] * n.z, -R[1][2] * n.z, -R[2][2] * n.z);  // back
        normal(v[2], R[0][1] * n.y, R[1][1] * n.y, R[2][1] * n.y);     // top
        normal(v[4], -R[0][1] * n.y, -R[1][1] * n.y, -R[2][1] * n.y);  // bottom
        normal(v[5], R[0][0] * n.x, R[1][0] * n.x, R[2][0] * n.x);     // right
        normal(v[3], -R[0][0] * n.x, -R[1][0] * n.x, -R[2][0] * n.x);  // left
    }
}

void VoxelWorld::RenderDynamicVoxels(const Vector3D<float>& camera, bool translate,
                                      bool setState) {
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
