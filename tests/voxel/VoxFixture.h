// SPDX-License-Identifier: GPL-3.0-or-later
// Builds ".vox" files in memory for the voxel tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VoxFile {
    uint32_t x = 0, y = 0, z = 0;
    std::vector<uint8_t> indices;  // x fastest; 255 = empty
    uint8_t palette[256][3] = {};

    VoxFile(uint32_t sx, uint32_t sy, uint32_t sz) : x(sx), y(sy), z(sz), indices(size_t(sx) * sy * sz, 255) {}

    uint8_t& At(uint32_t px, uint32_t py, uint32_t pz) { return indices[px + py * x + pz * x * y]; }

    std::string Bytes() const {
        std::string out;
        for (uint32_t v : {x, y, z})
            for (int b = 0; b < 4; ++b) out.push_back(char((v >> (8 * b)) & 0xFF));
        out.append(indices.begin(), indices.end());
        for (const auto& entry : palette) out.append(reinterpret_cast<const char*>(entry), 3);
        return out;
    }
};

// Only a header: the sizes it declares, and any bytes after it.
inline std::string VoxHeader(uint32_t x, uint32_t y, uint32_t z, size_t padding) {
    std::string out;
    for (uint32_t v : {x, y, z})
        for (int b = 0; b < 4; ++b) out.push_back(char((v >> (8 * b)) & 0xFF));
    out.append(padding, '\0');
    return out;
}
