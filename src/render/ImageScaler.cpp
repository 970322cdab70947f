// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/ImageScaler.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/Image.h"

namespace KW {

// Resamples 32-bit RGBA images on the CPU. Process checks both sizes in 64 bits and allocates the
// destination when the caller passes none. It copies the geometry and the derived ratios into the
// scaler's protected fields, then calls the subclass's DoScale, which reads src and writes dst
// through those fields. A DoScale that clears success makes Process free a buffer it allocated and
// null the pointer again. The C64 scaler replaces Process: it box-averages into the destination
// and then maps every pixel onto its palette in place.
bool ImageScaler::Process(unsigned*& destination, unsigned& dst_width, unsigned& dst_height,
                          const unsigned* source, unsigned src_width, unsigned src_height) {
    success = false;
    // Counts are taken in 64 bits, so 65536 x 65536 (2^32) does not wrap to 0 and slip past the
    // checks below.
    uint64_t wanted = uint64_t(dst_width) * dst_height;
    uint64_t given = uint64_t(src_width) * src_height;
    if (!source || wanted == 0 || given == 0) return false;
    // Both sizes in 64 bits; a canvas no decoder would deliver is refused
    // before anything is allocated.
    if (wanted > kMaxImagePixels * 4 || given > kMaxImagePixels * 4) return false;

    // Records ownership: only a buffer made here is freed on failure. A caller's buffer is never
    // released and must hold dst_width * dst_height words.
    bool allocated = false;
    if (!destination) {
        destination = static_cast<unsigned*>(malloc(size_t(wanted) * sizeof(unsigned)));
        if (!destination) return false;
        allocated = true;
    }

    src = source;
    dst = destination;
    dst_w = dst_width;
    dst_h = dst_height;
    src_w = src_width;
    src_h = src_height;
    dst_pixels = wanted;
    src_pixels = given;
    dst_bytes = wanted * 4;
    src_bytes = given * 4;
    // x_ratio is destination over source and x_step its inverse; 64 source columns into 256 give a
    // ratio of 4 and a step of 0.25.
    x_ratio = float(dst_w) / float(src_w);
    y_ratio = float(dst_h) / float(src_h);
    x_step = 1.0f / x_ratio;
    y_step = 1.0f / y_ratio;
    success = true;
    DoScale();

    if (!success && allocated) {
        free(destination);
        destination = nullptr;
    }
    return success;
}

unsigned ImageScaler::GetPixelRGBAQ(unsigned x, unsigned y) const {
    // Adding 0.5 before truncating rounds to the nearest column; with a step of 2, x = 10 gives
    // 20.5, so column 20. Positions past the edge are clamped to the last column.
    unsigned sx = unsigned(0.5f + float(x) * x_step);
    unsigned sy = unsigned(0.5f + float(y) * y_step);
    if (sx >= src_w) sx = src_w - 1;
    if (sy >= src_h) sy = src_h - 1;
    return src[size_t(sy) * src_w + sx];
}

unsigned ImageScaler::GetWindowRGBA(unsigned x, unsigned y, unsigned w, unsigned h,
                                    unsigned* out) const {
    unsigned sx = unsigned(float(x) * x_step + 0.5f);
    unsigned sy = unsigned(float(y) * y_step + 0.5f);
    if (sx >= src_w || sy >= src_h || !out) return 0;
    // The window is compared against the room left rather than adding sx + w, so a huge w cannot
    // wrap; sx = 90 and w = 20 on a 100-wide source copy 10 per row.
    unsigned ex = w > src_w - sx ? src_w : sx + w;
    unsigned ey = h > src_h - sy ? src_h : sy + h;
    unsigned n = 0;
    for (unsigned row = sy; row < ey; ++row) {
        const unsigned* p = src + size_t(row) * src_w;
        for (unsigned col = sx; col < ex; ++col) out[n++] = p[col];
    }
    return n;
}

void ImageScaler_Simple::DoScale() {
    // Exact doubling writes each source pixel into a 2 x 2 block and skips the float rounding of
    // the general path.
    if (dst_w == src_w * 2 && dst_h == src_h * 2) {
        for (unsigned y = 0; y < src_h; ++y) {
            const unsigned* in = src + size_t(y) * src_w;
            unsigned* out0 = dst + size_t(y) * 2 * dst_w;
            unsigned* out1 = out0 + dst_w;
            for (unsigned x = 0; x < src_w; ++x) {
                unsigned p = in[x];
                out0[2 * x] = out0[2 * x + 1] = p;
                out1[2 * x] = out1[2 * x + 1] = p;
            }
        }
        return;
    }
    for (unsigned y = 0; y < dst_h; ++y) {
        // With 3 source rows into 2, y_step is 1.5, so y = 1 reads row 2.
        unsigned sy = unsigned(0.5f + float(y) * y_step);
        if (sy >= src_h) sy = src_h - 1;
        const unsigned* in = src + size_t(sy) * src_w;
        unsigned* out = dst + size_t(y) * dst_w;
        for (unsigned x = 0; x < dst_w; ++x) {
            unsigned sx = unsigned(0.5f + float(x) * x_step);
            if (sx >= src_w) sx = src_w - 1;
            out[x] = in[sx];
        }
    }
}

void ImageScaler_Crop::DoScale() {
    // The whole canvas is cleared first, so the part the source does not cover stays transparent
    // black.
    memset(dst, 0, size_t(dst_bytes));
    unsigned w = src_w < dst_w ? src_w : dst_w;
    unsigned h = src_h < dst_h ? src_h : dst_h;
    for (unsigned y = 0; y < h; ++y)
        memcpy(dst + size_t(y) * dst_w, src + size_t(y) * src_w, size_t(w) * 4);
    // Overwrites the ratios Process set; 100 copied columns in a 128 canvas give 128 / 99.5, about
    // 1.286.
    x_ratio = float(dst_w) / (float(w) - 0.5f);
    y_ratio = float(dst_h) / (float(h) - 0.5f);
}

void ImageScaler_BoxAvg::DoScale() {
    // The box is the step rounded, at least 2 per axis; reducing 256 to 64 averages 4 x 4 = 16
    // pixels, and any enlargement uses 2 x 2.
    unsigned wx = unsigned(x_step + 0.5f);
    unsigned wy = unsigned(y_step + 0.5f);
    if (wx < 2) wx = 2;
    if (wy < 2) wy = 2;
    // The column windows are the same on every row.
    std::vector<unsigned> columns;
    try {
        // Holds a start and an end column for each destination column; if the allocation fails,
        // success is cleared so that Process frees its buffer.
        columns.resize(size_t(dst_w) * 2);
    } catch (...) {
        success = false;
        return;
    }
    for (unsigned x = 0; x < dst_w; ++x) {
        unsigned sx = unsigned(float(x) * x_step + 0.5f);
        // Enlarging more than twofold puts the last windows past the edge;
        // they take the edge pixel.
        if (sx >= src_w) sx = src_w - 1;
        columns[2 * x] = sx;
        columns[2 * x + 1] = wx > src_w - sx ? src_w : sx + wx;
    }
    // Summed straight from the source: the window has no size limit, and
    // 64-bit sums hold any window of 8-bit channels.
    for (unsigned y = 0; y < dst_h; ++y) {
        unsigned sy = unsigned(float(y) * y_step + 0.5f);
        if (sy >= src_h) sy = src_h - 1;
        unsigned ey = wy > src_h - sy ? src_h : sy + wy;
        unsigned* out = dst + size_t(y) * dst_w;
        for (unsigned x = 0; x < dst_w; ++x) {
            unsigned sx = columns[2 * x], ex = columns[2 * x + 1];
            uint64_t r = 0, g = 0, b = 0, a = 0;
            for (unsigned row = sy; row < ey; ++row) {
                const unsigned* p = src + size_t(row) * src_w;
                for (unsigned col = sx; col < ex; ++col) {
                    unsigned v = p[col];
                    r += v & 0xFF;
                    g += (v >> 8) & 0xFF;
                    b += (v >> 16) & 0xFF;
                    a += v >> 24;
                }
            }
            // sx < src_w and sy < src_h keep both window sides at least 1, so n is never 0; the
            // division truncates, so a mean of 127.5 stores 127.
            uint64_t n = uint64_t(ex - sx) * (ey - sy);
            out[x] = unsigned(r / n) | unsigned(g / n) << 8 | unsigned(b / n) << 16 |
                     unsigned(a / n) << 24;
        }
    }
}

// ---------------------------------------------------------------------------
// The retro palette

const unsigned char ImageScaler_C64::kPalette[kPaletteSize][6] = {
    {0, 0, 0, 0, 0, 0},
    {0, 204, 85, 51, 160, 70},
    {0, 204, 85, 0, 204, 85},
    {170, 255, 102, 170, 255, 102},
    {51, 51, 51, 51, 51, 51},
    {119, 119, 119, 119, 119, 119},
    {187, 187, 187, 187, 187, 187},
    {255, 255, 255, 255, 255, 255},
    {136, 0, 0, 136, 0, 0},
    {255, 119, 119, 255, 119, 119},
    {0, 0, 170, 0, 0, 170},
    {0, 136, 255, 0, 136, 255},
    {238, 238, 119, 238, 238, 119},
    {221, 136, 85, 221, 136, 85},
    {170, 255, 238, 170, 255, 238},
    {204, 68, 204, 204, 68, 204},
    {102, 68, 0, 102, 68, 0},
    {0, 204, 85, 100, 152, 80},
    {170, 255, 102, 163, 215, 141},
    {51, 51, 51, 80, 80, 80},
    {187, 187, 187, 159, 159, 159},
    {136, 0, 0, 116, 67, 53},
    {255, 119, 119, 163, 114, 100},
    {0, 0, 170, 64, 51, 133},
    {0, 136, 255, 120, 107, 189},
    {238, 238, 119, 191, 204, 122},
    {221, 136, 85, 124, 91, 48},
    {170, 255, 238, 124, 172, 186},
    {204, 68, 204, 123, 71, 143},
    {102, 68, 0, 79, 69, 0},
};

bool ImageScaler_C64::Process(unsigned*& destination, unsigned& dst_width, unsigned& dst_height,
                              const unsigned* source, unsigned src_width, unsigned src_height) {
    // A separate box scaler does the resampling and allocates the destination the same way when
    // none is passed.
    ImageScaler_BoxAvg box;
    success = box.Process(destination, dst_width, dst_height, source, src_width, src_height);
    if (success) PatchColors(destination, dst_width, dst_height);
    return success;
}

void ImageScaler_C64::PatchColors(unsigned* pixels, unsigned width, unsigned height) {
    if (!pixels) return;
    const int kNone = -1;
    for (unsigned y = 0; y < height; ++y) {
        // r counts rows from 1, so the parity of r + c alternates along the row and flips from row
        // to row, a checkerboard.
        unsigned r = y + 1;
        // These carry over between pixels of one row: a pixel close to the last searched colour
        // reuses that search's result.
        int primary = 0, secondary = kNone;
        int second_distance = 19200;
        unsigned remembered = 0;
        unsigned* row = pixels + size_t(y) * width;
        for (unsigned c = 0; c < width; ++c) {
            unsigned p = row[c];
            unsigned d = p & 0xFFFFFF;
            int dr = int(d & 0xFF), dg = int((d >> 8) & 0xFF), db = int(d >> 16);
            int mr = int(remembered & 0xFF), mg = int((remembered >> 8) & 0xFF),
                mb = int(remembered >> 16);
            // A search runs only when the colour differs from the remembered one by more than 5 in
            // summed channel differences; each row starts remembering 0, so near-black pixels
            // before any search take entry 0.
            if (d != remembered && abs(dr - mr) + abs(dg - mg) + abs(db - mb) > 5) {
                int best_distance = 19200;
                int best = 0, second = kNone;
                second_distance = 19200;
                bool alone = false;
                for (unsigned e = 0; e < kPaletteSize; ++e) {
                    // Matches against each entry's second triple; the first triple is what gets
                    // written.
                    const unsigned char* m = kPalette[e] + 3;
                    int distance = (dg - m[1]) * (dg - m[1]) + (db - m[2]) * (db - m[2]) +
                                   (dr - m[0]) * (dr - m[0]);
                    // An entry at or beyond the current second distance cannot win either place;
                    // if no entry comes under 19200, best stays entry 0.
                    if (distance >= second_distance) continue;
                    if (distance > best_distance) {
                        second = int(e);
                        second_distance = distance;
                    } else if (distance <= 1200) {
                        // An entry within 1200 ends the search at once, with no dithering partner.
                        primary = int(e);
                        secondary = kNone;
                        alone = true;
                        break;
                    } else {
                        best = int(e);
                        best_distance = distance;
                    }
                }
                if (!alone) {
                    primary = best;
                    secondary = second;
                }
                remembered = d;
            }
            int chosen = primary;
            // The second entry is used only on odd checkerboard squares, and only when one was
            // found within 14999.
            if (secondary != kNone && second_distance <= 14999 && ((r + c) & 1)) chosen = secondary;
            const unsigned char* out = kPalette[chosen];
            // Replaces the RGB bytes with the palette's written triple; the pixel's own alpha byte
            // is kept.
            row[c] = unsigned(out[0]) | unsigned(out[1]) << 8 | unsigned(out[2]) << 16 |
                     (p & 0xFF000000u);
        }
    }
}

}  // namespace KW
