// SPDX-License-Identifier: GPL-3.0-or-later
// KW::ImageScaler: CPU resampling of 32-bit RGBA images (see render/Image.h
// for the pixel layout).
//
// Process() fills a destination of the wanted size from a source; when the
// destination pointer is null it allocates the buffer with malloc (the caller
// frees it with free). A scaler object is used for one call at a time.
//
//   ImageScaler_Simple  nearest neighbour; exact 2 x 2 blocks for doubling
//   ImageScaler_Crop    copies the top-left part into a larger or smaller
//                       canvas, the rest transparent black (texture padding)
//   ImageScaler_BoxAvg  mean over a box of source pixels per destination
//                       pixel (reduction)
//   ImageScaler_C64     box average, then the retro palette with dithering
#pragma once

#include <cstdint>

namespace KW {

class ImageScaler {
public:
    virtual void DoScale() = 0;
    virtual ~ImageScaler() = default;
    virtual bool Process(unsigned*& destination, unsigned& dst_width, unsigned& dst_height,
                         const unsigned* source, unsigned src_width, unsigned src_height);

    // The source pixel nearest to destination position (x, y).
    unsigned GetPixelRGBAQ(unsigned x, unsigned y) const;
    // Copies the source pixels of a w x h window starting at the source
    // position of destination (x, y), clipped to the source, row by row into
    // out (which holds at least w * h words). Returns the number copied.
    unsigned GetWindowRGBA(unsigned x, unsigned y, unsigned w, unsigned h, unsigned* out) const;

    float XRatio() const { return x_ratio; }
    float YRatio() const { return y_ratio; }

protected:
    const unsigned* src = nullptr;
    unsigned* dst = nullptr;
    unsigned dst_w = 0;
    unsigned dst_h = 0;
    unsigned src_w = 0;
    unsigned src_h = 0;
    uint64_t dst_pixels = 0;
    uint64_t src_pixels = 0;
    uint64_t dst_bytes = 0;
    uint64_t src_bytes = 0;
    float x_ratio = 1.0f;  // destination / source
    float y_ratio = 1.0f;
    float x_step = 1.0f;  // source / destination
    float y_step = 1.0f;
    bool success = false;
};

class ImageScaler_Simple : public ImageScaler {
public:
    void DoScale() override;
};

class ImageScaler_Crop : public ImageScaler {
public:
    // Afterwards XRatio()/YRatio() hold dst / (copied - 0.5): the UV factor
    // that makes texture coordinate 1 reach the centre of the last copied
    // texel.
    void DoScale() override;
};

class ImageScaler_BoxAvg : public ImageScaler {
public:
    void DoScale() override;
};

class ImageScaler_C64 : public ImageScaler {
public:
    void DoScale() override {}
    bool Process(unsigned*& destination, unsigned& dst_width, unsigned& dst_height,
                 const unsigned* source, unsigned src_width, unsigned src_height) override;

    // Maps every pixel to the nearest palette colour, dithering between the
    // two nearest in a checkerboard when the second is close enough. The
    // alpha of each pixel is kept.
    static void PatchColors(unsigned* pixels, unsigned width, unsigned height);

    static constexpr unsigned kPaletteSize = 30;
    // Per entry: the colour written, then the colour matched against (RGB).
    static const unsigned char kPalette[kPaletteSize][6];
};

}  // namespace KW
