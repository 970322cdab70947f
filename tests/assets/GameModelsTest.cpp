// The game's voxel models and terrain colour tables as committed in assets/:
// each must fit the place the game stamps it into, carry the voxels the game
// relabels, and be registered under the name the game asks for.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/SimpleXML.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string AssetsDir() { return PIPWHIRL_ASSETS_DIR; }

bool ReadFile(const std::string& path, Bytes& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

uint32_t BigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t LittleEndian32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A small PNG reader for the 8-bit RGB/RGBA, non-interlaced files the asset
// script writes (every row filter handled), independent of the engine's
// image code so that it checks the files themselves.
struct Image {
    unsigned width = 0, height = 0;
    Bytes rgba;
    const unsigned char* Pixel(unsigned x, unsigned y) const { return &rgba[(y * width + x) * 4]; }
};

bool DecodePNG(const Bytes& file, Image& img, std::string& why) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), sig, 8) != 0) return why = "no PNG signature", false;
    Bytes idat;
    unsigned channels = 0;
    for (size_t pos = 8; pos + 12 <= file.size();) {
        uint32_t len = BigEndian32(&file[pos]);
        if (len > file.size() - pos - 12) return why = "chunk runs past the end", false;
        const unsigned char* tag = &file[pos + 4];
        const unsigned char* body = &file[pos + 8];
        if (std::memcmp(tag, "IHDR", 4) == 0) {
            if (len < 13) return why = "short IHDR", false;
            img.width = BigEndian32(body);
            img.height = BigEndian32(body + 4);
            if (body[8] != 8 || (body[9] != 6 && body[9] != 2) || body[12] != 0)
                return why = "not 8-bit RGB(A) without interlacing", false;
            channels = body[9] == 6 ? 4 : 3;
        } else if (std::memcmp(tag, "IDAT", 4) == 0) {
            idat.insert(idat.end(), body, body + len);
        }
        pos += 12 + size_t(len);
    }
    if (!channels || !img.width || !img.height || img.width > 4096 || img.height > 4096)
        return why = "bad header", false;
    const size_t stride = size_t(img.width) * channels;
    Bytes raw((stride + 1) * img.height);
    uLongf rawLen = raw.size();
    if (uncompress(raw.data(), &rawLen, idat.data(), idat.size()) != Z_OK || rawLen != raw.size())
        return why = "image data does not inflate to its size", false;
    Bytes prev(stride, 0), cur(stride);
    img.rgba.assign(size_t(img.width) * img.height * 4, 0);
    for (unsigned y = 0; y < img.height; ++y) {
        const unsigned char* in = &raw[y * (stride + 1)];
        const unsigned filter = in[0];
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= channels ? cur[i - channels] : 0, b = prev[i];
            const int c = i >= channels ? prev[i - channels] : 0;
            int p = in[1 + i];
            switch (filter) {
            case 0: break;
            case 1: p += a; break;
            case 2: p += b; break;
            case 3: p += (a + b) / 2; break;
            case 4: {
                const int e = a + b - c, pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
                p += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default: return why = "unknown row filter", false;
            }
            cur[i] = static_cast<unsigned char>(p);
        }
        for (unsigned x = 0; x < img.width; ++x) {
            unsigned char* out = &img.rgba[(size_t(y) * img.width + x) * 4];
            std::memcpy(out, &cur[x * channels], channels);
            if (channels == 3) out[3] = 255;
        }
        prev.swap(cur);
    }
    return true;
}

// A model in the engine's axes (x right, y up, z towards the viewer) with
// the values the engine's loaders produce: red | green << 8 | blue << 16 |
// identifier << 24, 0 for empty.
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

// PNG slice: pixel (c, r) becomes voxel (c, h - 1 - r, 0), alpha is the
// identifier byte, alpha 0 is empty.
bool LoadPngModel(const Bytes& file, Model& m, std::string& why) {
    Image img;
    if (!DecodePNG(file, img, why)) return false;
    m.w = img.width;
    m.h = img.height;
    m.d = 1;
    m.v.assign(size_t(m.w) * m.h, 0);
    for (unsigned r = 0; r < m.h; ++r)
        for (unsigned c = 0; c < m.w; ++c) {
            const unsigned char* p = img.Pixel(c, r);
            if (p[3]) m.v[c + (m.h - 1 - r) * m.w] = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
        }
    return true;
}

// .vox box: sizes X, Y, Z, one palette index per voxel (255 empty), a 6-bit
// RGB palette; the file's third axis is the width, its first (reversed) the
// height, its second the depth, and colours are scaled by 4.
bool LoadVoxModel(const Bytes& file, Model& m, std::string& why) {
    if (file.size() <= 12) return why = "shorter than its header", false;
    const uint64_t X = LittleEndian32(&file[0]), Y = LittleEndian32(&file[4]), Z = LittleEndian32(&file[8]);
    if (X > 4096 || Y > 4096 || Z > 4096 || file.size() < X * Y * Z + 780)
        return why = "shorter than its declared size", false;
    const unsigned char* idx = &file[12];
    const unsigned char* pal = &file[12 + X * Y * Z];
    m.w = unsigned(Z);
    m.h = unsigned(X);
    m.d = unsigned(Y);
    m.v.assign(size_t(X * Y * Z), 0);
    for (unsigned z = 0; z < m.d; ++z)
        for (unsigned y = 0; y < m.h; ++y)
            for (unsigned x = 0; x < m.w; ++x) {
                const unsigned i = idx[(X - 1 - y) + z * X + x * X * Y];
                if (i == 255) continue;
                const unsigned char* c = &pal[i * 3];
                if (c[0] > 63 || c[1] > 63 || c[2] > 63) return why = "palette entry above 63", false;
                m.v[x + y * m.w + z * m.w * m.h] = (c[0] * 4u) | (c[1] * 4u) << 8 | (c[2] * 4u) << 16 | 0xFFu << 24;
            }
    return true;
}

bool LoadModel(const std::string& rel, Model& m, std::string& why) {
    Bytes file;
    if (!ReadFile(AssetsDir() + "/" + rel, file)) return why = "cannot read " + rel, false;
    const std::string ext = rel.size() > 4 ? rel.substr(rel.size() - 4) : "";
    if (ext == ".png") return LoadPngModel(file, m, why);
    if (ext == ".vox") return LoadVoxModel(file, m, why);
    return why = "unknown model type " + rel, false;
}

// The voxel-model items of a resource list: id -> file name.
class VoxelItems : public KW::SimpleXML {
public:
    std::map<std::string, std::string> items;
    bool sawGroup = false;
    bool DoStartElement(const KW::TString& name, const KW::StringPairs& attrs) override {
        if (std::strcmp(name.c_str(), "voxels") == 0) {
            inGroup = sawGroup = true;
        } else if (inGroup && std::strcmp(name.c_str(), "item") == 0) {
            items[attrs.ValueByNameI("id").c_str()] = attrs.ValueByNameI("value").c_str();
        }
        return true;
    }
    bool DoEndElement(const KW::TString& name) override {
        if (std::strcmp(name.c_str(), "voxels") == 0) inGroup = false;
        return true;
    }

private:
    bool inGroup = false;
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

class GameModels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Bytes xml;
        // The models belong in res.xml; until it holds a voxel group they
        // are listed in the fragment beside it.
        for (const char* list : {"res.xml", "res_models.xml"}) {
            if (!ReadFile(AssetsDir() + "/" + list, xml)) continue;
            xml.push_back(0);
            VoxelItems reader;
            reader.Parse(reinterpret_cast<const char*>(xml.data()));
            if (!reader.sawGroup) continue;
            listFile = list;
            items = reader.items;
            break;
        }
    }
    static const Model& Get(const std::string& name) {
        static std::map<std::string, Model> cache;
        auto it = cache.find(name);
        if (it != cache.end()) return it->second;
        Model m;
        std::string why;
        auto item = items.find(name);
        if (item == items.end()) {
            ADD_FAILURE() << name << " is not registered in " << listFile;
        } else if (!LoadModel(item->second, m, why)) {
            ADD_FAILURE() << name << ": " << why;
        }
        return cache[name] = m;
    }
    static std::string listFile;
    static std::map<std::string, std::string> items;
};

std::string GameModels::listFile = "(no resource list with a voxel group)";
std::map<std::string, std::string> GameModels::items;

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
    for (const char* name : {"hillcol1.png", "tunnelcol1.png"}) {
        SCOPED_TRACE(name);
        Bytes file;
        ASSERT_TRUE(ReadFile(AssetsDir() + "/" + name, file));
        Image img;
        std::string why;
        ASSERT_TRUE(DecodePNG(file, img, why)) << why;
        // One row or one column: the colour table loader refuses anything else.
        ASSERT_TRUE(img.width == 1 || img.height == 1);
        ASSERT_EQ(img.width * img.height, 256u);
        // Alpha becomes the terrain voxel's identifier: 0 would be empty.
        std::set<uint32_t> colours;
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned char* p = &img.rgba[i * 4];
            EXPECT_EQ(p[3], 255) << "entry " << i;
            colours.insert(p[0] | p[1] << 8 | p[2] << 16);
        }
        // A height gradient, not a flat fill.
        EXPECT_GT(colours.size(), 32u);
    }
}

}  // namespace
