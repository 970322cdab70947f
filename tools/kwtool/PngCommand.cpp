// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool png: the pixels of a PNG image exactly as the engine's decoder
// delivers them (before any premultiplying), for modders checking colour
// tables, voxel models in PNG form and transparency.
#include <cstdio>

#include "CommandLine.h"
#include "Kwtool.h"
#include "data/Files.h"
#include "render/Image.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool png FILE";

void PrintHelp() {
    printf("usage: %s\n\n"
           "Decodes the PNG image FILE and prints \"W H\", then H lines of W pixels\n"
           "separated by spaces, each as RRGGBBAA in hexadecimal (red first, as the\n"
           "bytes lie in memory). Every colour type and bit depth is converted to 8-bit\n"
           "RGBA without gamma or colour-space changes.\n",
           kUsage);
}

}  // namespace

int Run_png(int argc, char** argv) {
    const char* cmd = argv[0];
    CommandLine line(cmd, kUsage, PrintHelp);
    std::string file;
    line.Word("FILE", file);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;
    const char* path = file.c_str();

    KW::TString bytes;
    if (!KW::ReadWholeFile(path, bytes)) return Fail(cmd, "cannot read '%s'", path);
    KW::DecodedImage image;
    KW::TString error;
    if (!KW::DecodePNG(reinterpret_cast<const unsigned char*>(bytes.c_str()),
                           size_t(bytes.Length()), image, &error))
        return Fail(cmd, "'%s' does not decode: %s", path, error.c_str());

    printf("%u %u\n", image.width, image.height);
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
