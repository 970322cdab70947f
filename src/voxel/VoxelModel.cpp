// SPDX-License-Identifier: GPL-3.0-or-later
#include "voxel/VoxelModel.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "data/Files.h"
#include "data/Paths.h"
#include "render/Image.h"

namespace KW {

namespace {

// Builds a word with the first byte lowest, so the bytes 01 00 00 00 give 1.
uint32_t ReadLE32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The big-endian counterpart, first byte highest, which is how a PNG header stores its width and
// height.
uint32_t ReadBE32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A ".vox" file opens with three u32 sizes (12 bytes) and ends with a 256-entry RGB palette (768
// bytes), and index 255 marks an empty cell.
constexpr uint64_t kVoxHeaderSize = 12;
constexpr uint64_t kVoxPaletteSize = 768;
constexpr uint8_t kVoxEmptyIndex = 255;

// A PNG opens with its signature and then the IHDR chunk: length 13, the
// type, width and height as big-endian words.
constexpr unsigned char kPngHead[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
// The offsets are the 8-byte signature plus the 4-byte IHDR length and the 4-byte type, which
// gives 16 for the width and 20 for the height.
constexpr size_t kPngWidthAt = 16;
constexpr size_t kPngHeightAt = 20;
// Any header of kModelHeaderBytes reaches both the PNG height word and all three ".vox" sizes, so
// the n checks in ReadModelSize are enough.
static_assert(kModelHeaderBytes >= kPngHeightAt + 4 && kModelHeaderBytes >= kVoxHeaderSize);

}  // namespace

// size is zeroed first, so every false return leaves it at (0, 0, 0).
bool ReadModelSize(const unsigned char* header, size_t n, int fileType, Vector3D<unsigned>& size) {
    size = {0, 0, 0};
    if (!header) return false;
    // The ".vox" path checks no signature: any 12 or more bytes are read as the three sizes.
    if (fileType == FileType_VOX && n >= kVoxHeaderSize) {
        // The loader turns the file's axes: (X, Y, Z) becomes (Z, X, Y).
        size = {ReadLE32(header + 8), ReadLE32(header), ReadLE32(header + 4)};
        return true;
    }
    // A PNG needs all 24 header bytes, and its signature, IHDR length and type must match, and its
    // depth is always 1.
    if (fileType == FileType_PNG && n >= kModelHeaderBytes && memcmp(header, kPngHead, sizeof kPngHead) == 0) {
        size = {ReadBE32(header + kPngWidthAt), ReadBE32(header + kPngHeightAt), 1};
        return true;
    }
    return false;
}

uint64_t ModelVoxelCount(const Vector3D<unsigned>& s) {
    const uint64_t xy = uint64_t(s.x) * s.y;
    // The product of two 32-bit values always fits in 64 bits, and the division test catches the
    // third factor before it wraps, so an overflow returns UINT64_MAX, which is above any limit it
    // is compared with; a z of 0 gives 0.
    if (s.z != 0 && xy > UINT64_MAX / s.z) return UINT64_MAX;
    return xy * s.z;
}

VoxelModel::~VoxelModel() { free(voxels); }

bool VoxelModel::SetSize(const Vector3D<unsigned>& newSize) {
    if (newSize == size) return true;
    Reset();
    const uint64_t n = uint64_t(newSize.x) * newSize.y * newSize.z;
    // count is 32 bits, so a larger count is refused after the Reset, which leaves the model
    // empty.
    if (n > UINT32_MAX) return false;
    // A 0 side leaves voxels null with count 0, and then the loops in Fill and SetSolidAlpha do
    // nothing.
    if (n > 0) {
        voxels = static_cast<uint32_t*>(malloc(size_t(n) * sizeof(uint32_t)));
        if (!voxels) return false;
    }
    size = newSize;
    count = uint32_t(n);
    return true;
}

void VoxelModel::Reset() {
    free(voxels);
    voxels = nullptr;
    count = 0;
    size = {0, 0, 0};
}

void VoxelModel::Fill(uint32_t value) {
    for (uint32_t i = 0; i < count; ++i) voxels[i] = value;
}

void VoxelModel::SetSolidAlpha(uint8_t id) {
    // WithVoxelId keeps the low 24 colour bits and replaces only the identifier byte.
    for (uint32_t i = 0; i < count; ++i)
        if (VoxelIdOf(voxels[i])) voxels[i] = WithVoxelId(voxels[i], id);
}

void VoxelModel::SetSolidAlpha(const Vector3D<unsigned>& p, uint8_t id) {
    if (p.x >= size.x || p.y >= size.y || p.z >= size.z) return;
    // x runs fastest, then y, then z; in a 4x3x2 model the voxel (1, 2, 1) is at 1 + 8 + 12 = 21.
    uint32_t& v = voxels[p.x + p.y * size.x + p.z * size.x * size.y];
    if (VoxelIdOf(v)) v = WithVoxelId(v, id);
}

uint32_t VoxelModel::Get(const Vector3D<unsigned>& p) const {
    if (p.x >= size.x || p.y >= size.y || p.z >= size.z) return 0;
    return voxels[p.x + p.y * size.x + p.z * size.x * size.y];
}

void VoxelModel::Swap(VoxelModel& other) {
    // The identifier moves along with the array, count and size.
    std::swap(voxels, other.voxels);
    std::swap(count, other.count);
    std::swap(size, other.size);
    std::swap(identifier, other.identifier);
}

void VoxelModel::ApplyParameters(const ResourceParameter*, unsigned) {}

bool VoxelModel::CreateFromData(const FileData& file) {
    bool ok = false;
    // && runs PatchBadSlabVox only after a successful parse; any other file type leaves ok false.
    if (file.file_type == FileType_VOX)
        ok = SlabVoxParser::Parse(file, *this) && PatchBadSlabVox();
    else if (file.file_type == FileType_PNG)
        ok = PngVoxParser::Parse(file, *this);
    // Every failure ends in Reset, so a failed load never keeps a partial array.
    if (!ok) Reset();
    return ok;
}

bool VoxelModel::PatchBadSlabVox() {
    // The old dimensions are copied before size is overwritten at the end, because the loops index
    // the old layout.
    const unsigned X = size.x, Y = size.y, Z = size.z;
    uint32_t* turned = nullptr;
    if (count > 0) {
        turned = static_cast<uint32_t*>(malloc(size_t(count) * sizeof(uint32_t)));
        if (!turned) {
            Reset();
            return false;
        }
        // New (x', y', z') is old (X - 1 - y', z', x').
        uint32_t* out = turned;
        // The loops walk the new layout with new x fastest: nz covers old y, ny covers old x, and
        // nx covers old z, so out fills in new index order.
        for (unsigned nz = 0; nz < Y; ++nz)
            for (unsigned ny = 0; ny < X; ++ny) {
                // column points at old (X - 1 - ny, nz, 0); with X=2, Y=3, ny=0 and nz=1 that is
                // offset 1 + 2 = 3.
                const uint32_t* column = voxels + (X - 1 - ny) + size_t(nz) * X;
                for (unsigned nx = 0; nx < Z; ++nx) {
                    // Each step of nx adds X * Y, one old z layer.
                    const uint32_t v = column[size_t(nx) * X * Y];
                    // Components of 0-63 become 0-252.
                    *out++ = v ? WithVoxelId(v << 2, 0xFF) : 0;
                }
            }
    }
    // With count 0, turned is null, so voxels becomes null and only the size changes.
    free(voxels);
    voxels = turned;
    size = {Z, X, Y};
    return true;
}

bool SlabVoxParser::Parse(const FileData& file, VoxelModel& model) {
    if (file.file_type != FileType_VOX || !file.data) {
        model.Reset();
        return false;
    }
    return ParseBytes(file.data, file.size, model);
}

bool SlabVoxParser::ParseBytes(const unsigned char* data, uint64_t size, VoxelModel& model) {
    // A file that is only a header is refused as well, since it has no room for a palette.
    if (!data || size <= kVoxHeaderSize) {
        model.Reset();
        return false;
    }
    const uint32_t X = ReadLE32(data), Y = ReadLE32(data + 4), Z = ReadLE32(data + 8);
    // The declared size must be one we take and fit the file before
    // anything is allocated.
    const uint64_t room = size - kVoxHeaderSize;
    const uint64_t n = ModelVoxelCount(Vector3D<unsigned>{X, Y, Z});
    // n > room is tested before room - n so the subtraction cannot wrap; trailing bytes after the
    // palette are allowed. For example, 2x2x2 needs at least 12 + 8 + 768 = 788 bytes.
    if (n > kMaxModelVoxels || n > room || room - n < kVoxPaletteSize) {
        model.Reset();
        return false;
    }
    // SetSize has already emptied the model on its failure.
    if (!model.SetSize(Vector3D<unsigned>{X, Y, Z})) return false;

    const unsigned char* indices = data + kVoxHeaderSize;
    const unsigned char* palette = indices + n;
    uint32_t* out = model.Voxels();
    for (uint64_t i = 0; i < n; ++i) {
        const unsigned index = indices[i];
        if (index == kVoxEmptyIndex) {
            out[i] = 0;
            continue;
        }
        // The highest index that is not empty, 254, reads bytes 762-764, inside the 768-byte
        // palette checked above.
        const unsigned char* rgb = palette + 3 * index;
        out[i] = MakeVoxelValue(rgb[0], rgb[1], rgb[2], 0xFF);
    }
    return true;
}

bool PngVoxParser::Parse(const FileData& file, VoxelModel& model) {
    if (file.file_type != FileType_PNG || !file.data) {
        model.Reset();
        return false;
    }
    return ParseBytes(file.data, file.size, model);
}

bool PngVoxParser::ParseBytes(const unsigned char* data, uint64_t size, VoxelModel& model) {
    // The decoder would allocate the declared image before it finds the
    // body short: a model's size is checked from the header first.
    Vector3D<unsigned> declared;
    // The size > SIZE_MAX test covers the size_t casts on narrow targets; the header must pass the
    // signature and voxel-limit checks before anything is decoded.
    if (!data || size > SIZE_MAX || !ReadModelSize(data, size_t(size), FileType_PNG, declared) ||
        ModelVoxelCount(declared) > kMaxModelVoxels) {
        model.Reset();
        return false;
    }
    DecodedImage image;
    if (!DecodePNG(data, size_t(size), image)) {
        model.Reset();
        return false;
    }
    // The decoder limits the image already; the model checks its own count
    // in 64 bits all the same before it takes the size.
    const uint64_t n = uint64_t(image.width) * image.height;
    // The loop below reads 4 bytes per pixel, so the pixel buffer must be exactly width * height
    // RGBA quads, or it would read past the end.
    if (n > UINT32_MAX || image.pixels.size() != n * 4) {
        model.Reset();
        return false;
    }
    if (!model.SetSize(Vector3D<unsigned>{image.width, image.height, 1})) return false;

    const unsigned w = image.width, h = image.height;
    const unsigned char* p = image.pixels.data();
    uint32_t* voxels = model.Voxels();
    for (unsigned r = 0; r < h; ++r) {
        // Image rows come top first; with h=4 the top row r=0 lands in y=3.
        uint32_t* row = voxels + size_t(h - 1 - r) * w;
        for (unsigned c = 0; c < w; ++c, p += 4)
            row[c] = p[3] == 0 ? 0 : MakeVoxelValue(p[0], p[1], p[2], p[3]);
    }
    return true;
}

}  // namespace KW
