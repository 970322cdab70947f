// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the voxel tests: a removal-callback recorder and a
// dynamic voxel that counts its instances.
#pragma once

#include <vector>

#include "foundation/Closure.h"
#include "voxel/VoxelWorld.h"

struct Removal {
    KW::VoxelChunk* chunk;
    uint32_t value;
    KW::Vector3D<unsigned> local;
    KW::RemovalCause cause;
};

// Records every removal the world asks about and answers with `allow`.
struct RemovalRecorder {
    std::vector<Removal> seen;
    bool allow = true;

    bool OnRemove(KW::VoxelChunk* chunk, const KW::Voxel& cell, const KW::Vector3D<unsigned>& local,
                  KW::RemovalCause cause) {
        seen.push_back({chunk, cell.value, local, cause});
        return allow;
    }

    void Install(KW::VoxelWorld& space) {
        KW::ClosureDispMethod_4R<RemovalRecorder, KW::VoxelChunk*, const KW::Voxel&,
                                 const KW::Vector3D<unsigned>&, KW::RemovalCause, bool>
            closure(this, &RemovalRecorder::OnRemove);
        space.SetRemoveVoxelClosure(&closure);
        space.removal_callback_enabled = true;
    }
};

// Knows how many of its kind are alive, so tests see deletions and leaks.
struct CountedVoxel : KW::DynamicVoxel {
    static inline int alive = 0;
    int tag;
    explicit CountedVoxel(int t = 0, float life = 1.0f) : tag(t) {
        lifetime = life;
        ++alive;
    }
    ~CountedVoxel() override { --alive; }
};

inline KW::Vector3D<unsigned> V(unsigned x, unsigned y, unsigned z) { return {x, y, z}; }
