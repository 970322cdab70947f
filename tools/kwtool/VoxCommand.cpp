// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool vox: what a voxel model holds once the engine has loaded it, and
// how large its mesh is, for modders checking their ".vox" and PNG models.
#include <cstdio>

#include "CommandLine.h"
#include "Kwtool.h"
#include "data/Files.h"
#include "data/Paths.h"
#include "voxel/VoxelModel.h"
#include "voxel/VoxelWorld.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool vox dump FILE | mesh FILE";

void PrintHelp() {
    printf("usage: kwtool vox dump FILE\n"
           "       kwtool vox mesh FILE\n\n"
           "FILE is a voxel model, \".vox\" or \".png\" (by its extension, any case).\n"
           "dump prints \"size X Y Z\", then \"x y z 0xVVVVVVVV\" for every solid voxel in\n"
           "the engine's coordinates (x right, y up, z towards the viewer; z outermost,\n"
           "then y, then x) with its value (identifier byte, blue, green, red).\n"
           "mesh stamps the model into a world of one chunk of exactly its size (at\n"
           "most %u voxels), builds that chunk's mesh and prints \"vertices V indices I\".\n",
           unsigned(KW::kMaxChunkVoxels));
}

// Loads the model or reports why not (one line) and returns false. The
// size its header declares is checked before the body is read (for a mesh:
// 1 to one chunk's voxels), so a huge model costs a few bytes to refuse.
bool LoadModel(const char* cmd, const char* path, bool forMesh, KW::VoxelModel& model) {
    // The type comes from the extension alone and is taken before the file is opened; `kind` is
    // used only in the message for a body that fails to parse.
    const int type = KW::FileTypeFromFileName(path);
    const char* kind = type == KW::FileType_VOX ? ".vox" : ".png";
    // Only the header bytes are read here, so refusing an oversized model costs at most
    // kModelHeaderBytes; `n` can be smaller for a short file, and ReadModelSize gets that count.
    unsigned char header[KW::kModelHeaderBytes];
    size_t n = 0;
    if (FILE* f = KW::OpenRegularFile(path)) {
        n = fread(header, 1, sizeof header, f);
        fclose(f);
    } else {
        // An unopenable file is reported as unreadable even when its extension is also wrong,
        // because this check comes first.
        Fail(cmd, "cannot read '%s'", path);
        return false;
    }
    if (type != KW::FileType_VOX && type != KW::FileType_PNG) {
        Fail(cmd, "'%s' is not a voxel model: the name must end in .vox or .png", path);
        return false;
    }
    KW::Vector3D<unsigned> s;
    // When no size can be read from the header, both size checks are skipped and CreateFromData
    // alone decides.
    if (KW::ReadModelSize(header, n, type, s)) {
        const uint64_t cells = KW::ModelVoxelCount(s);
        // Only mesh refuses an empty model; dump accepts it and prints just its size line.
        if (forMesh && (cells == 0 || cells > KW::kMaxChunkVoxels)) {
            Fail(cmd, "'%s' has %u x %u x %u voxels; one chunk holds 1 to %u", path, s.x, s.y, s.z,
                 unsigned(KW::kMaxChunkVoxels));
            return false;
        }
        // This cap holds for both modes, so a model refused here is never read in full.
        if (cells > KW::kMaxModelVoxels) {
            Fail(cmd, "'%s' has %u x %u x %u voxels; a model holds at most %u", path, s.x, s.y, s.z,
                 unsigned(KW::kMaxModelVoxels));
            return false;
        }
    }
    // PathID_AsIs takes the path as given on the command line.
    KW::FileData file(path, KW::PathID_AsIs);
    if (!file.data) {
        Fail(cmd, "cannot read '%s'", path);
        return false;
    }
    if (!model.CreateFromData(file)) {
        Fail(cmd, "'%s' is not a valid %s voxel model (damaged, or shorter than its declared size)", path, kind);
        return false;
    }
    return true;
}

// The voxel array is walked as one dense run of s.x*s.y*s.z values, x fastest and z slowest, with
// the pointer advanced once per x; a value of 0 counts as empty and is not printed.
int Dump(const KW::VoxelModel& model) {
    const KW::Vector3D<unsigned>& s = model.GetSize();
    printf("size %u %u %u\n", s.x, s.y, s.z);
    const uint32_t* v = model.Voxels();
    for (unsigned z = 0; z < s.z; ++z)
        for (unsigned y = 0; y < s.y; ++y)
            for (unsigned x = 0; x < s.x; ++x, ++v)
                if (*v != 0) printf("%u %u %u 0x%08X\n", x, y, z, *v);
    return 0;
}

// World size and chunk size are both the model size, so the world has exactly one chunk, index 0.
// A 4 x 2 x 3 model gives one 24-voxel chunk.
int Mesh(const char* cmd, const KW::VoxelModel& model) {
    const KW::Vector3D<unsigned>& s = model.GetSize();
    KW::VoxelWorld world;
    world.default_forced_mask = 0;
    world.option_word = 0;
    // A failing SetSize is reported as lack of memory.
    if (!world.SetSize(s, s, 0)) return Fail(cmd, "out of memory for a %u x %u x %u world", s.x, s.y, s.z);
    world.Blit(model, KW::Vector3D<unsigned>{0, 0, 0}, KW::Vector3D<int>{0, 0, 0});
    KW::VoxelChunk* chunk = world.GetChunk(0);
    // The mesh must be rebuilt after the blit, or the counts would not cover the stamped voxels.
    chunk->RebuildMesh();
    printf("vertices %u indices %u\n", chunk->VertexCount(), chunk->IndexCount());
    return 0;
}

}  // namespace

int Run_vox(int argc, char** argv) {
    const char* cmd = argv[0];
    CommandLine line(cmd, kUsage, PrintHelp);
    std::string mode, file;
    line.Mode({"dump", "mesh"}, mode);
    line.Word("FILE", file);
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;

    // Mode admits only "dump" and "mesh", so anything not dump is mesh.
    const bool dump = mode == "dump";
    KW::VoxelModel model;
    if (!LoadModel(cmd, file.c_str(), !dump, model)) return 1;
    return dump ? Dump(model) : Mesh(cmd, model);
}

}  // namespace kwtool
