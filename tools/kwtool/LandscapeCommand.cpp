// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool landscape: makes and scrolls the flight's landscape headless, exactly
// as a game does, and prints its section records; optionally a picture of
// the worlds seen from the front.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CommandLine.h"
#include "Kwtool.h"
#include "game/Landscape.h"
#include "render/Image.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool landscape --difficulty D --quality Q --sections N [--png FILE]";

void PrintHelp() {
    printf("usage: %s\n\n"
           "Starts a game on difficulty D (0-2) and quality Q (0-4) with the game's data\n"
           "and flies until N sections have been made (at least the eight of the first\n"
           "screen). Prints one line per section made, in order:\n"
           "  INDEX HILL CORRIDOR RADIUS PICKUP LOW COUNTDOWN END\n"
           "PICKUP is -, flower, mushroom or bomb. With --png, writes the terrain and\n"
           "detail worlds after the last section as seen from the front.\n",
           kUsage);
}

// Returns one name even when several flags are set, with flower checked before mushroom and
// mushroom before bomb.
const char* PickupName(const Pipwhirl::SectionRecord& r) {
    if (r.flower) return "flower";
    if (r.mushroom) return "mushroom";
    if (r.bomb) return "bomb";
    return "-";
}

void PrintRecord(uint32_t index, const Pipwhirl::SectionRecord& r) {
    printf("%u %.4f %.4f %d %s %d %d %d\n", index, double(r.hill_height), double(r.corridor_height),
           int(r.corridor_radius), PickupName(r), int(r.low_placement), int(r.tunnel_countdown),
           int(r.tunnel_end));
}

// The front view at detail resolution, top row first: each pixel shows the
// frontmost solid voxel of either world (a terrain voxel spans four detail
// voxels on every axis), sky where there is none.
bool WriteFrontView(const Pipwhirl::Landscape& land, const char* file) {
    const KW::Vector3D<unsigned>& size = land.detail.WorldSize();
    const unsigned w = size.x, h = size.y;
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            uint32_t best = 0;
            // -1000 stands for "no detail voxel in this column". Any terrain hit then wins the
            // depth comparison below.
            int bestDepth = -1000;
            // Walks from the highest z down, so the first voxel with a non-zero top byte is the
            // frontmost solid one. The break stops the search there.
            for (int z = int(size.z) - 1; z >= 0; --z) {
                uint32_t v = land.detail.Get({x, y, unsigned(z)});
                if (v >> 24) {
                    best = v;
                    bestDepth = z;
                    break;
                }
            }
            for (int z = int(land.terrain.WorldSize().z) - 1; z >= 0; --z) {
                uint32_t v = land.terrain.Get({x / 4, y / 4, unsigned(z)});
                if (v >> 24) {
                    // Converts terrain layer z into the detail depth of its frontmost detail
                    // layer, shifted by four terrain layers. For example, z=6 gives 4*2+3 = 11.
                    // Terrain replaces the detail hit only when strictly in front of it, so on a
                    // tie the detail colour stays.
                    int depth = 4 * (z - 4) + 3;
                    if (depth > bestDepth) best = v;
                    break;
                }
            }
            // Rows are flipped: y=0 goes to the last image row, so the highest y is the top row.
            unsigned char* p = &rgb[(size_t(h - 1 - y) * w + x) * 3];
            if (best == 0) {
                // A column with no solid voxel in either world gets this fixed sky colour.
                p[0] = 150, p[1] = 205, p[2] = 250;
            } else {
                // The low byte becomes red, the next green and the third blue. The top byte, which
                // marks a voxel as solid, is dropped.
                p[0] = uint8_t(best), p[1] = uint8_t(best >> 8), p[2] = uint8_t(best >> 16);
            }
        }
    }
    return KW::WritePNG(file, KW::PathID_AsIs, rgb.data(), int(w), int(h), 0);
}

}  // namespace

int Run_landscape(int argc, char** argv) {
    const char* cmd = argv[0];
    CommandLine line(cmd, kUsage, PrintHelp);
    uint32_t difficulty = 0, quality = 0, sections = 0;
    std::string png;
    line.Number("--difficulty", "D", difficulty, 0, 2);
    line.Require();
    line.Number("--quality", "Q", quality, 0, 4);
    line.Require();
    line.Number("--sections", "N", sections, 1, 1000000);
    line.Require();
    line.Text("--png", "FILE", png);
    // Read returns a negative value to go on. Otherwise it returns the exit code to end with, for
    // help or for a bad argument.
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;

    Pipwhirl::Landscape land;
    if (!land.Load()) return Fail(cmd, "cannot load the game's data: %s", land.error());
    land.NewGame(int(difficulty), int(quality));
    // NewGame has already made the first sections. Their records are printed numbered from 1, and
    // no more of them than --sections asks for.
    const uint32_t first = land.sections_made;
    for (uint32_t k = 0; k < first && k < sections; ++k) PrintRecord(k + 1, land.records[k]);
    while (land.sections_made < sections) {
        land.ScrollOneSection();
        PrintRecord(land.sections_made, land.records[Pipwhirl::Landscape::kRecords - 1]);
    }
    // The picture shows the worlds after the last section printed. A failed write reports the file
    // layer's reason.
    if (!png.empty() && !WriteFrontView(land, png.c_str())) return FailWrite(cmd, png.c_str());
    return 0;
}

}  // namespace kwtool
