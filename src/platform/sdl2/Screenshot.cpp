/*
 * Saves the frame drawn by GL as a PNG file. kw2_SaveScreenshot reads the drawable's pixels back
 * through RAL and passes them to kw2_WritePNG. That function encodes them in memory with libpng's
 * simplified API and hands the bytes to SaveFile. kw2_NewScreenshotName picks a free name in the
 * storage directory from the local time. Both entry points refuse sides above kMaxSide.
 */
#include "platform/sdl2/Screenshot.h"

#include <SDL.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "data/Files.h"
#include "render/RAL.h"

namespace KW {

namespace {

// Larger than any drawable SDL gives a GL window (4096 points at 2x).
constexpr int kMaxSide = 16384;

}  // namespace

bool kw2_WritePNG(const char* name, PathID id, const unsigned char* rgb, int width, int height,
                  int rowStride) {
    if (!name || !*name || !rgb || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    // Packed rows: a 100-pixel-wide image gets a stride of 300.
    if (rowStride == 0) rowStride = width * 3;
    // A stride magnitude below width*3 would make rows overlap. A negative stride of at least that
    // size is accepted and means the rows run bottom up.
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
    // The first pass has a null buffer, so it only measures the encoded size. Sizes beyond 32 bits
    // are refused because the length reaches SaveFile as unsigned.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb, stride, nullptr) || size == 0 ||
        size > 0xFFFFFFFFu) {
        png_image_free(&image);
        return false;
    }
    unsigned char* encoded = static_cast<unsigned char*>(malloc(size));
    if (!encoded) return false;
    // The second pass encodes into a buffer of exactly the measured size.
    bool ok = png_image_write_to_memory(&image, encoded, &size, 0, rgb, stride, nullptr) != 0;
    png_image_free(&image);
    // Only a fully encoded image reaches SaveFile, so a failed encoding touches no file.
    if (ok) ok = SaveFile(name, encoded, unsigned(size), id);
    free(encoded);
    return ok;
}

bool kw2_SaveScreenshot(const char* name, PathID id) {
    SDL_Window* window = static_cast<SDL_Window*>(RAL::sdl_window);
    if (!window || !RAL::glContext) return false;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;

    size_t rowBytes = size_t(width) * 3;
    unsigned char* pixels = static_cast<unsigned char*>(malloc(rowBytes * size_t(height)));
    if (!pixels) return false;
    bool ok = RAL::ReadPixels(0, 0, width, height, pixels);
    // GL's rows run bottom up.
    if (ok) ok = kw2_WritePNG(name, id, pixels, width, height, -int(rowBytes));
    free(pixels);
    return ok;
}

TString kw2_NewScreenshotName() {
    time_t now = time(nullptr);
    struct tm local;
    char stamp[32] = "screenshot";
    // If localtime_r fails, the stem stays "screenshot".
    if (localtime_r(&now, &local)) strftime(stamp, sizeof(stamp), "screenshot-%Y%m%d-%H%M%S", &local);

    TString name;
    // Tries stem.png, then stem-2.png up to stem-999.png and stops at the first that does not
    // exist in the storage directory. If every one exists, the last name tried is returned.
    for (int n = 1; n < 1000; ++n) {
        if (n == 1) name.Printf("%s.png", stamp);
        else name.Printf("%s-%d.png", stamp, n);
        if (!ExistsFile(PathBuilder::Access().BuildCPath(name.c_str(), PathID_Storage).c_str())) break;
    }
    return name;
}

}  // namespace KW
