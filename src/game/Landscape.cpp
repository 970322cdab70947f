// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Landscape.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "data/Paths.h"
#include "foundation/Hash.h"
#include "render/Image.h"
#include "resources/Resources.h"
#include "voxel/VoxelModel.h"
#include "voxel/VoxelResources.h"

namespace Pipwhirl {

using KW::Vector3D;

namespace {

// One row per difficulty, read through GetDifficultyParameters. CalculateSection reseeds the
// generator from the row's seed on a game's first section, so games of one difficulty and quality
// draw the same sequence of sections.
const DifficultyParameters kDifficulties[3] = {
    {265765, 4, 50, 80, 50, 30, 20, 5},
    {497765, 3, 30, 70, 50, 25, 25, 7},
    {865765, 3, 20, 50, 50, 20, 30, 7},
};

// One row per quality level 0-4, read through GetQualityLevel. Its grass flag and decoration mask
// decide what DrawRange adds.
const QualityLevel kQualityLevels[5] = {
    {0, false, false}, {1, false, false}, {1, true, false}, {5, true, false}, {7, true, true},
};

// The terrain world is 80 wide, 48 high and 8 deep. The detail world is kDetailScale (4) times
// finer in x, giving 320 columns.
constexpr unsigned kTerrainHeight = 48;
constexpr unsigned kTerrainDepth = 8;
constexpr unsigned kTerrainWidth = 80;
constexpr unsigned kDetailScale = 4;
// A checkpoint is drawn at terrain column 64 (detail column 256) when the number of sections made
// is a multiple of 16.
constexpr unsigned kCheckpointColumn = 64;
constexpr unsigned kCheckpointEvery = 16;
constexpr unsigned kDynamicVoxelLimit = 512;
constexpr const char* kHillTable = "hillcol1.png";
constexpr const char* kTunnelTable = "tunnelcol1.png";
// Hills are never drawn lower than 2. The corridor centre is capped at 27 after every raise.
constexpr float kMinHill = 2.0f;
constexpr float kMaxCorridor = 27.0f;
// A tunnel's countdown starts at 5 and drops by one per section. The section where it reaches 0 is
// marked tunnel_end.
constexpr int32_t kTunnelLength = 5;
// The front layers are paler and carry identifier 0xFF.
constexpr uint32_t kFrontLayerTint = 0xFF52AA52u;

// Signed coordinates are cast straight to unsigned, so negative values wrap.
Vector3D<unsigned> At(int x, int y, int z) { return {unsigned(x), unsigned(y), unsigned(z)}; }

// Uses integer halves: a 5×4×3 model has its centre at (2, 2, 1).
Vector3D<unsigned> ModelCentre(const KW::VoxelModel& model) {
    const Vector3D<unsigned>& s = model.GetSize();
    return {s.x / 2, s.y / 2, s.z / 2};
}

// 0: the model keeps the identifiers of its file.
const uint8_t kModelIdentifiers[Model_Count] = {
    0, 0, Id_Decoration, Id_Decoration, Id_Flower, Id_Coin, Id_Flag, Id_Flagpole, Id_Mushroom, Id_Bomb, 0, 0,
};

}  // namespace

// Indexed by LandscapeModel. Load hashes each name to find the resource.
const char* const kLandscapeModelNames[Model_Count] = {
    "vxl_bird1", "vxl_bird2", "blume2", "blume3", "blume1", "vxl_coin",
    "flag",      "flagpole",  "pilz2",  "bomb",   "block1", "block2",
};

// An invalid difficulty reads row 1.
const DifficultyParameters& GetDifficultyParameters(int difficulty) {
    return kDifficulties[ClampDifficulty(difficulty)];
}

int ClampDifficulty(int difficulty) { return difficulty >= 0 && difficulty <= 2 ? difficulty : 1; }

// Any quality outside 0-4 becomes 4.
int ClampQuality(int quality) { return quality >= 0 && quality <= 4 ? quality : 4; }

const QualityLevel& GetQualityLevel(int quality) { return kQualityLevels[ClampQuality(quality)]; }

// A Catmull-Rom spline from p1 at t = 0 to p2 at t = 1, with p0 and p3 shaping the tangents. At t
// = 0 the expression reduces to p1 exactly, and at t = 1 to p2.
float CatmullRom(float p0, float p1, float p2, float p3, float t) {
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
}

// The jitter draws use the built-in generator, separate from the seeded `random`, so colour and
// grass jitter do not shift the landscape's sequence.
Landscape::Landscape() : random(1), jitter(&KW::BuiltInRandomGenerator), params(kDifficulties[1]) {}

Landscape::~Landscape() { ReleaseModels(); }

void Landscape::ReleaseModels() {
    for (KW::VoxelModel*& model : models) {
        if (model) model->Release();
        model = nullptr;
    }
}

void Landscape::Unload() {
    ReleaseModels();
    terrain.Free();
    detail.Free();
}

// Formats into error_buffer and always returns false, so a caller can write `return Fail(...)`.
bool Landscape::Fail(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsnprintf(error_buffer, sizeof error_buffer, fmt, args);
    va_end(args);
    return false;
}

namespace {

// Colour table entries become voxel values; their alpha is the terrain's
// identifier.
bool LoadColorTable(const char* file, uint32_t out[Landscape::kColorTableSize]) {
    KW::Vector4D<unsigned char>* table = nullptr;
    unsigned n = KW::LoadPNGColorTable(file, table);
    // The PNG must yield exactly kColorTableSize entries; otherwise nothing is converted and the
    // table is still freed.
    bool ok = n == Landscape::kColorTableSize;
    for (unsigned i = 0; ok && i < n; ++i)
        out[i] = KW::MakeVoxelValue(table[i].x, table[i].y, table[i].z, table[i].w);
    delete[] table;
    return ok;
}

}  // namespace

LandscapeAssets::~LandscapeAssets() {
    for (KW::VoxelModel* model : models)
        if (model) model->Release();
}

bool LandscapeAssets::Load(const char* data_dir, std::string& error) {
    KW::PathBuilder& paths = KW::PathBuilder::Access();
    KW::Resources& registry = KW::Resources::Access();
    // Only a non-empty directory redirects the resource and data paths and empties the registry.
    // Null keeps the current setup.
    if (data_dir && *data_dir) {
        paths.SetPrefix(KW::PathID_Resources, data_dir);
        paths.SetPrefix(KW::PathID_Data, data_dir);
        registry.Clear();
    }
    KW::RegisterVoxelResourceTypes(registry);
    if (!registry.Initialize()) {
        error = "the resource list res.xml cannot be read";
        return false;
    }
    for (unsigned i = 0; i < Model_Count; ++i) {
        // Releases a model held from an earlier Load, so loading twice does not keep two
        // references.
        if (models[i]) models[i]->Release();
        models[i] = registry.Acquire<KW::VoxelModel>(KW::GenerateHashFromString(kLandscapeModelNames[i]));
        // Stops at the first missing or empty model. The models acquired before it stay held until
        // the destructor releases them.
        if (!models[i] || models[i]->Count() == 0) {
            error = std::string("voxel model \"") + kLandscapeModelNames[i] + "\" is missing or empty";
            return false;
        }
    }
    for (const char* table : {kHillTable, kTunnelTable})
        if (!LoadColorTable(table, table == kHillTable ? hill_colors : tunnel_colors)) {
            error = std::string("colour table \"") + table + "\" is missing or does not hold 256 entries";
            return false;
        }
    return true;
}

bool Landscape::Load() {
    // The assets are temporary. Setup copies everything it uses, so releasing them at return is
    // enough.
    LandscapeAssets assets;
    std::string error;
    if (!assets.Load(nullptr, error)) return Fail("%s", error.c_str());
    return Setup(assets);
}

bool Landscape::Setup(const LandscapeAssets& assets) {
    return Setup(assets.models, assets.hill_colors, assets.tunnel_colors);
}

bool Landscape::Setup(const KW::VoxelModel* const newModels[Model_Count], const uint32_t hillColors[kColorTableSize],
                      const uint32_t tunnelColors[kColorTableSize]) {
    ReleaseModels();
    // Every input is checked before anything is allocated, so a missing model leaves all entries
    // null and DrawRange draws nothing.
    for (unsigned i = 0; i < Model_Count; ++i) {
        const KW::VoxelModel* model = newModels ? newModels[i] : nullptr;
        if (!model || model->Count() == 0)
            return Fail("voxel model \"%s\" is missing or empty", kLandscapeModelNames[i]);
    }
    if (!hillColors || !tunnelColors) return Fail("colour table is missing");
    for (unsigned i = 0; i < Model_Count; ++i) {
        // A copy of our own: the identifiers are set on it, and the coin's
        // centre changes with every coin stamped.
        models[i] = new KW::VoxelModel();
        const KW::VoxelModel& from = *newModels[i];
        if (!models[i]->SetSize(from.GetSize())) return Fail("out of memory for the voxel models");
        // A raw copy of the voxel words. SetSize gave the copy the source's dimensions, so Count()
        // matches.
        memcpy(models[i]->Voxels(), from.Voxels(), sizeof(uint32_t) * from.Count());
        // Pickups and decorations are recognised by their identifier byte
        // when the bird knocks their voxels out.
        if (kModelIdentifiers[i] != 0) models[i]->SetSolidAlpha(kModelIdentifiers[i]);
    }
    // The centre voxels get their own identifiers over the whole-model one set above, so a centre
    // can be told from the rest of its flower or coin.
    models[Model_Blume1]->SetSolidAlpha(ModelCentre(*models[Model_Blume1]), Id_FlowerCentre);
    models[Model_Coin]->SetSolidAlpha(ModelCentre(*models[Model_Coin]), Id_CoinCentre);
    memcpy(hill_colors, hillColors, sizeof hill_colors);
    memcpy(tunnel_colors, tunnelColors, sizeof tunnel_colors);
    // Fail runs only when SizeWorlds returns false, and Setup then returns false.
    return SizeWorlds() || Fail("out of memory for the voxel worlds");
}

bool Landscape::SizeWorlds() {
    terrain.default_forced_mask = 0x01;
    terrain.option_word = KW::VoxelOption_FloorRule;
    if (!terrain.SetSize({kTerrainWidth, kTerrainHeight, kTerrainDepth}, {16, 8, 8}, kDynamicVoxelLimit))
        return false;
    detail.default_forced_mask = 0x01;
    detail.normal_scale = {0.25f, 0.25f, 0.25f};
    // The detail world is 320 × 112 × 16, in chunks of 16³.
    if (!detail.SetSize({kTerrainWidth * kDetailScale, 112, 16}, {16, 16, 16}, kDynamicVoxelLimit)) return false;

    // The bottom and top chunk rows never show the faces towards the world's
    // edge, which nobody can see from the flight's camera.
    const Vector3D<unsigned>& tc = terrain.ChunkCounts();
    // Marks the bottom and top chunk rows along x in the terrain's single chunk layer (z chunk 0).
    for (unsigned cx = 0; cx < tc.x; ++cx) {
        terrain.GetChunkAt(cx, 0, 0)->forced_mask |= 0x08;
        terrain.GetChunkAt(cx, 3, 0)->forced_mask |= KW::NeighbourFlag_Top;
    }
    const Vector3D<unsigned>& dc = detail.ChunkCounts();
    // In the detail world, chunk rows 0-1 are marked as bottom rows and rows from 6 up as top
    // rows, at every x and z.
    for (unsigned cz = 0; cz < dc.z; ++cz)
        for (unsigned cy = 0; cy < dc.y; ++cy)
            for (unsigned cx = 0; cx < dc.x; ++cx) {
                if (cy <= 1) detail.GetChunkAt(cx, cy, cz)->forced_mask |= 0x08;
                if (cy >= 6) detail.GetChunkAt(cx, cy, cz)->forced_mask |= KW::NeighbourFlag_Top;
            }
    return true;
}

float RandomUniform(KW::RandomMT& random) {
    // Puts 23 random mantissa bits under the exponent of 1.0, making a float in [1, 2).
    // Subtracting 1 leaves a uniform value in [0, 1) in steps of 2^-23.
    uint32_t bits = 0x3F800000u | (random.Rand() & 0x007FFFFFu);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}

void Landscape::NewGame(int newDifficulty, int newQuality) {
    // Stored clamped. CalculateSection reads the difficulty again on the first section.
    difficulty = ClampDifficulty(newDifficulty);
    quality = ClampQuality(newQuality);
    // Clear removes without callbacks; FillNextFrame2 switches them off
    // while it draws.
    terrain.Clear();
    detail.Clear();
    // With sections_made at 0, FillNextFrame2 computes every record afresh and draws from section
    // 0. coin_number restarts the coins' running numbers.
    sections_made = 0;
    coin_number = 0;
    FillNextFrame2();
}

void Landscape::ScrollOneSection() {
    // The terrain is scrolled once and the detail world kDetailScale times, keeping the two
    // aligned, before the newest section is computed and drawn.
    terrain.HardScrollX(true);
    for (unsigned i = 0; i < kDetailScale; ++i) detail.HardScrollX(true);
    FillNextFrame2();
}

void Landscape::CalculateSection() {
    // On a game's first section the parameters and generator are reset, so the sequence that
    // follows depends only on the difficulty and on the draws made since.
    if (sections_made == 0) {
        params = GetDifficultyParameters(difficulty);
        random.Seed(params.seed);
    }
    // The records are a sliding window: each shifts down one place, and the new record is computed
    // at the end from the one before it.
    for (unsigned k = 0; k + 1 < kRecords; ++k) records[k] = records[k + 1];
    SectionRecord& r = records[kRecords - 1];
    const SectionRecord& previous = records[kRecords - 2];
    r.Reset();
    sections_made += 1;

    r.hill_height = Uniform() * 24.0f;

    // Gives a radius of 2-4, raised to the difficulty's minimum if lower.
    r.corridor_radius = int32_t(random.Rand() % 3 + 2);
    if (r.corridor_radius < params.min_corridor_radius) r.corridor_radius = params.min_corridor_radius;
    // Wider corridors wander less, so the bird always fits.
    float swing = r.corridor_radius == 2 ? 0.4f : r.corridor_radius == 3 ? 0.375f : 0.35f;
    // For radius 2 the corridor centre lies between 3 and 22.2; for radius 4, between 5 and 21.8.
    r.corridor_height = swing * Uniform() * 48.0f + float(r.corridor_radius) + 1.0f;

    // The kind is chosen by subtracting shares in turn. With flower, mushroom and bomb shares of
    // 30, 25 and 20, a roll of 60 becomes 30, then 5, and gives a bomb. A roll past all three
    // shares gives no pickup.
    if (Roll() < params.pickup_chance) {
        r.low_placement = Roll() < params.low_placement_chance;
        unsigned v = Roll();
        if (v < params.flower_share) {
            r.flower = true;
        } else {
            v -= params.flower_share;
            if (v < params.mushroom_share) {
                r.mushroom = true;
            } else {
                v -= params.mushroom_share;
                r.bomb = v < params.bomb_share;
            }
        }
    }

    // A new tunnel can start only after a section whose countdown is 0. That includes a tunnel_end
    // section, so one tunnel may follow another directly.
    if (previous.tunnel_countdown == 0) {
        if (Roll() < params.tunnel_chance) r.tunnel_countdown = kTunnelLength;
    } else {
        r.tunnel_countdown = previous.tunnel_countdown - 1;
        r.tunnel_end = r.tunnel_countdown == 0;
    }
    // Tunnel sections and their end section get a corridor raised by 5 and hills below 5.
    if (r.tunnel_countdown != 0 || r.tunnel_end) {
        r.corridor_height += 5.0f;
        r.hill_height = Uniform() * 5.0f;
    }
    // Low hills after a tunnel let the bird climb out of it.
    if (previous.tunnel_end) r.hill_height = Uniform() * 5.0f;
    if (r.corridor_height > kMaxCorridor) r.corridor_height = kMaxCorridor;
}

void Landscape::FillNextFrame2() {
    // The removal-callback settings are saved and restored around the drawing, so generating
    // terrain fires no callbacks and leaves the caller's settings unchanged.
    bool terrainCallbacks = terrain.removal_callback_enabled;
    bool detailCallbacks = detail.removal_callback_enabled;
    terrain.removal_callback_enabled = false;
    detail.removal_callback_enabled = false;
    if (sections_made == 0) {
        for (SectionRecord& r : records) r.Reset();
        // On the first fill, kRecords sections are shifted in one by one and the whole range is
        // drawn from section 0.
        for (unsigned i = 0; i < kRecords; ++i) CalculateSection();
        DrawRange(0);
    } else {
        CalculateSection();
        // Later fills compute one new record and redraw only the last section.
        DrawRange(kSections - 1);
    }
    terrain.removal_callback_enabled = terrainCallbacks;
    detail.removal_callback_enabled = detailCallbacks;
}

float Landscape::HillHeight(unsigned i, float t) const {
    // Section i reads records i to i + 3, with the curve running from record i + 1 (t = 0) to
    // record i + 2 (t = 1). So i + 3 must stay below kRecords.
    return CatmullRom(records[i].hill_height, records[i + 1].hill_height, records[i + 2].hill_height,
                      records[i + 3].hill_height, t);
}

float Landscape::CorridorHeight(unsigned i, float t) const {
    return CatmullRom(records[i].corridor_height, records[i + 1].corridor_height, records[i + 2].corridor_height,
                      records[i + 3].corridor_height, t);
}

uint32_t Landscape::SectionNumberAt(unsigned detail_x) const {
    // The worlds show the oldest five of the eight sections made.
    return sections_made - kRecords + detail_x / (kSectionWidth * kDetailScale);
}

unsigned Landscape::TopVoxel(unsigned x, unsigned z) const {
    // Returns the highest y with an identifier. An empty column also gives 0, the same as a column
    // solid only at its bottom voxel.
    for (int y = int(kTerrainHeight) - 1; y >= 0; --y)
        if (KW::VoxelIdOf(terrain.Get(At(int(x), y, int(z))))) return unsigned(y);
    return 0;
}

void Landscape::DrawRange(unsigned first) {
    // Nothing is drawn without models, as after a failed Setup.
    if (first >= kSections || !models[0]) return;
    DrawHills(first);
    DrawCorridor(first);
    // The checkpoint follows the count of sections made, not the range drawn. The first fill, at 8
    // sections, never draws one.
    if (sections_made % kCheckpointEvery == 0) DrawCheckpoint();
    if (GetQualityLevel(quality).grass) DrawGrass(first);
    DrawDecorations(first);
    DrawPickups(first);
    DrawCoins(first);
}

void Landscape::DrawHills(unsigned first) {
    for (unsigned i = first; i < kSections; ++i) {
        float t = 0.0f;
        for (unsigned j = 0; j < kSectionWidth; ++j, t += 1.0f / kSectionWidth) {
            int x = int(i * kSectionWidth + j);
            float h = HillHeight(i, t);
            if (h < kMinHill) h = kMinHill;
            // The nine layers k = -4 to 4 map to z 0-8, and z 8 falls outside the depth. Each
            // layer's top is lower by |k|, rounding the ridge. For h = 10, layer k = 0 tops at 11
            // and layer k = ±3 at 8.
            for (int k = -4; k <= 4; ++k) {
                int z = k + 4;
                if (z >= int(kTerrainDepth)) continue;
                int top = int(h) - std::abs(k) + 1;
                bool coreLayer = k >= -2 && k <= 3;
                for (int y = top; y >= 0; --y) {
                    unsigned b = jitter->Rand();
                    // For y = 3, 10y is 30 (binary 11110). ORing in five random bits gives 30 or
                    // 31, so the entry is 225 or 224. The entry always stays within 0-255.
                    unsigned entry = 255u - ((unsigned(y) * 10u % 256u) | (b & 31u));
                    // Hill colours are used for each layer's top voxel and the outer layers; the
                    // core below the top uses the tunnel colours.
                    const uint32_t* table = (y == top || !coreLayer) ? hill_colors : tunnel_colors;
                    uint32_t value = table[entry];
                    // k ≥ 3 reaches only z 7 here, since z 8 is skipped.
                    if (k >= 3) value |= kFrontLayerTint;
                    terrain.Set(value, At(x, y, z));
                }
            }
        }
    }
}

void Landscape::DrawCorridor(unsigned first) {
    for (unsigned i = first; i < kSections; ++i) {
        const SectionRecord& r = records[i];
        int radius = r.corridor_radius;
        if (!r.InTunnel()) {
            float t = 0.0f;
            for (unsigned j = 0; j < kSectionWidth; ++j, t += 1.0f / kSectionWidth) {
                int c = int(CorridorHeight(i, t));
                // Keeps the hole above the world's floor: radius 3 with a centre of 2 is moved up
                // to 4.
                if (c <= radius) c = radius + 1;
                terrain.MakeHole({int(i * kSectionWidth + j), c, 7}, radius, false);
            }
        } else {
            // A tunnel section carves no hole. Instead, two blocks go at the section's column 8,
            // one from m + radius upwards and one eight voxels below m - radius.
            int m = int(CorridorHeight(i, 0.5f));
            // Draws from the seeded generator, so drawing a tunnel advances the landscape's
            // sequence. The second block model is used with a chance of 2 in 16.
            const KW::VoxelModel* block = (random.Rand() & 15u) < 2 ? models[Model_Block2] : models[Model_Block1];
            int x = int(i * kSectionWidth + 8);
            terrain.Blit(*block, At(x, m + radius, 0), {0, 0, 0});
            terrain.Blit(*block, At(x, m - radius - 8, 0), {0, 0, 0});
        }
    }
}

void Landscape::DrawCheckpoint() {
    const int x = int(kCheckpointColumn);
    const int dx = int(kCheckpointColumn * kDetailScale);
    // Holes of radius 2 are carved every 2 rows from y 4 to 22, with a flagpole piece placed in
    // the detail world at four times each row's height.
    for (int y = 4; y <= 22; y += 2) {
        terrain.MakeHole({x, y, 7}, 2, false);
        detail.Blit(*models[Model_Flagpole], At(dx, 4 * y, 12), {-2, -16, -1});
    }
    terrain.MakeHole({x, 18, 7}, 4, false);
    terrain.MakeHole({x + 4, 18, 7}, 4, false);
    // The flag sits at detail y 72, four times the height of the two wide holes at y 18.
    detail.Blit(*models[Model_Flag], At(dx, 72, 12), {-1, -12, 1});
}

void Landscape::DrawGrass(unsigned first) {
    for (int z = 7; z >= 4; --z) {
        for (unsigned x = first * kSectionWidth; x < kTerrainWidth - 4; ++x) {
            unsigned y = TopVoxel(x, unsigned(z));
            // The mask keeps only the even bits of 16 random bits, and they pick which of the 4×4
            // blades grow. Each row reads four bits and steps back one, so later rows read shifted
            // windows of the same bits.
            unsigned m = jitter->Rand() & 0x5555u;
            // The grass identifier goes in the top byte and 255 - 4y in the second byte, so grass
            // on higher columns is darker. At y = 10 that byte is 215.
            uint32_t grass = (uint32_t(Id_Grass) << 24) | ((255u - 4u * y) << 8);
            for (int row = 0; row < 4; ++row) {
                for (int column = 0; column < 4; ++column) {
                    if (m & 1u)
                        detail.Set(grass, At(int(4 * x) + column, int(4 * y + 4), 4 * (z - 4) + 1 + row));
                    m >>= 1;
                }
                m <<= 1;
            }
        }
    }
}

void Landscape::DrawDecorations(unsigned first) {
    unsigned mask = GetQualityLevel(quality).decoration_mask;
    // Covers every second column from the first drawn section, stopping four columns short of the
    // terrain's edge.
    for (unsigned x = first * kSectionWidth; x < kTerrainWidth - 4; x += 2) {
        unsigned n = random.Rand();
        // The mask gates the second draw, so the quality level changes
        // which numbers the later sections get.
        if ((n & mask) == 0) continue;
        // Decorations go at a random depth between 4 and 6.
        unsigned z = random.Rand() % 3 + 4;
        unsigned y = TopVoxel(x, z);
        // Bit 0 of the first draw chooses between the two flower models.
        const KW::VoxelModel* flower = (n & 1u) ? models[Model_Blume3] : models[Model_Blume2];
        detail.Blit(*flower, {4 * x, 4 * y, 4 * (z - 4)}, {-2, 4, 1});
    }
}

unsigned Landscape::PickupHeight(unsigned x, bool low) const {
    // A high pickup sits on the top of the column at the front layer, z 7.
    if (!low) return TopVoxel(x, 7);
    // On the floor of the lowest cavity: climb while solid, take the voxel
    // below the first empty one.
    unsigned y = 1;
    while (y < kTerrainHeight && KW::VoxelIdOf(terrain.Get({x, y, 7})) != 0) ++y;
    // For example, solid at y 0-5 and empty at 6 gives 5. An empty y 1 gives 0, and a column solid
    // to the top gives 47.
    return y - 1;
}

// The pickups of the sections, stamped kind by kind in this order: where two
// meet, the later kind is drawn over the earlier.
struct PickupStamp {
    // Points at the SectionRecord flag that says whether the section has this pickup.
    bool SectionRecord::*present;
    LandscapeModel model;
    unsigned column;  // within the section
    Vector3D<int> offset;
};
constexpr PickupStamp kPickupStamps[] = {
    {&SectionRecord::flower, Model_Blume1, 8, {-2, 4, 1}},
    {&SectionRecord::mushroom, Model_Pilz2, 4, {-2, 4, 1}},
    {&SectionRecord::bomb, Model_Bomb, 4, {-4, 7, 1}},
};

void Landscape::DrawPickups(unsigned first) {
    for (const PickupStamp& stamp : kPickupStamps)
        for (unsigned i = first; i < kSections; ++i)
            if (records[i].*stamp.present) {
                // The pickup's detail position is four times the terrain column and height, at
                // depth 12.
                unsigned x = i * kSectionWidth + stamp.column;
                detail.Blit(*models[stamp.model], {4 * x, 4 * PickupHeight(x, records[i].low_placement), 12},
                            stamp.offset);
            }
}

void Landscape::StampCoin(const Vector3D<unsigned>& position, const Vector3D<int>& offset) {
    KW::VoxelModel& coin = *models[Model_Coin];
    // Counts every coin since NewGame. Only its low three bits reach the identifier, so the
    // numbers repeat every eight coins.
    uint32_t n = coin_number++;
    // The centre voxel carries the coin's running number, so the game can
    // tell coins taken in order from coins taken out of order.
    coin.SetSolidAlpha(ModelCentre(coin), uint8_t(Id_CoinCentre | (n & 7u)));
    detail.Blit(coin, position, offset);
}

void Landscape::DrawCoins(unsigned first) {
    // Sections 0-2 never get coins. On the first fill the stamping starts at section 3.
    for (unsigned i = first < 3 ? 3 : first; i < kSections; ++i) {
        // Converts the corridor centre to detail rows: a height of 10.6 gives 42.
        unsigned half = unsigned(int(4.0f * CorridorHeight(i, 0.5f)));
        if (!records[i].InTunnel()) {
            unsigned start = unsigned(int(4.0f * CorridorHeight(i, 0.0f)));
            // An open section gets two coins: one at detail column 64i at the corridor height of
            // the section's start, and one at column 64i + 32 at its middle.
            StampCoin({64 * i, start, 15}, {-1, -5, 0});
            StampCoin({64 * i + 32, half, 15}, {-1, -5, 0});
        } else {
            // A tunnel section gets only the middle coin, at its own offset.
            StampCoin({64 * i + 32, half, 15}, {10, -8, 0});
        }
    }
}

}  // namespace Pipwhirl
