// Screenshots: the frame read back from GL and written as a PNG file.
#pragma once

#include "data/Paths.h"
#include "foundation/TString.h"

namespace KW {

// Encodes 8-bit RGB pixels as a PNG file and writes it atomically (name
// resolved against id). rgb points at the first row in memory; rowStride is
// the distance in bytes between rows (0: packed). A positive stride means
// the first row is the top of the picture, a negative one that it is the
// bottom (GL's order). False (and no file touched) when encoding or writing
// fails.
bool kw2_WritePNG(const char* name, PathID id, const unsigned char* rgb, int width, int height,
                  int rowStride);

// Writes the frame drawn into the GL context (the whole drawable, read from
// the back buffer, so before the swap) as PNG.
bool kw2_SaveScreenshot(const char* name, PathID id);

// A name for a new screenshot in the storage directory, from the local time
// ("screenshot-20250131-235959.png", with "-2", "-3", ... when taken).
TString kw2_NewScreenshotName();

}  // namespace KW
