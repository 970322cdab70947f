// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool png: the pixels of a PNG image exactly as the engine's decoder
// delivers them (before any premultiplying), for modders checking colour
// tables, voxel models in PNG form and transparency; or how far two pictures
// of the same size differ (screenshots of two builds, a re-made asset).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "CommandLine.h"
#include "Kwtool.h"
#include "data/Files.h"
#include "render/Image.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool png FILE [--against OTHER]";

void PrintHelp() {
    printf("usage: %s\n\n"
           "Decodes the PNG image FILE and prints \"W H\", then H lines of W pixels\n"
           "separated by spaces, each as RRGGBBAA in hexadecimal (red first, as the\n"
           "bytes lie in memory). Every colour type and bit depth is converted to 8-bit\n"
           "RGBA without gamma or colour-space changes.\n\n"
           "With --against OTHER, compares FILE with the PNG image OTHER of the same\n"
           "size instead and prints\n"
           "  pixels=N differing=D largest=L\n"
           "with N the pixels of one image, D those that differ in any channel and L\n"
           "the largest difference of one channel (0 to 255). Images of different\n"
           "sizes are an error.\n",
           kUsage);
}

// If reading or decoding fails, Fail's status is stored in failed and false is returned, so the
// caller can return that status. On success, failed is left untouched.
bool Decode(const char* cmd, const char* path, KW::DecodedImage& image, int& failed) {
    KW::TString bytes;
    KW::TString error;
    if (!KW::ReadWholeFile(path, bytes)) {
        failed = Fail(cmd, "cannot read '%s'", path);
        return false;
    }
    // The length is passed explicitly rather than relying on a terminator, so zero bytes inside
    // the PNG data do no harm.
    if (!KW::DecodePNG(reinterpret_cast<const unsigned char*>(bytes.c_str()), size_t(bytes.Length()), image,
                           &error)) {
        failed = Fail(cmd, "'%s' does not decode: %s", path, error.c_str());
        return false;
    }
    return true;
}

int Compare(const char* cmd, const char* path, const char* other_path) {
    KW::DecodedImage image, other;
    // This 1 is only a starting value; it is returned only after Decode has overwritten it with
    // Fail's status.
    int failed = 1;
    // The || short-circuits, so if FILE does not decode, OTHER is never read and only one error is
    // reported.
    if (!Decode(cmd, path, image, failed) || !Decode(cmd, other_path, other, failed)) return failed;
    if (image.width != other.width || image.height != other.height)
        return Fail(cmd, "'%s' is %ux%u, '%s' is %ux%u", path, image.width, image.height, other_path, other.width,
                    other.height);
    // The product is formed in size_t, so the count is not limited to the range of the unsigned
    // width and height.
    const size_t pixels = size_t(image.width) * image.height;
    size_t differing = 0;
    int largest = 0;
    // A pixel counts once however many of its channels differ, and its largest channel gap feeds
    // the overall largest. For example, 0A141EFF against 0C1419FF differs by 2, 0, 5 and 0, so
    // differing goes up by one and the pixel's largest is 5.
    for (size_t i = 0; i < pixels; ++i) {
        int pixel_largest = 0;
        for (size_t c = 0; c < 4; ++c) {
            const int d = std::abs(int(image.pixels[4 * i + c]) - int(other.pixels[4 * i + c]));
            pixel_largest = std::max(pixel_largest, d);
        }
        if (pixel_largest > 0) ++differing;
        largest = std::max(largest, pixel_largest);
    }
    printf("pixels=%zu differing=%zu largest=%d\n", pixels, differing, largest);
    // Flushing reveals write errors, such as a full disk or a closed pipe, that printf alone would
    // hide; they become a failing status.
    return fflush(stdout) == 0 ? 0 : Fail(cmd, "cannot write the output");
}

}  // namespace

int Run_png(int argc, char** argv) {
    const char* cmd = argv[0];
    CommandLine line(cmd, kUsage, PrintHelp);
    std::string file, against;
    line.Text("--against", "OTHER", against);
    line.Word("FILE", file);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;
    const char* path = file.c_str();
    // With --against, FILE is compared with OTHER and not printed.
    if (!against.empty()) return Compare(cmd, path, against.c_str());

    KW::DecodedImage image;
    int failed = 1;
    if (!Decode(cmd, path, image, failed)) return failed;

    printf("%u %u\n", image.width, image.height);
    // p moves 4 bytes per pixel and runs straight from one row into the next, so this reads pixels
    // as width*4 bytes per row with no padding.
    const unsigned char* p = image.pixels.data();
    // One buffered line per row keeps large images quick to print.
    KW::TString row;
    for (unsigned y = 0; y < image.height; ++y) {
        row.Clear();
        for (unsigned x = 0; x < image.width; ++x, p += 4)
            row.ConcatPrintf(x ? " %02X%02X%02X%02X" : "%02X%02X%02X%02X", p[0], p[1], p[2], p[3]);
        row.Append('\n');
        fwrite(row.c_str(), 1, size_t(row.Length()), stdout);
    }
    return fflush(stdout) == 0 ? 0 : Fail(cmd, "cannot write the output");
}

}  // namespace kwtool
