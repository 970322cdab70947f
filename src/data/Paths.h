// SPDX-License-Identifier: GPL-3.0-or-later
// Storage locations and path helpers.
//
// A file name is resolved against a KW::PathID: the game's data directory,
// the player's persistent storage, a private temporary directory, the
// program's directory, or "as given". On Linux:
//   data        PIPWHIRL_DATA_DIR, else <exe dir>/assets (the build tree),
//               else <exe dir>/../share/pipwhirl (an installed game, wherever
//               its tree was put), else the configured installed directory
//   persistent  PIPWHIRL_STORAGE_DIR, else $XDG_DATA_HOME/<company>/<app>/
//               (~/.local/share/... by default), created with mode 0700
//   temporary   a private mkdtemp directory, removed when the program ends
// Directories are created the first time a path into them is built, so a
// program that never writes (kwtool, most tests) leaves no trace.
#pragma once

#include "foundation/TString.h"

namespace KW {

enum PathID {
    PathID_Resources = 0,   // game data files: layouts, includes, locale, res.xml
    PathID_Persistent = 1,  // per-user storage
    PathID_Temporary = 2,
    PathID_Temporary2 = 3,  // same directory as 2
    PathID_Program = 4,     // the program's directory
    PathID_Data = 5,        // same directory as 0
    PathID_ProgramTemp = 6, // temporary files (the private temporary directory)
    PathID_Storage = 7,     // settings.dat, the score tables, tutorials.dat
    PathID_AsIs = 8,        // the name is used unchanged
    PathID_Executable = 9,  // directory of the running executable (the updater)
    PathID_Count = 10,
};

// The publisher and the program, used for the storage directory names.
extern const char* company_name;
extern const char* application_name;

class PathBuilder {
public:
    // Builds the prefixes from the environment. The singleton is made on the
    // first Access(); tests may make their own.
    PathBuilder();
    ~PathBuilder();
    PathBuilder(const PathBuilder&) = delete;
    PathBuilder& operator=(const PathBuilder&) = delete;

    static PathBuilder& Access();

    // prefix + name (+ name2). The result lives in a buffer shared by all
    // calls: valid until the next call. A null name adds nothing.
    const TString& BuildCPath(const char* name, PathID id);
    const TString& BuildCPath(const char* name, const char* name2, PathID id);

    // The directory prefix of id, with its trailing '/' (empty for AsIs).
    // Creates the persistent or temporary directory on first use.
    const TString& Prefix(PathID id);

    // The directory prefix of id as it stands, creating nothing (for showing
    // where things are). Temporary prefixes stay empty until first used.
    const TString& PeekPrefix(PathID id) const;

    // True when there was no home to keep the player's files in and the
    // storage went to the temporary directory: nothing saved outlives the
    // run. Known once the storage prefix was first used.
    bool StorageIsTemporary() const { return storage_temporary; }

    // Points a location somewhere else (tools: kwtool's --data option).
    // A non-empty prefix without a trailing '/' gets one.
    void SetPrefix(PathID id, const char* prefix);

private:
    void EnsureDirectory(PathID id);
    void MakeTemporaryDirectory();

    TString prefixes[PathID_Count];
    TString result;
    bool persistent_ready = false;
    bool temporary_ready = false;
    bool storage_temporary = false;
    TString temporary_dir;  // what the destructor removes
};

// Full path of the running program (from /proc/self/exe); empty if unknown.
const TString& GetExeFullName();

// Creates every missing directory along path with mode. Returns 0, or -1 at
// the first failure (ENOTDIR when a component exists but is no directory).
int mkpath(const char* path, unsigned short mode);

// Creates the directories of the file path (everything before the last '/';
// '\\' counts as '/'). A bare file name needs no directory: nothing is
// created and 0 comes back.
int MakePathForFile(const TString& path);

// Pointer just after the last '/' or '\\' (the whole path without one).
const char* GetFileName(const TString& path);
// Cuts the path after its last separator (which stays); without one the
// path becomes empty. Returns the new length.
int RemoveFileName(TString& path);

enum FileType {
    FileType_Unknown = 0,
    FileType_PNG = 1,
    FileType_DDS = 2,
    FileType_JPEG = 3,
    FileType_PDF = 4,
    FileType_MP3 = 5,
    FileType_OGG = 6,
    FileType_MOD = 7,
    FileType_WAV = 8,
    FileType_MP4 = 9,
    FileType_PFX = 10,
    FileType_VOX = 11,
};

// Classifies by the first three characters of the extension after the last
// '.', ignoring case.
int FileTypeFromFileName(const TString& name);
int FileTypeFromFileName(const char* name);

}  // namespace KW
