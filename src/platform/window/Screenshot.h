// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots: the frame read back from GL and written as a PNG file
// (WritePNG, render/Image.h).
#pragma once

#include "data/Paths.h"
#include "foundation/TString.h"

namespace KW {

// Writes the frame drawn into the GL context (the whole drawable, read from
// the back buffer, so before the swap) as PNG.
bool SaveFrameAsPNG(const char* name, PathID id);

// A name for a new screenshot in the storage directory, from the local time
// ("screenshot-20250131-235959.png", with "-2", "-3", ... when taken).
TString NewScreenshotName();

}  // namespace KW
