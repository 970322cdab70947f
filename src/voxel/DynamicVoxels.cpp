// SPDX-License-Identifier: GPL-3.0-or-later
// The flying voxels of a VoxelWorld: the bounded list, its update pass and
// the shared vertex buffer they are drawn from in one call.
#include <cmath>
#include <cstring>

#include "voxel/VoxelWorld.h"

namespace KW {

thread_local float DynamicVoxel::anim_factor = 0.0f;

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

}  // namespace KW
