// SPDX-License-Identifier: GPL-3.0-or-later
// The game's own res.xml: every item names a file that is there, and the
// voxel models in .vox form load through the registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/Files.h"
#include "resources/ResourcesFixture.h"
#include "voxel/VoxelModel.h"

using namespace KW;

namespace {

TEST(ShippedResourceList, EveryItemIsThereAndModelsLoad) {
    std::string assets = PIPWHIRL_ASSETS_DIR;
    restest::ScratchRegistry scratch;
    PathBuilder::Access().SetPrefix(PathID_Resources, assets.c_str());

    TString text;
    ASSERT_TRUE(LoadFile((assets + "/res.xml").c_str(), text, PathID_AsIs));
    unsigned items = 0;
    for (const char* p = strstr(text.c_str(), "<item "); p; p = strstr(p + 1, "<item ")) ++items;

    Resources& r = Resources::Access();
    ASSERT_TRUE(r.Initialize());
    EXPECT_EQ(r.Count(), items);
    unsigned models = 0;
    for (unsigned i = 0; i < r.Count(); ++i) {
        Resource* entry = r.Get(i);
        // Models in PNG form come with their own parser in the voxel engine.
        if (entry->GetType() != ResourceType_VoxelModel || !strstr(entry->GetPath().c_str(), ".vox"))
            continue;
        ++models;
        VoxelModel* m = r.Acquire<VoxelModel>(entry->GetId());
        ASSERT_NE(m, nullptr) << entry->GetPath().c_str();
        m->Release();
    }
    EXPECT_GT(models, 0u);
}

}  // namespace
