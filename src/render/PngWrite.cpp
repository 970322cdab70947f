// SPDX-License-Identifier: GPL-3.0-or-later
// PNG encoding for screenshots and tools; decoding is in Image.cpp.
#include "render/Image.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "data/Files.h"

namespace KW {

// Checks the arguments, then encodes the RGB rows with libpng's simplified API in two passes: a
// first call with no buffer only reports the encoded size, and a second fills a buffer of exactly
// that size, which SaveFile then stores under the name and path id. A zero stride means tightly
// packed rows, so width 640 gives 1920. A negative stride passes the check when its magnitude is
// at least width * 3. Sizes over 32 bits are refused because SaveFile takes an unsigned length.
bool WritePNG(const char* name, PathID id, const unsigned char* rgb, int width, int height,
                  int rowStride) {
    const int max_side = int(kMaxImageSide);
    if (!name || !*name || !rgb || width <= 0 || height <= 0 || width > max_side || height > max_side)
        return false;
    if (rowStride == 0) rowStride = width * 3;
    if ((rowStride < 0 ? -rowStride : rowStride) < width * 3) return false;

    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;

    // The row stride of the simplified API counts components, not bytes.
    png_int_32 stride = rowStride;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb, stride, nullptr) || size == 0 ||
        size > 0xFFFFFFFFu) {
        png_image_free(&image);
        return false;
    }
    unsigned char* encoded = static_cast<unsigned char*>(malloc(size));
    if (!encoded) return false;
    bool ok = png_image_write_to_memory(&image, encoded, &size, 0, rgb, stride, nullptr) != 0;
    png_image_free(&image);
    if (ok) ok = SaveFile(name, encoded, unsigned(size), id);
    free(encoded);
    return ok;
}

}  // namespace KW
