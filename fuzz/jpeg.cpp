// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG decoding (baseline and progressive) from arbitrary bytes: colour
// images come out opaque, everything else fails with an empty image.
#include <cstddef>
#include <cstdint>

#include "render/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KW::DecodedImage image;
    if (!KW::DecodeJPEG(data, size, image)) {
        if (image.width != 0 || !image.pixels.empty()) __builtin_trap();
        return 0;
    }
    uint64_t n = uint64_t(image.width) * image.height;
    if (n == 0 || n > KW::kMaxImagePixels || image.pixels.size() != n * 4) __builtin_trap();
    for (uint64_t i = 0; i < n; ++i)
        if (image.pixels[i * 4 + 3] != 255) __builtin_trap();
    return 0;
}
