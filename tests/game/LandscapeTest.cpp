// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/Landscape.h"
#include "voxel/VoxelModel.h"

using namespace Pipwhirl;

namespace {

// Small solid boxes stand in for the game's models: the generator only
// cares about their sizes, centres and identifiers.
struct Models {
    KW::VoxelModel* list[Model_Count];
    Models() {
        for (unsigned i = 0; i < Model_Count; ++i) {
            list[i] = new KW::VoxelModel();
            unsigned depth = (i == Model_Block1 || i == Model_Block2) ? 8 : 1;
            list[i]->SetSize({4, 8, depth});
            list[i]->Fill(0xFF00C0F0u);
        }
    }
    ~Models() {
        for (KW::VoxelModel* m : list) m->Release();
    }
};

struct Tables {
    uint32_t hill[256], tunnel[256];
    Tables() {
        for (unsigned i = 0; i < 256; ++i) {
            hill[i] = 0xFF000000u | (i << 8);
            tunnel[i] = 0xFF000000u | i;
        }
    }
};

struct Game {
    Models models;
    Tables tables;
    Landscape land;
    explicit Game(int difficulty = 1, int quality = 4) {
        EXPECT_TRUE(land.Setup(models.list, tables.hill, tables.tunnel)) << land.error();
        land.NewGame(difficulty, quality);
    }
    uint8_t DetailId(unsigned x, unsigned y, unsigned z) const { return uint8_t(land.detail.Get({x, y, z}) >> 24); }
    uint8_t TerrainId(unsigned x, unsigned y, unsigned z) const {
        return uint8_t(land.terrain.Get({x, y, z}) >> 24);
    }
    // Identifier bytes of both worlds; grass is left out, its pattern comes
    // from the shared generator like the colour jitter.
    std::vector<uint8_t> Identifiers() const {
        std::vector<uint8_t> ids;
        for (unsigned z = 0; z < 8; ++z)
            for (unsigned y = 0; y < 48; ++y)
                for (unsigned x = 0; x < 80; ++x) ids.push_back(TerrainId(x, y, z));
        for (unsigned z = 0; z < 16; ++z)
            for (unsigned y = 0; y < 112; ++y)
                for (unsigned x = 0; x < 320; ++x) {
                    uint8_t id = DetailId(x, y, z);
                    ids.push_back(id == Id_Grass ? 0 : id);
                }
        return ids;
    }
    unsigned CountDetail(uint8_t id) const {
        unsigned n = 0;
        for (unsigned z = 0; z < 16; ++z)
            for (unsigned y = 0; y < 112; ++y)
                for (unsigned x = 0; x < 320; ++x) n += DetailId(x, y, z) == id;
        return n;
    }
};

bool SameRecord(const SectionRecord& a, const SectionRecord& b) {
    return a.hill_height == b.hill_height && a.corridor_height == b.corridor_height &&
           a.corridor_radius == b.corridor_radius && a.flower == b.flower && a.mushroom == b.mushroom &&
           a.bomb == b.bomb && a.low_placement == b.low_placement && a.tunnel_countdown == b.tunnel_countdown &&
           a.tunnel_end == b.tunnel_end;
}

TEST(Landscape, SameDifficultyAndQualityMakeTheSameGame) {
    for (int difficulty = 0; difficulty <= 2; ++difficulty) {
        Game a(difficulty), b(difficulty);
        for (int section = 0; section < 40; ++section) {
            for (unsigned k = 0; k < Landscape::kRecords; ++k)
                ASSERT_TRUE(SameRecord(a.land.records[k], b.land.records[k])) << difficulty << "/" << section;
            if (section % 13 == 0) {
                ASSERT_EQ(a.Identifiers(), b.Identifiers()) << difficulty << "/" << section;
            }
            a.land.ScrollOneSection();
            b.land.ScrollOneSection();
        }
        EXPECT_EQ(a.land.coin_number, b.land.coin_number);
        // A second game on the same object starts over identically.
        a.land.NewGame(difficulty, 4);
        Game c(difficulty);
        EXPECT_EQ(a.Identifiers(), c.Identifiers());
    }
}

TEST(Landscape, FirstRecordsFollowTheSeededSequence) {
    // The first record of difficulty 1 as the seeded generator draws it:
    // hill, radius, corridor, then the rolls. Recomputed here from the
    // generator itself so a change in draw order shows.
    Game game(1);
    KW::RandomMT r(497765);
    auto u = [&r] {
        uint32_t bits = 0x3F800000u | (r.Rand() & 0x7FFFFFu);
        float f;
        memcpy(&f, &bits, 4);
        return f - 1.0f;
    };
    float hill = u() * 24.0f;
    int radius = int(r.Rand() % 3 + 2);
    if (radius < 3) radius = 3;
    EXPECT_EQ(game.land.records[0].hill_height, hill);
    EXPECT_EQ(game.land.records[0].corridor_radius, radius);
}

TEST(Landscape, DifficultyRules) {
    for (int difficulty = 0; difficulty <= 2; ++difficulty) {
        Game game(difficulty);
        int pickups = 0, tunnels = 0;
        for (int section = 0; section < 600; ++section) {
            const SectionRecord& r = game.land.records[Landscape::kRecords - 1];
            const SectionRecord& before = game.land.records[Landscape::kRecords - 2];
            EXPECT_GE(r.corridor_radius, GetDifficultyParameters(difficulty).min_corridor_radius);
            EXPECT_LE(r.corridor_radius, 4);
            EXPECT_LE(r.corridor_height, 27.0f);
            EXPECT_LE(int(r.flower) + int(r.mushroom) + int(r.bomb), 1);
            pickups += r.flower || r.mushroom || r.bomb;
            if (r.tunnel_countdown == 5 && before.tunnel_countdown == 0) ++tunnels;
            // A tunnel counts down 5 .. 0; the section with 0 ends it, the
            // one after it still has low hills.
            if (before.tunnel_countdown > 0) {
                EXPECT_EQ(r.tunnel_countdown, before.tunnel_countdown - 1);
                EXPECT_EQ(r.tunnel_end, r.tunnel_countdown == 0);
            }
            if (r.tunnel_countdown != 0 || r.tunnel_end || before.tunnel_end) {
                EXPECT_LT(r.hill_height, 5.0f);
            }
            game.land.ScrollOneSection();
        }
        EXPECT_GT(pickups, 0);
        EXPECT_GT(tunnels, 0) << difficulty;
    }
}

TEST(Landscape, NegativeOrUnknownSettingsUseTheDefaults) {
    EXPECT_EQ(ClampDifficulty(-1), 1);
    EXPECT_EQ(ClampDifficulty(3), 1);
    EXPECT_EQ(ClampDifficulty(2), 2);
    EXPECT_EQ(ClampQuality(-3), 4);
    EXPECT_EQ(ClampQuality(5), 4);
    EXPECT_EQ(ClampQuality(0), 0);
    EXPECT_EQ(GetQualityLevel(0).decoration_mask, 0u);
    EXPECT_FALSE(GetQualityLevel(3).grass);
    EXPECT_TRUE(GetQualityLevel(-7).grass);
}

TEST(Landscape, CheckpointFlagsInEverySixteenthSection) {
    Game game(0);
    for (int made = 8; made < 33; ++made) {
        bool pole = game.CountDetail(Id_Flagpole) > 0;
        // Poles appear when section 16 (and 32) is made and then scroll
        // away to the left, 64 detail voxels per section.
        if (game.land.sections_made == 16 || game.land.sections_made == 32) {
            EXPECT_TRUE(pole) << made;
        }
        if (game.land.sections_made < 16) {
            EXPECT_FALSE(pole) << made;
        }
        game.land.ScrollOneSection();
    }
}

TEST(Landscape, HillsNeverFallBelowTwo) {
    Game game(1, 0);
    for (SectionRecord& r : game.land.records) r = SectionRecord();  // hill spline 0 everywhere
    game.land.terrain.Clear();
    game.land.detail.Clear();
    game.land.DrawRange(0);
    // Middle layer: y = trunc(2) + 1 = 3 is the top; the corridor is cut at
    // z = 7 only, and the back layers stay.
    for (unsigned x = 0; x < 80; ++x) {
        EXPECT_NE(game.TerrainId(x, 3, 4), 0) << x;
        EXPECT_EQ(game.TerrainId(x, 4, 4), 0) << x;
        // Depth layer k = -3 (z = 1) tops out at 2 - 3 + 1 = 0; k = -4 is
        // empty.
        EXPECT_NE(game.TerrainId(x, 0, 1), 0) << x;
        EXPECT_EQ(game.TerrainId(x, 1, 1), 0) << x;
        EXPECT_EQ(game.TerrainId(x, 0, 0), 0) << x;
    }
}

TEST(Landscape, QualityZeroHasNoGrassAndNoDecorations) {
    Game plain(2, 0), full(2, 4);
    for (int i = 0; i < 6; ++i) {
        plain.land.ScrollOneSection();
        full.land.ScrollOneSection();
    }
    EXPECT_EQ(plain.CountDetail(Id_Grass), 0u);
    EXPECT_EQ(plain.CountDetail(Id_Decoration), 0u);
    EXPECT_GT(full.CountDetail(Id_Grass), 0u);
    EXPECT_GT(full.CountDetail(Id_Decoration), 0u);
}

TEST(Landscape, CoinsCarryTheirRunningNumber) {
    Game game(1);
    // Sections 3 and 4 of the first screen get coins: two each outside a
    // tunnel, one inside.
    unsigned expected = 0;
    for (unsigned i = 3; i < 5; ++i) expected += game.land.records[i].InTunnel() ? 1 : 2;
    EXPECT_EQ(game.land.coin_number, expected);
    std::vector<unsigned> labels(8, 0);
    for (unsigned z = 0; z < 16; ++z)
        for (unsigned y = 0; y < 112; ++y)
            for (unsigned x = 0; x < 320; ++x) {
                uint8_t id = game.DetailId(x, y, z);
                if ((id & 0xF8) == Id_CoinCentre) labels[id & 7]++;
            }
    for (unsigned n = 0; n < expected; ++n) EXPECT_EQ(labels[n], 1u) << n;
}

TEST(Landscape, MissingModelsAreReportedNotUsed) {
    Models models;
    Tables tables;
    Landscape land;
    KW::VoxelModel* list[Model_Count];
    memcpy(list, models.list, sizeof list);
    list[Model_Pilz2] = nullptr;
    EXPECT_FALSE(land.Setup(list, tables.hill, tables.tunnel));
    EXPECT_NE(strstr(land.error(), "pilz2"), nullptr);
    KW::VoxelModel empty;
    list[Model_Pilz2] = &empty;
    EXPECT_FALSE(land.Setup(list, tables.hill, tables.tunnel));
    land.NewGame(1, 4);  // without data nothing is drawn, nothing crashes
    EXPECT_EQ(land.terrain.Get({0, 0, 0}), 0u);
}

}  // namespace

namespace {

// The game's own models and colour tables, through the resource list of the
// data directory beside the test program.
TEST(LandscapeGameData, LoadsTheGameDataAndMakesAGame) {
    Landscape land;
    ASSERT_TRUE(land.Load()) << land.error();
    land.NewGame(1, 4);
    unsigned coinCentres = 0, terrain = 0;
    for (unsigned z = 0; z < 16; ++z)
        for (unsigned y = 0; y < 112; ++y)
            for (unsigned x = 0; x < 320; ++x) coinCentres += (land.detail.Get({x, y, z}) >> 27) == (Id_CoinCentre >> 3);
    for (unsigned x = 0; x < 80; ++x) terrain += land.terrain.Get({x, 0, 4}) != 0;
    EXPECT_EQ(coinCentres, land.coin_number);
    EXPECT_EQ(terrain, 80u);  // hills stand on every column
}

}  // namespace

namespace {

// The pickup roll is the fourth draw of a section (after hill, radius and
// corridor); a roll equal to the chance gives nothing, one below it gives a
// pickup.
TEST(LandscapeRolls, APickupNeedsARollBelowTheChance) {
    const unsigned chance = GetDifficultyParameters(1).pickup_chance;
    auto fourthRoll = [](unsigned seed) {
        KW::RandomMT r(seed);
        for (int i = 0; i < 3; ++i) r.Rand();
        return r.Rand() % 100 + 1;
    };
    for (unsigned wanted : {chance, chance - 1}) {
        unsigned seed = 2;
        while (fourthRoll(seed) != wanted) seed += 2;  // x and x | 1 give the same sequence
        Game game(1);
        game.land.random.Seed(seed);
        game.land.CalculateSection();
        const SectionRecord& r = game.land.records[Landscape::kRecords - 1];
        EXPECT_EQ(r.flower || r.mushroom || r.bomb, wanted < chance) << "roll " << wanted;
    }
}

}  // namespace
