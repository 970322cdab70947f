// SPDX-License-Identifier: GPL-3.0-or-later
// The game's voxel models and terrain colour tables as committed in assets/:
// each must fit the place the game stamps it into, carry the voxels the game
// relabels, and be registered under the name the game asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/Paths.h"
#include "foundation/Hash.h"
#include "foundation/Vector.h"
#include "render/Texture.h"
#include "core/EngineResources.h"
#include "resources/Resources.h"
#include "voxel/VoxelModel.h"

namespace {

// A model as the engine loaded it (x right, y up, z towards the viewer;
// red | green << 8 | blue << 16 | identifier << 24, 0 for empty).
struct Model {
    unsigned w = 0, h = 0, d = 0;
    std::vector<uint32_t> v;
    uint32_t At(unsigned x, unsigned y, unsigned z) const {
        return x < w && y < h && z < d ? v[x + y * w + z * w * h] : 0;
    }
    unsigned Solid() const {
        unsigned n = 0;
        for (uint32_t c : v) n += c != 0;
        return n;
    }
};

// Where the game stamps each model decides what fits.
struct ModelRule {
    const char* name;
    unsigned maxW, maxH, maxD;   // the room it is stamped into
    unsigned exactD;             // 0: any depth up to maxD
    bool solidCentre;            // the game relabels the centre voxel
    bool onTitle;                // stamped in front of the title logo (16 x 16 room)
};

const ModelRule kRules[] = {
    // The bird world is 16 x 16 x 1.
    {"vxl_bird1", 16, 16, 1, 1, false, false},
    {"vxl_bird2", 16, 16, 1, 1, false, false},
    // Decorations start at detail depth 1, 5 or 9 of 16.
    {"blume2", 16, 32, 7, 0, false, false},
    {"blume3", 16, 32, 7, 0, false, false},
    // Pickups start at depth 13 and sit in a corridor at least 16 voxels high.
    {"blume1", 16, 16, 3, 0, true, true},
    {"pilz2", 16, 16, 3, 0, false, true},
    {"bomb", 16, 16, 3, 0, false, true},
    // Coins fill the front layer, 1 deep.
    {"vxl_coin", 16, 16, 1, 1, true, true},
    // Flag from depth 13, pole pieces from depth 11, stacked every 8 voxels.
    {"flag", 36, 28, 3, 0, false, false},
    {"flagpole", 8, 16, 5, 0, false, false},
    // Tunnel blocks fill the terrain's 8 layers; the lower one ends 8 voxels
    // above where it is stamped, at the corridor floor.
    {"block1", 16, 8, 8, 8, false, false},
    {"block2", 16, 8, 8, 8, false, false},
    // The title world is 320 x 16 x 2 and the logo starts at x = 16.
    {"vxl_text1", 304, 16, 2, 0, false, false},
    {"vxl_text2", 304, 16, 2, 0, false, false},
};

// The models as the game gets them: by name, through the resource registry
// built from the shipped res.xml.
class GameModels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, PIPWHIRL_ASSETS_DIR);
        KW::Resources::Access().Clear();
        KW::RegisterEngineResourceTypes(KW::Resources::Access());
        listed = KW::Resources::Access().Initialize();
    }
    static void TearDownTestSuite() {
        KW::Resources::Access().Clear();
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, "");
    }
    static const Model& Get(const char* name) {
        static std::map<std::string, Model> cache;
        auto it = cache.find(name);
        if (it != cache.end()) return it->second;
        Model m;
        KW::VoxelModel* vm = nullptr;
        if (!listed) {
            ADD_FAILURE() << "res.xml does not load";
        } else if (!(vm = KW::Resources::Access().Acquire<KW::VoxelModel>(KW::GenerateHashFromString(name)))) {
            ADD_FAILURE() << name << " is not in res.xml or its file does not load";
        } else {
            const auto& size = vm->GetSize();
            m.w = size.x;
            m.h = size.y;
            m.d = size.z;
            m.v.assign(vm->Voxels(), vm->Voxels() + vm->Count());
            vm->Release();
        }
        return cache[name] = m;
    }
    static bool listed;
};

bool GameModels::listed = false;

TEST_F(GameModels, EveryModelIsRegisteredLoadsAndFitsWhereTheGameStampsIt) {
    for (const ModelRule& r : kRules) {
        SCOPED_TRACE(r.name);
        const Model& m = Get(r.name);
        ASSERT_GT(m.Solid(), 0u);
        EXPECT_LE(m.w, r.maxW);
        EXPECT_LE(m.h, r.maxH);
        EXPECT_LE(m.d, r.maxD);
        if (r.exactD) {
            EXPECT_EQ(m.d, r.exactD);
        }
        if (r.onTitle) {
            EXPECT_LE(m.w, 16u);
            EXPECT_LE(m.h, 16u);
        }
        if (r.solidCentre) {
            EXPECT_NE(m.At(m.w / 2, m.h / 2, m.d / 2), 0u) << "centre voxel is empty";
        }
        // Every solid voxel carries a non-zero identifier byte: the game finds
        // the top of the ground and tells kinds apart by it.
        for (uint32_t c : m.v) {
            if (c) {
                ASSERT_NE(c >> 24, 0u);
            }
        }
    }
}

TEST_F(GameModels, BirdFramesShareTheirSizeAndLeaveTheBurstCentreEmpty) {
    const Model& a = Get("vxl_bird1");
    const Model& b = Get("vxl_bird2");
    ASSERT_EQ(a.w, b.w);
    ASSERT_EQ(a.h, b.h);
    for (const Model* m : {&a, &b}) {
        // The burst pushes each voxel away from (7, 5, 0): one sitting there
        // has no direction to fly in.
        EXPECT_EQ(m->At(7, 5, 0), 0u);
        // The bird turns about (7, 5) and its hole (radius 8 at normal size)
        // is cut around it: the body's centre lies within one terrain voxel
        // (4 of these) of it, and hardly any voxel lies beyond the hole.
        double sx = 0, sy = 0;
        unsigned n = 0, outside = 0;
        for (unsigned y = 0; y < m->h; ++y)
            for (unsigned x = 0; x < m->w; ++x)
                if (m->At(x, y, 0)) {
                    sx += x;
                    sy += y;
                    ++n;
                    outside += (x - 7.0) * (x - 7.0) + (y - 5.0) * (y - 5.0) > 81.0;
                }
        ASSERT_GT(n, 60u);
        EXPECT_LT(std::hypot(sx / n - 7.0, sy / n - 5.0), 4.0);
        EXPECT_LT(outside, n / 10);
    }
}

TEST_F(GameModels, LogoOutlineSurroundsTheLettersWithoutCoveringThem) {
    const Model& letters = Get("vxl_text1");
    const Model& outline = Get("vxl_text2");
    ASSERT_EQ(letters.w, outline.w);
    ASSERT_EQ(letters.h, outline.h);
    // Both are stamped at the same place, the outline first: every letter
    // edge facing empty space in the letters' back layer is closed by it.
    unsigned edges = 0;
    for (unsigned y = 0; y < letters.h; ++y)
        for (unsigned x = 0; x < letters.w; ++x) {
            if (!letters.At(x, y, 0)) continue;
            EXPECT_EQ(outline.At(x, y, 0), 0u) << "outline under a letter at " << x << "," << y;
            const int nb[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto& d : nb) {
                const unsigned nx = x + d[0], ny = y + d[1];
                if (letters.At(nx, ny, 0)) continue;
                ++edges;
                EXPECT_NE(outline.At(nx, ny, 0), 0u) << "open edge at " << nx << "," << ny;
            }
        }
    EXPECT_GT(edges, 0u);
}

TEST(ColourTables, HoldTwoHundredFiftySixOpaqueEntries) {
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, PIPWHIRL_ASSETS_DIR);
    for (const char* name : {"hillcol1.png", "tunnelcol1.png"}) {
        SCOPED_TRACE(name);
        KW::Vector4D<unsigned char>* table = nullptr;
        // The flight refuses to start unless both tables hold 256 entries.
        ASSERT_EQ(KW::LoadPNGColorTable(name, table), 256u);
        // Alpha becomes the terrain voxel's identifier: 0 would be empty.
        std::set<uint32_t> colours;
        for (unsigned i = 0; i < 256; ++i) {
            EXPECT_EQ(table[i].w, 255) << "entry " << i;
            colours.insert(table[i].x | table[i].y << 8 | table[i].z << 16);
        }
        delete[] table;
        // A height gradient, not a flat fill.
        EXPECT_GT(colours.size(), 32u);
    }
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, "");
}

}  // namespace
