// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool vox dump and mesh, run as a separate program.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "data/TempDir.h"
#include "kwtool/ToolRun.h"
#include "render/ImageFixtures.h"
#include "voxel/VoxFixture.h"

TEST(KwtoolVox, DumpPrintsTheLoadedModelInEngineCoordinates) {
    TempDir dir;
    VoxFile file(2, 3, 4);
    file.At(0, 0, 0) = 1;
    file.At(1, 2, 3) = 2;
    file.At(1, 0, 2) = 1;
    file.palette[1][0] = 63, file.palette[1][1] = 32, file.palette[1][2] = 1;
    file.palette[2][2] = 63;
    dir.Write("model.vox", file.Bytes());
    dir.Write("MODEL.VOX", file.Bytes());

    // (0,0,0) -> (0,1,0); (1,2,3) -> (3,0,2); (1,0,2) -> (2,0,0).
    const std::string want = "size 4 2 3\n"
                             "2 0 0 0xFF0480FC\n"
                             "0 1 0 0xFF0480FC\n"
                             "3 0 2 0xFFFC0000\n";
    for (const char* name : {"model.vox", "MODEL.VOX"}) {
        ToolRun r = Kwtool({"vox", "dump", dir / name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.err, "");
    }
}

TEST(KwtoolVox, PngModelsDumpAndMeshAsOneSlice) {
    TempDir dir;
    // 3 x 2: an L of opaque pixels, one half-transparent, two empty.
    const std::vector<unsigned char> rgba = {
        10, 20, 30, 255,  0, 0, 0, 0,  0, 0, 0, 0,
        40, 50, 60, 255,  70, 80, 90, 128,  1, 1, 1, 0,
    };
    dir.Write("ell.png", fixtures::MakeRGBAPNG(3, 2, rgba));
    ToolRun r = Kwtool({"vox", "dump", dir / "ell.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "size 3 2 1\n"
                     "0 0 0 0xFF3C3228\n"
                     "1 0 0 0x805A5046\n"
                     "0 1 0 0xFF1E140A\n");
    r = Kwtool({"vox", "mesh", dir / "ell.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Three voxels in an L: two shared faces, 15 - 2 - 2 faces.
    EXPECT_EQ(r.out, "vertices 24 indices 66\n");
}

TEST(KwtoolVox, MeshCountsTheOneChunkMesh) {
    TempDir dir;
    struct Case {
        const char* name;
        VoxFile file;
        std::string out;
    };
    VoxFile lone(1, 1, 1), tower(2, 1, 1), hollow(3, 3, 3), full(3, 3, 3);
    lone.At(0, 0, 0) = 0;
    tower.At(0, 0, 0) = tower.At(1, 0, 0) = 0;
    for (uint8_t& i : full.indices) i = 0;
    hollow.indices = full.indices;
    hollow.At(1, 1, 1) = 255;
    const Case cases[] = {
        {"lone.vox", lone, "vertices 8 indices 30\n"},
        // Two voxels one above the other: each loses the face it shares.
        {"tower.vox", tower, "vertices 16 indices 48\n"},
        // A full 3x3x3 block: the centre and the middle of the back face show
        // nothing; 25 voxels, 9 + 4 * 9 faces.
        {"full.vox", full, "vertices 200 indices 270\n"},
        // An empty centre: the voxels around it gain the faces towards it,
        // all but the one in front, whose back face is never drawn.
        {"hollow.vox", hollow, "vertices 208 indices 300\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write(c.name, c.file.Bytes());
        ToolRun r = Kwtool({"vox", "mesh", dir / c.name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// A header declaring hundreds of millions of voxels is refused from its first
// bytes: the test caps the tool's address space far below what reading the
// (sparse) body or allocating the model would take.
TEST(KwtoolVox, HugeModelsAreRefusedFromTheirHeader) {
    TempDir dir;
    const uint32_t side = 600;
    const std::string header = VoxHeader(side, side, side, 0);
    dir.Write("huge.vox", header);
    ASSERT_EQ(truncate((dir / "huge.vox").c_str(), off_t(header.size()) + off_t(side) * side * side + 768), 0);
    const std::string cap = "--as=" + std::to_string(256 << 20);
    for (const char* mode : {"mesh", "dump"}) {
        SCOPED_TRACE(mode);
        ToolRun r = RunProgram({"prlimit", cap, KWTOOL_PATH, "vox", mode, dir / "huge.vox"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("has 600 x 600 x 600 voxels"), std::string::npos) << r.err;
    }
}

TEST(KwtoolVox, FailuresExitOneWithOneLine) {
    TempDir dir;
    dir.Write("short.vox", VoxHeader(2, 3, 4, 803 - 12));
    dir.Write("model.txt", VoxFile(1, 1, 1).Bytes());
    VoxFile big(32, 32, 16);  // 16384 voxels: more than one chunk holds
    dir.Write("big.vox", big.Bytes());
    dir.Write("zero.vox", VoxHeader(0, 4, 4, 768));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"vox"}, "no mode given"},
        {{"vox", "show", dir / "short.vox"}, "unknown mode 'show'"},
        {{"vox", "dump"}, "no FILE given"},
        {{"vox", "dump", dir / "short.vox", "extra"}, "too many arguments"},
        {{"vox", "dump", dir / "missing.vox"}, "cannot read"},
        {{"vox", "dump", dir / "model.txt"}, "not a voxel model"},
        {{"vox", "dump", dir / "short.vox"}, "not a valid .vox voxel model"},
        {{"vox", "mesh", dir / "short.vox"}, "not a valid .vox voxel model"},
        {{"vox", "mesh", dir / "big.vox"}, "16 x 32 x 32 voxels; one chunk holds 1 to 8192"},
        {{"vox", "mesh", dir / "zero.vox"}, "one chunk holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ToolRun r = Kwtool(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("kwtool vox: ", 0), 0u) << r.err;
    }
    // The empty model still dumps: its size and no voxels.
    ToolRun r = Kwtool({"vox", "dump", dir / "zero.vox"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "size 4 0 4\n");
}
