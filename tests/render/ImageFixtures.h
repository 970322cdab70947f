// SPDX-License-Identifier: GPL-3.0-or-later
// Small PNG and JPEG files made by the tests themselves: libpng and libjpeg
// write them from raw samples, so every test knows the exact stored bytes.
#pragma once

#include <png.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixtures {

struct PngPicture {
    unsigned width = 1;
    unsigned height = 1;
    int color_type = PNG_COLOR_TYPE_RGBA;
    int bit_depth = 8;
    bool interlace = false;
    // Packed rows exactly as stored (height * rowbytes), 16-bit samples big
    // endian.
    std::vector<unsigned char> rows;
    std::vector<png_color> palette;
    std::vector<unsigned char> trns_alpha;  // palette images
    bool has_trns_color = false;
    png_color_16 trns_color{};               // grey and RGB images
    double gamma = 0;                        // > 0 writes a gAMA chunk
    bool srgb = false;                       // writes an sRGB chunk
};

inline void PngWriteData(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), n);
}
inline void PngFlush(png_structp) {}

inline std::string MakePNG(const PngPicture& s) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, PngWriteData, PngFlush);
    png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.color_type,
                 s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    if (!s.trns_alpha.empty())
        png_set_tRNS(png, info, s.trns_alpha.data(), int(s.trns_alpha.size()), nullptr);
    if (s.has_trns_color) {
        png_color_16 c = s.trns_color;
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    if (s.gamma > 0) png_set_gAMA(png, info, s.gamma);
    if (s.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    size_t rowbytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(s.height);
    std::vector<unsigned char> copy = s.rows;
    copy.resize(rowbytes * s.height);
    for (unsigned y = 0; y < s.height; ++y) rows[y] = copy.data() + y * rowbytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGBA PNG from RGBA bytes.
inline std::string MakeRGBAPNG(unsigned w, unsigned h, const std::vector<unsigned char>& rgba) {
    PngPicture s;
    s.width = w;
    s.height = h;
    s.rows = rgba;
    return MakePNG(s);
}

// A PNG chunk with its CRC.
inline std::string PngChunk(const char* type, const std::string& payload) {
    std::string c;
    uint32_t n = uint32_t(payload.size());
    unsigned char len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    c.append(reinterpret_cast<char*>(len), 4);
    c.append(type, 4);
    c += payload;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(payload.data()), uInt(payload.size()));
    unsigned char cb[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    c.append(reinterpret_cast<char*>(cb), 4);
    return c;
}

// Signature and an IHDR claiming the given size (8-bit RGBA), then a short
// IDAT and IEND: a header without the pixels it promises.
inline std::string PngHeaderOnly(uint32_t w, uint32_t h) {
    std::string ihdr;
    unsigned char b[13] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                           uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h),
                           8, 6, 0, 0, 0};
    ihdr.assign(reinterpret_cast<char*>(b), 13);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    out += PngChunk("IHDR", ihdr);
    out += PngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    out += PngChunk("IEND", "");
    return out;
}

struct JpegPicture {
    unsigned width = 8;
    unsigned height = 8;
    int components = 3;            // 1 grey, 3 colour, 4 CMYK
    J_COLOR_SPACE space = JCS_RGB;
    bool progressive = false;
    int quality = 100;
    std::vector<unsigned char> samples;  // width * height * components
};

inline std::string MakeJPEG(const JpegPicture& s) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = s.width;
    c.image_height = s.height;
    c.input_components = s.components;
    c.in_color_space = s.space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, s.quality, TRUE);
    if (s.components == 3) {
        // No chroma subsampling, so flat test colours survive exactly.
        for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    }
    if (s.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> samples = s.samples;
    samples.resize(size_t(s.width) * s.height * s.components);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = samples.data() + size_t(c.next_scanline) * s.width * s.components;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&c);
    free(buffer);
    return out;
}

inline const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Pixel words (R in the low byte) from RGBA byte quadruples.
inline unsigned Rgba(unsigned r, unsigned g, unsigned b, unsigned a) {
    return r | g << 8 | b << 16 | a << 24;
}

}  // namespace fixtures
