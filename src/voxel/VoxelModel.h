// SPDX-License-Identifier: GPL-3.0-or-later
// KW::VoxelModel: a small box of voxel values loaded from a data file and
// stamped into voxel worlds with VoxelWorld::Blit.
//
// Two file formats are read: the palette-indexed ".vox" format
// (SlabVoxParser), whose axes and 6-bit colours PatchBadSlabVox turns into
// the engine's convention, and a PNG image read as a one-voxel-thick slice
// (PngVoxParser). Values use the voxel layout of the chunks: 0 is empty,
// red, green, blue in the low three bytes, the identifier byte on top.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/RefCounting.h"
#include "foundation/Vector.h"

namespace KW {

class FileData;
struct ResourceParameter;

// A voxel value from colour bytes: red in the low byte, the identifier
// (alpha) on top.
constexpr uint32_t MakeVoxelValue(uint8_t r, uint8_t g, uint8_t b, uint8_t id) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(id) << 24;
}

// The identifier byte of a voxel value (0: empty), and its colour without it.
constexpr uint8_t VoxelIdOf(uint32_t value) { return uint8_t(value >> 24); }
constexpr uint32_t kVoxelColorMask = 0x00FFFFFFu;

// The value with its identifier byte replaced.
constexpr uint32_t WithVoxelId(uint32_t value, uint8_t id) {
    return (value & kVoxelColorMask) | uint32_t(id) << 24;
}

// The most voxels a model file may declare (64 MiB of values), far above any
// real model. The parsers check it against the header before they read the
// body or allocate anything for it.
constexpr uint32_t kMaxModelVoxels = 1u << 24;
// The first bytes of a model file that ReadModelSize looks at.
constexpr size_t kModelHeaderBytes = 24;

// The size a ".vox" or PNG model file (fileType) declares in its first n
// bytes, in the engine's axes as the model will have them. False when the
// bytes are too few or no header of that type.
bool ReadModelSize(const unsigned char* header, size_t n, int fileType, Vector3D<unsigned>& size);
// x * y * z, or UINT64_MAX when it does not fit in 64 bits.
uint64_t ModelVoxelCount(const Vector3D<unsigned>& size);

class VoxelModel : public RefCounting {
public:
    explicit VoxelModel(uint32_t identifier = 0) : identifier(identifier) {}
    ~VoxelModel() override;

    // A new size gets a new, uninitialised array; the same size leaves the
    // model as it is. False, with an empty model, when the size does not
    // fit in memory (a 0 side gives an empty model and true).
    bool SetSize(const Vector3D<unsigned>& newSize);
    // Back to no voxels and size 0.
    void Reset();
    void Fill(uint32_t value);
    // Every voxel with a non-zero identifier byte gets id instead; voxels
    // whose top byte is 0 (the empty ones among them) are left alone.
    void SetSolidAlpha(uint8_t id);
    // The same for one voxel; positions outside the model are ignored.
    void SetSolidAlpha(const Vector3D<unsigned>& position, uint8_t id);
    void Swap(VoxelModel& other);

    // Voxel models take no resource parameters.
    void ApplyParameters(const ResourceParameter* params, unsigned count);
    // Reads a ".vox" or ".png" model (by the file name's extension, any
    // case). A file that does not load leaves the model empty.
    bool CreateFromData(const FileData& file);

    // Turns a freshly read ".vox" model into the engine's axes (the file's
    // third axis becomes the width, its first, reversed, the height, its
    // second the depth) and its 0-63 colour components into 0-252. False,
    // with an empty model, when memory runs out.
    bool PatchBadSlabVox();

    // Position outside the model: 0.
    uint32_t Get(const Vector3D<unsigned>& p) const;
    uint32_t* Voxels() { return voxels; }
    const uint32_t* Voxels() const { return voxels; }
    uint32_t Count() const { return count; }
    const Vector3D<unsigned>& GetSize() const { return size; }
    uint32_t Identifier() const { return identifier; }

private:
    uint32_t* voxels = nullptr;
    uint32_t count = 0;
    Vector3D<unsigned> size{0, 0, 0};
    uint32_t identifier = 0;
};

// The ".vox" layout, little-endian: three u32 sizes X, Y, Z; X*Y*Z palette
// indices (first axis fastest, 255 = empty); a 256-entry RGB palette.
class SlabVoxParser {
public:
    static bool Parse(const FileData& file, VoxelModel& model);
    // The same on bytes already in memory (the caller has checked the type).
    static bool ParseBytes(const unsigned char* data, uint64_t size, VoxelModel& model);
};

// A PNG image as a slice one voxel deep, standing upright: column c, row r
// (from the top) becomes voxel (c, height - 1 - r, 0). Fully transparent
// pixels are empty; the alpha of the others is their identifier byte.
class PngVoxParser {
public:
    static bool Parse(const FileData& file, VoxelModel& model);
    // The same on bytes already in memory (the caller has checked the type).
    static bool ParseBytes(const unsigned char* data, uint64_t size, VoxelModel& model);
};

}  // namespace KW
