// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a PNG file back for the tests that check written pictures.
#pragma once

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

namespace test {

// Decodes to 8-bit RGB, top row first. False for anything libpng rejects.
inline bool ReadPNG(const std::string& path, int& width, int& height, std::vector<unsigned char>& rgb) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    width = int(image.width);
    height = int(image.height);
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

}  // namespace test
