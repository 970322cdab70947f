// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/Image.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "data/Files.h"
#include "data/Paths.h"

namespace KW {

namespace {

void SetError(TString* error, const char* text) {
    if (error) *error = text;
}

// The decoders write straight into the image's buffer. Called after setjmp,
// so the allocation failure is caught here and never crosses a longjmp.
bool SizePixels(DecodedImage& image, unsigned width, unsigned height) {
    try {
        image.pixels.resize(size_t(width) * size_t(height) * 4);
    } catch (...) {
        return false;
    }
    image.width = width;
    image.height = height;
    return true;
}

// ---------------------------------------------------------------------------
// PNG
//
// libpng reports errors with longjmp. Everything the jump may skip is kept
// in this plain record, declared before setjmp, and released after it; no
// object with a destructor lives between setjmp and a libpng call.

struct PngSource {
    const unsigned char* data;
    size_t size;
    size_t offset;
};

struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;  // malloc'd row pointers into the image's pixels
    char message[160] = {0};
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset) png_error(png, "the file is truncated");
    memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

void PngError(png_structp png, png_const_charp message) {
    PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
    snprintf(job->message, sizeof(job->message), "%s", message ? message : "PNG error");
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Returns 0 on success, else a static reason (or job.message).
const char* PngDecode(PngSource* source, PngJob* job, DecodedImage* image) {
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, PngError, PngWarning);
    if (!job->png) return "out of memory";
    job->info = png_create_info_struct(job->png);
    if (!job->info) return "out of memory";
    if (setjmp(png_jmpbuf(job->png))) return job->message[0] ? job->message : "PNG error";

    png_set_read_fn(job->png, source, PngRead);
    // Headers above our own limits are refused by libpng before any row
    // buffer exists; the limits below repeat the check in 64 bits.
    png_set_user_limits(job->png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(job->png, 8u << 20);
    png_read_info(job->png, job->info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, color = 0, interlace = 0;
    png_get_IHDR(job->png, job->info, &width, &height, &depth, &color, &interlace, nullptr,
                 nullptr);
    if (width == 0 || height == 0) return "the image has no pixels";
    if (width > kMaxImageSide || height > kMaxImageSide ||
        uint64_t(width) * uint64_t(height) > kMaxImagePixels) {
        snprintf(job->message, sizeof(job->message), "the image is too large (%u x %u)",
                 unsigned(width), unsigned(height));
        return job->message;
    }

    // Everything to 8-bit RGBA without touching the sample values: palette
    // and low bit depths are expanded, tRNS becomes alpha, 16-bit samples
    // keep their high byte, grey is copied to all three channels, a missing
    // alpha channel is filled with 255. No gamma or colour-space step is
    // installed, so gAMA, sRGB, cHRM and iCCP chunks change nothing.
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job->png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
    if (png_get_valid(job->png, job->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(job->png);
    if (depth == 16) png_set_strip_16(job->png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(job->png);
    png_set_filler(job->png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);

    if (png_get_rowbytes(job->png, job->info) != size_t(width) * 4) return "unexpected row layout";

    job->rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * height));
    if (!job->rows || !SizePixels(*image, width, height)) return "out of memory";
    for (png_uint_32 y = 0; y < height; ++y)
        job->rows[y] = image->pixels.data() + size_t(y) * width * 4;
    png_read_image(job->png, job->rows);
    png_read_end(job->png, nullptr);
    return nullptr;
}

// ---------------------------------------------------------------------------
// JPEG

struct JpegError {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
    JpegError* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

// A progressive file may hold any number of scans, each a pass over the
// whole image; a few hundred bytes of scan headers can keep the decoder
// busy for minutes. Real encoders write at most a few dozen.
constexpr long kMaxJpegScans = 256;

struct JpegProgress {
    jpeg_progress_mgr base;
};

void JpegProgressMonitor(j_common_ptr info) {
    if (!info->is_decompressor) return;
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxJpegScans) {
        JpegError* error = reinterpret_cast<JpegError*>(info->err);
        snprintf(error->message, sizeof(error->message), "too many progressive scans");
        longjmp(error->jump, 1);
    }
}

struct JpegJob {
    jpeg_decompress_struct info;
    JpegError error;
    JpegProgress progress;
    bool created = false;
};

const char* JpegDecode(const unsigned char* data, size_t size, JpegJob* job, DecodedImage* image) {
    job->info.err = jpeg_std_error(&job->error.base);
    job->error.base.error_exit = JpegErrorExit;
    job->error.base.output_message = JpegOutputMessage;
    job->error.message[0] = 0;
    if (setjmp(job->error.jump)) return job->error.message[0] ? job->error.message : "JPEG error";

    jpeg_create_decompress(&job->info);
    job->created = true;
    job->progress.base.progress_monitor = JpegProgressMonitor;
    job->info.progress = &job->progress.base;
    // Progressive images keep every coefficient in memory; cap it.
    job->info.mem->max_memory_to_use = 512L << 20;
    jpeg_mem_src(&job->info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&job->info, TRUE) != JPEG_HEADER_OK) return "no JPEG image";

    if (job->info.num_components != 3) return "only colour JPEG images are supported";
    if (job->info.jpeg_color_space != JCS_YCbCr && job->info.jpeg_color_space != JCS_RGB)
        return "only colour JPEG images are supported";
    unsigned width = job->info.image_width, height = job->info.image_height;
    if (width == 0 || height == 0) return "the image has no pixels";
    if (width > kMaxImageSide || height > kMaxImageSide ||
        uint64_t(width) * uint64_t(height) > kMaxImagePixels) {
        snprintf(job->error.message, sizeof(job->error.message),
                 "the image is too large (%u x %u)", width, height);
        return job->error.message;
    }

    job->info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&job->info);
    if (job->info.output_width != width || job->info.output_height != height ||
        job->info.output_components != 4)
        return "unexpected JPEG output layout";

    if (!SizePixels(*image, width, height)) return "out of memory";
    size_t stride = size_t(width) * 4;
    while (job->info.output_scanline < height) {
        JSAMPROW row = image->pixels.data() + size_t(job->info.output_scanline) * stride;
        if (jpeg_read_scanlines(&job->info, &row, 1) != 1) return "the file is truncated";
    }
    jpeg_finish_decompress(&job->info);
    return nullptr;
}

}  // namespace

bool IsPNGData(const unsigned char* data, size_t size) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return data && size >= 8 && memcmp(data, signature, 8) == 0;
}

bool IsJPEGData(const unsigned char* data, size_t size) {
    return data && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool DecodePNG(const unsigned char* data, size_t size, DecodedImage& image, TString* error) {
    image.Clear();
    if (!IsPNGData(data, size)) {
        SetError(error, "not a PNG file");
        return false;
    }
    PngSource source{data, size, 0};
    PngJob job;
    const char* failure = PngDecode(&source, &job, &image);
    if (failure) {
        SetError(error, failure);
        image.Clear();
    }
    png_destroy_read_struct(job.png ? &job.png : nullptr, job.info ? &job.info : nullptr, nullptr);
    free(job.rows);
    return !failure;
}

bool DecodeJPEG(const unsigned char* data, size_t size, DecodedImage& image, TString* error) {
    image.Clear();
    if (!IsJPEGData(data, size)) {
        SetError(error, "not a JPEG file");
        return false;
    }
    if (size > 0x7FFFFFFFu) {
        SetError(error, "the file is too large");
        return false;
    }
    JpegJob* job = new JpegJob;
    const char* failure = JpegDecode(data, size, job, &image);
    if (failure) {
        SetError(error, failure);
        image.Clear();
    }
    if (job->created) jpeg_destroy_decompress(&job->info);
    delete job;
    return !failure;
}

bool DecodeImage(const FileData& file, DecodedImage& image, TString* error) {
    image.Clear();
    if (!file.data || file.size == 0) {
        SetError(error, "the file is empty or cannot be read");
        return false;
    }
    switch (file.file_type) {
        case FileType_PNG:
            return DecodePNG(file.data, file.size, image, error);
        case FileType_JPEG:
            return DecodeJPEG(file.data, file.size, image, error);
        default:
            SetError(error, "not a PNG or JPEG file");
            return false;
    }
}

void PremultipyAlpha(unsigned* pixels, unsigned count) {
    if (!pixels) return;
    for (unsigned i = 0; i < count; ++i) {
        unsigned p = pixels[i];
        unsigned a = p >> 24;
        if (a == 255) continue;
        if (a == 0) {
            pixels[i] = 0;
            continue;
        }
        unsigned k = a + 1;
        unsigned r = ((p & 0xFF) * k) >> 8;
        unsigned g = (((p >> 8) & 0xFF) * k) >> 8;
        unsigned b = (((p >> 16) & 0xFF) * k) >> 8;
        pixels[i] = r | (g << 8) | (b << 16) | (a << 24);
    }
}

unsigned LoadPNGColorTable(const char* file_name, Vector4D<unsigned char>*& table) {
    if (!file_name) return 0;
    FileData file(file_name, PathID_Resources);
    DecodedImage image;
    if (!file.data || !DecodePNG(file.data, file.size, image)) return 0;
    if (image.width != 1 && image.height != 1) return 0;
    unsigned n = image.width * image.height;
    table = new Vector4D<unsigned char>[n];
    const unsigned char* p = image.pixels.data();
    for (unsigned i = 0; i < n; ++i, p += 4) {
        table[i].x = p[0];
        table[i].y = p[1];
        table[i].z = p[2];
        table[i].w = p[3];
    }
    return n;
}

}  // namespace KW
