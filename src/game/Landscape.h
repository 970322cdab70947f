// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::Landscape: the endless landscape of the flight, made section by
// section as the world scrolls.
//
// It owns the terrain and detail worlds, the voxel models and colour tables
// they are built from, the section records and the per-game generator. It
// needs no window, layout or sound, so tools, tests and benchmarks can make
// and scroll a landscape headless exactly as the flight does: a game starts
// with NewGame(); every time the flight has scrolled one section it calls
// ScrollOneSection() (terrain HardScrollX once, detail four times, then
// FillNextFrame2).
//
// Generation is deterministic per difficulty: the generator is seeded with
// the difficulty's number when the first section is made. Colour jitter
// comes from a second generator (the flight's own, or else the shared one)
// so it never disturbs that sequence.
//
// A landscape keeps copies of the models it stamps, so any number of
// landscapes, on any threads, may be made from one LandscapeAssets.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/RandomMT.h"
#include "foundation/Vector.h"
#include "voxel/VoxelWorld.h"

namespace KW {
class VoxelModel;
}

namespace Pipwhirl {

// u: a float in [0, 1) from the low 23 bits of the generator's next number.
float RandomUniform(KW::RandomMT& random);

struct SectionRecord {
    float hill_height = 0.0f;
    float corridor_height = 0.0f;
    int32_t corridor_radius = 2;
    bool flower = false;
    bool mushroom = false;
    bool bomb = false;
    bool low_placement = false;
    int32_t tunnel_countdown = 0;
    bool tunnel_end = false;

    void Reset() { *this = SectionRecord(); }
    bool InTunnel() const { return tunnel_countdown != 0; }
};

struct DifficultyParameters {
    unsigned seed;
    int32_t min_corridor_radius;
    unsigned pickup_chance;
    unsigned low_placement_chance;
    unsigned flower_share;
    unsigned mushroom_share;
    unsigned bomb_share;
    unsigned tunnel_chance;
};

// Difficulties are 0, 1 and 2; the caller has already mapped anything else.
const DifficultyParameters& GetDifficultyParameters(int difficulty);

struct QualityLevel {
    unsigned decoration_mask;
    bool background_light;
    bool grass;
};

// Quality levels 0 .. 4; any other value, negative ones included, is 4.
int ClampQuality(int quality);
const QualityLevel& GetQualityLevel(int quality);

// Difficulty as read from the "difficulty" setting: 0, 1 or 2, anything
// else (negative values, garbage) is the default, 1.
int ClampDifficulty(int difficulty);

// The models the flight loads, in their loading order.
enum LandscapeModel {
    Model_Bird1,
    Model_Bird2,
    Model_Blume2,
    Model_Blume3,
    Model_Blume1,
    Model_Coin,
    Model_Flag,
    Model_Flagpole,
    Model_Pilz2,
    Model_Bomb,
    Model_Block1,
    Model_Block2,
    Model_Count
};

// Resource names of the models, indexed by LandscapeModel.
extern const char* const kLandscapeModelNames[Model_Count];

// Identifier bytes the game gives voxels (the top byte of a voxel value).
enum VoxelIdentifier : uint8_t {
    Id_Coin = 0x20,
    Id_CoinCentre = 0x10,
    Id_FlowerCentre = 0x30,
    Id_Flower = 0x40,
    Id_Flag = 0x50,
    Id_Flagpole = 0x60,
    Id_Mushroom = 0x70,
    Id_Bomb = 0x80,
    Id_Decoration = 0x90,
    Id_Grass = 0xA0,
    Id_FrontTerrain = 0xFF,
};

// What landscapes (and the bird) are made of: the twelve models and both
// colour tables, read once and only read afterwards.
struct LandscapeAssets {
    static constexpr unsigned kColorTableSize = 256;

    LandscapeAssets() = default;
    ~LandscapeAssets();
    LandscapeAssets(const LandscapeAssets&) = delete;
    LandscapeAssets& operator=(const LandscapeAssets&) = delete;

    // Through the resource registry of the program's data directory (its
    // res.xml names the model files); with data_dir, the program's data
    // directory is pointed there first. Not for several threads at once:
    // load once, then share. False with one line in `error` when a model is
    // missing or empty or a colour table does not hold 256 entries.
    bool Load(const char* data_dir, std::string& error);

    KW::VoxelModel* models[Model_Count] = {};  // one reference each
    uint32_t hill_colors[kColorTableSize] = {};
    uint32_t tunnel_colors[kColorTableSize] = {};
};

class Landscape {
public:
    static constexpr unsigned kRecords = 8;
    static constexpr unsigned kSectionWidth = 16;
    static constexpr unsigned kSections = 5;
    static constexpr unsigned kColorTableSize = 256;

    Landscape();
    ~Landscape();
    Landscape(const Landscape&) = delete;
    Landscape& operator=(const Landscape&) = delete;

    // Loads the twelve models and both colour tables ("hillcol1.png",
    // "tunnelcol1.png", 256 entries each) through the resource registry of
    // the data directory, then as Setup.
    bool Load();
    // Copies the twelve models and both colour tables and sizes the worlds.
    // False, naming the missing piece in error(), when a model is missing or
    // empty: nothing is ever used as null.
    bool Setup(const KW::VoxelModel* const models[Model_Count], const uint32_t hillColors[kColorTableSize],
               const uint32_t tunnelColors[kColorTableSize]);
    bool Setup(const LandscapeAssets& assets);
    const char* error() const { return error_buffer; }
    // Gives the models back and frees both worlds (Load makes them again).
    void Unload();
    // A model as the landscape stamps it (identifiers set); null before
    // Setup.
    const KW::VoxelModel* Model(LandscapeModel model) const { return models[model]; }

    // A new game on the given difficulty and quality: clears both worlds and
    // makes the first eight sections (FillNextFrame2 with nothing made yet).
    void NewGame(int difficulty, int quality);
    // One section of flight: scrolls the worlds and fills the emptied end.
    void ScrollOneSection();

    void CalculateSection();
    void FillNextFrame2();
    void DrawRange(unsigned first);

    // Corridor centre line (terrain voxels) of section i at t = 0 .. 1.
    float CorridorHeight(unsigned section, float t) const;
    float HillHeight(unsigned section, float t) const;
    // Topmost voxel with a non-zero identifier byte in a terrain column, or
    // 0 when the column is empty.
    unsigned TopVoxel(unsigned x, unsigned z) const;
    // The number of the section (0 for the game's first) that detail column
    // x shows; a pickup lies within one section, so this tells pickups apart.
    uint32_t SectionNumberAt(unsigned detail_x) const;

    KW::VoxelWorld terrain;
    KW::VoxelWorld detail;
    SectionRecord records[kRecords];
    uint32_t sections_made = 0;
    uint32_t coin_number = 0;
    int difficulty = 1;
    int quality = 4;
    // The per-game generator, seeded with the difficulty's number when the
    // first section of a game is made.
    KW::RandomMT random;
    // Where colour jitter comes from (never null).
    KW::RandomMT* jitter;

private:
    void ReleaseModels();
    bool SizeWorlds();
    void DrawHills(unsigned first);
    void DrawCorridor(unsigned first);
    void DrawCheckpoint();
    void DrawGrass(unsigned first);
    void DrawDecorations(unsigned first);
    void DrawPickups(unsigned first);
    void DrawCoins(unsigned first);
    void StampCoin(const KW::Vector3D<unsigned>& position, const KW::Vector3D<int>& offset);
    unsigned PickupHeight(unsigned x, bool low) const;
    bool Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    float Uniform() { return RandomUniform(random); }
    // A percentage roll, 1 .. 100.
    unsigned Roll() { return random.Rand() % 100 + 1; }

    DifficultyParameters params;
    KW::VoxelModel* models[Model_Count] = {};
    uint32_t hill_colors[kColorTableSize] = {};
    uint32_t tunnel_colors[kColorTableSize] = {};
    char error_buffer[160] = {};
};

// Catmull-Rom curve from p1 (t = 0) to p2 (t = 1).
float CatmullRom(float p0, float p1, float p2, float p3, float t);

}  // namespace Pipwhirl
