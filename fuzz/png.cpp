// SPDX-License-Identifier: GPL-3.0-or-later
// PNG decoding from arbitrary bytes, then the texture path's pixel work on
// whatever image comes out: premultiplying, padding to powers of two and
// box-average reduction.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/Image.h"
#include "render/ImageScaler.h"
#include "foundation/MathHelpers.h"

namespace {

void Check(KW::DecodedImage& image) {
    uint64_t n = uint64_t(image.width) * image.height;
    if (image.width == 0 || image.height == 0 || image.width > KW::kMaxImageSide ||
        image.height > KW::kMaxImageSide || n > KW::kMaxImagePixels || image.pixels.size() != n * 4)
        __builtin_trap();
    KW::PremultipyAlpha(image.Words(), unsigned(n));
    if (n > (1u << 16)) return;  // keep each run quick
    unsigned w = KW::NextPowerOf2(image.width), h = KW::NextPowerOf2(image.height);
    unsigned* padded = nullptr;
    KW::ImageScaler_Crop crop;
    if (!crop.Process(padded, w, h, image.Words(), image.width, image.height)) __builtin_trap();
    unsigned* reduced = nullptr;
    unsigned rw = w / 3 + 1, rh = h / 3 + 1;
    KW::ImageScaler_BoxAvg box;
    if (!box.Process(reduced, rw, rh, padded, w, h)) __builtin_trap();
    free(padded);
    free(reduced);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KW::DecodedImage image;
    if (KW::DecodePNG(data, size, image)) Check(image);
    else if (image.width != 0 || !image.pixels.empty()) __builtin_trap();
    return 0;
}
