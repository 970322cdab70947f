// SPDX-License-Identifier: GPL-3.0-or-later
// Texture loading figures, all on one 1024 x 1024 RGBA PNG made here:
//  - libpng's own decode to RGBA (simplified API): the baseline;
//  - the engine's PNG decode alone;
//  - decode + premultiply + upload through Texture2D::CreateFromData
//    (needs a GL context: run under a display, scripts/with-display);
//  - the CPU scalers texture creation uses: padding to a power of two and
//    box-average reduction.
// Items are pixels, so items_per_second reads as pixels per second.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/Files.h"
#include "render/Image.h"
#include "render/ImageScaler.h"
#include "render/RAL.h"
#include "render/Texture.h"

namespace {

constexpr unsigned kSide = 1024;

// png_set_write_fn callback: appends each chunk of encoded bytes to the std::string passed as the
// io pointer, so the whole PNG builds up in memory.
void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
// Flush does nothing because the output is an in-memory string.
void NoFlush(png_structp) {}

// A picture with smooth areas, edges and some noise in colour and alpha, so
// the filters and the inflater have real work.
const std::string& TestPNG() {
    // Cached for the process: the PNG is encoded once and shared by every benchmark. An empty
    // string means not built yet, so a failed encode is tried again on the next call.
    static std::string bytes;
    if (!bytes.empty()) return bytes;
    std::vector<unsigned char> rgba(size_t(kSide) * kSide * 4);
    unsigned seed = 12345;
    for (unsigned y = 0; y < kSide; ++y) {
        for (unsigned x = 0; x < kSide; ++x) {
            // A linear congruential step for each pixel gives the noise terms below, and the fixed
            // seed makes every run encode the same bytes.
            seed = seed * 1103515245u + 12345u;
            unsigned char* p = &rgba[(size_t(y) * kSide + x) * 4];
            // Red ramps smoothly with x (x = 1023 gives 255), green ramps with y plus up to 7 of
            // noise, blue is a 64-pixel checkerboard (x = 64, y = 0 gives 200), and alpha ramps
            // diagonally with up to 3 of noise.
            p[0] = static_cast<unsigned char>(x / 4);
            p[1] = static_cast<unsigned char>(y / 4 + ((seed >> 16) & 7));
            p[2] = static_cast<unsigned char>(((x / 64 + y / 64) & 1) ? 200 : 40);
            p[3] = static_cast<unsigned char>((x + y) / 8 + ((seed >> 20) & 3));
        }
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng longjmps here on any encode error; the cleared string then makes BM_LibpngDecodeOnly
    // fail to begin reading and skip.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        bytes.clear();
        return bytes;
    }
    png_set_write_fn(png, &bytes, AppendBytes, NoFlush);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are 1024 * 4 bytes apart in the RGBA buffer.
    for (unsigned y = 0; y < kSide; ++y) png_write_row(png, &rgba[size_t(y) * kSide * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

void BM_LibpngDecodeOnly(benchmark::State& state) {
    const std::string& file = TestPNG();
    std::vector<unsigned char> out(size_t(kSide) * kSide * 4);
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        // Headers are read again on each pass, so header parsing is part of the measured decode.
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
            state.SkipWithError("libpng refused the test image");
            return;
        }
        image.format = PNG_FORMAT_RGBA;
        // A row stride of 0 lets libpng work out the stride from the width and format; there is no
        // background or colormap.
        png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    // One item per pixel: 1048576 per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_LibpngDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_EngineDecodeOnly(benchmark::State& state) {
    const std::string& file = TestPNG();
    KW::DecodedImage image;
    for (auto _ : state) {
        if (!KW::DecodePNG(reinterpret_cast<const unsigned char*>(file.data()), file.size(), image)) {
            state.SkipWithError("the engine refused the test image");
            return;
        }
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_EngineDecodeOnly)->Unit(benchmark::kMillisecond);

bool OpenContext() {
    // -1 means not tried, 0 means failed and 1 means ready. Setup runs once per process, so a
    // failure is not retried and the window stays open for later benchmarks.
    static int state = -1;
    if (state >= 0) return state == 1;
    state = 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    KW::RAL::SetContextAttributes();
    SDL_Window* window = SDL_CreateWindow("texture bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // The GL context is bound to this hidden 64 x 64 window, and CreateFromData needs that
    // context.
    if (!window || !KW::RAL::InitRAL(window)) return false;
    state = 1;
    return true;
}

void BM_DecodePremultiplyUpload(benchmark::State& state) {
    if (!OpenContext()) {
        state.SkipWithError("no GL context (no display?)");
        return;
    }
    const std::string& bytes = TestPNG();
    char path[] = "/tmp/pipwhirl-bench-XXXXXX.png";
    // The suffix length of 4 keeps ".png" after the six X's that mkstemps replaces.
    int fd = mkstemps(path, 4);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        state.SkipWithError("cannot write the test image");
        return;
    }
    close(fd);
    KW::FileData file(path, KW::PathID_AsIs);
    // The file is removed as soon as the FileData has been made from it, so the loop only reads
    // that object.
    unlink(path);
    for (auto _ : state) {
        // A new texture on every pass, so each iteration decodes, premultiplies and uploads the
        // image again.
        KW::Texture2D texture(1);
        texture.SetPremultiplied(true);
        if (!texture.CreateFromData(file)) {
            state.SkipWithError("texture creation failed");
            return;
        }
        KW::RAL::GetError();  // waits for nothing, but keeps the upload inside the loop
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_DecodePremultiplyUpload)->Unit(benchmark::kMillisecond);

std::vector<unsigned> Pixels(unsigned w, unsigned h) {
    std::vector<unsigned> p(size_t(w) * h);
    // Each pixel comes from its index times a constant, so the scalers never see long runs of
    // equal values.
    for (size_t i = 0; i < p.size(); ++i) p[i] = unsigned(i * 2654435761u);
    return p;
}

void BM_PadTo1024x512(benchmark::State& state) {
    std::vector<unsigned> src = Pixels(1000, 500);
    std::vector<unsigned> dst(1024 * 512);
    for (auto _ : state) {
        unsigned* out = dst.data();
        unsigned w = 1024, h = 512;
        KW::ImageScaler_Crop crop;
        // Pads the 1000 x 500 source into the 1024 x 512 buffer.
        crop.Process(out, w, h, src.data(), 1000, 500);
        benchmark::DoNotOptimize(out);
    }
    // Items are destination pixels: 524288 per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 512);
}
BENCHMARK(BM_PadTo1024x512)->Unit(benchmark::kMillisecond);

// Reduction by box average, per source pixel: 2x (the design divisor) and
// 3000 -> 2048 (the texture size cap).
void BM_BoxAverage(benchmark::State& state) {
    // The four Args are source width and height, then destination width and height.
    unsigned sw = unsigned(state.range(0)), sh = unsigned(state.range(1));
    unsigned dw = unsigned(state.range(2)), dh = unsigned(state.range(3));
    std::vector<unsigned> src = Pixels(sw, sh);
    std::vector<unsigned> dst(size_t(dw) * dh);
    for (auto _ : state) {
        unsigned* out = dst.data();
        KW::ImageScaler_BoxAvg box;
        box.Process(out, dw, dh, src.data(), sw, sh);
        benchmark::DoNotOptimize(out);
    }
    // Items are source pixels, so the 2048 x 2048 case counts 4194304 per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * sw * sh);
}
// The second case reduces only the width (3000 to 2048) and keeps the 1000 rows.
BENCHMARK(BM_BoxAverage)->Args({2048, 2048, 1024, 1024})->Args({3000, 1000, 2048, 1000})->Unit(benchmark::kMillisecond);

}  // namespace
