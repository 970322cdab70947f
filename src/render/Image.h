// SPDX-License-Identifier: GPL-3.0-or-later
// Image decoding: PNG and JPEG files to 32-bit RGBA pixels; and PNG encoding
// of 8-bit RGB pixels for screenshots and tools (WritePNG).
//
// Pixels are 32-bit words with R in the lowest byte, then G, B and A (the
// bytes R, G, B, A in memory), rows top to bottom without padding. The PNG
// path takes every colour type and bit depth, tRNS transparency and
// interlacing, and applies no gamma, sRGB or ICC conversion: the stored
// samples come out unchanged (16-bit samples keep their high byte). The JPEG
// path takes baseline and progressive colour images; greyscale and CMYK
// files are refused.
//
// Both decoders check the header before they allocate: sizes are computed in
// 64 bits and images above kMaxImageSide on a side or kMaxImagePixels in all
// are refused, so a few bytes of header cannot ask for gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/Paths.h"
#include "foundation/TString.h"
#include "foundation/Vector.h"

namespace KW {

class FileData;

constexpr unsigned kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 26;  // 64 Mpixel, 256 MiB of RGBA

struct DecodedImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> pixels;  // width * height * 4 bytes, RGBA

    unsigned* Words() { return reinterpret_cast<unsigned*>(pixels.data()); }
    const unsigned* Words() const { return reinterpret_cast<const unsigned*>(pixels.data()); }
    void Clear() {
        width = height = 0;
        std::vector<unsigned char>().swap(pixels);
    }
};

// Each decoder fills image and returns true, or leaves it empty, returns
// false and (when error is given) puts one line saying why into it.
bool DecodePNG(const unsigned char* data, size_t size, DecodedImage& image,
                   TString* error = nullptr);
bool DecodeJPEG(const unsigned char* data, size_t size, DecodedImage& image,
                    TString* error = nullptr);
// Decodes by the file's type (FileType_PNG or FileType_JPEG); other types
// fail.
bool DecodeImage(const FileData& file, DecodedImage& image, TString* error = nullptr);
// Whether the bytes start with the PNG or the JPEG signature.
bool IsPNGData(const unsigned char* data, size_t size);
bool IsJPEGData(const unsigned char* data, size_t size);

// Multiplies the colour channels by alpha: alpha 255 leaves a pixel alone,
// alpha 0 clears all four bytes, otherwise each of R, G, B becomes
// (c * (alpha + 1)) >> 8 and alpha is kept.
void PremultipyAlpha(unsigned* pixels, unsigned count);

// Encodes 8-bit RGB pixels as a PNG file and writes it atomically (name
// resolved against id). rgb points at the first row in memory; rowStride is
// the distance in bytes between rows (0: packed). A positive stride means
// the first row is the top of the picture, a negative one that it is the
// bottom (GL's order). False (and no file touched) when encoding or writing
// fails.
bool WritePNG(const char* name, PathID id, const unsigned char* rgb, int width, int height,
                  int rowStride);

// Reads a one-row or one-column PNG from the data directory as a colour
// table. Returns the number of entries and a new[] array in table (the caller
// deletes it with delete[]); 0 and no allocation for anything else.
unsigned LoadPNGColorTable(const char* file_name, Vector4D<unsigned char>*& table);

}  // namespace KW
