// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/window/Screenshot.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "data/Files.h"
#include "render/Image.h"
#include "render/RAL.h"

namespace KW {

namespace {

// Larger than any drawable SDL gives a GL window (4096 points at 2x).
constexpr int kMaxSide = int(kMaxImageSide);

}  // namespace

// The frame is read as three bytes per pixel. For example, 1920 by 1080 gives 5760-byte rows and a
// 6,220,800-byte buffer. Sizes that are zero, negative or over kMaxSide are rejected before
// allocating.
bool SaveFrameAsPNG(const char* name, PathID id) {
    SDL_Window* window = static_cast<SDL_Window*>(RAL::sdl_window);
    if (!window || !RAL::glContext) return false;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;

    // The row length is computed in size_t, so the product with height cannot overflow int.
    size_t rowBytes = size_t(width) * 3;
    unsigned char* pixels = static_cast<unsigned char*>(malloc(rowBytes * size_t(height)));
    if (!pixels) return false;
    bool ok = RAL::ReadPixels(0, 0, width, height, pixels);
    // GL's rows run bottom up.
    if (ok) ok = WritePNG(name, id, pixels, width, height, -int(rowBytes));
    free(pixels);
    return ok;
}

// If the local time cannot be read, the bare stamp "screenshot" is used. Names are tried as
// stamp.png, then stamp-2.png up to stamp-999.png, and the first one missing from the storage
// directory ends the search.
TString NewScreenshotName() {
    time_t now = time(nullptr);
    struct tm local;
    char stamp[32] = "screenshot";
    if (localtime_r(&now, &local)) strftime(stamp, sizeof(stamp), "screenshot-%Y%m%d-%H%M%S", &local);

    TString name;
    for (int n = 1; n < 1000; ++n) {
        if (n == 1) name.Printf("%s.png", stamp);
        else name.Printf("%s-%d.png", stamp, n);
        if (!ExistsFile(PathBuilder::Access().BuildCPath(name.c_str(), PathID_Storage).c_str())) break;
    }
    return name;
}

}  // namespace KW
