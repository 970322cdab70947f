// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file access for the engine: every file is read or written at once.
//
// Reads refuse anything that is not a regular file and sizes that do not
// fit; a loaded buffer is always followed by two zero bytes, so text files
// can be used as NUL-terminated strings straight away.
//
// Writes are atomic: the bytes go to a temporary file in the same directory,
// are flushed to disk and then renamed over the old file, so a crash or a
// full disk never leaves a half-written settings or score file behind. A
// save only ever replaces a regular file: through a symbolic link it
// replaces the link's target (the link stays), and a directory, FIFO, device
// or socket at the path is refused. Temporary files a killed save left
// behind are removed by the next save in that directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "data/Paths.h"
#include "foundation/Array.h"
#include "foundation/RefCounting.h"
#include "foundation/TString.h"

namespace KW {

// The largest file LoadFile reads (the size and its two zero bytes must fit
// in 32 bits).
constexpr uint64_t kMaxLoadFileSize = 0xFFFFFFFFull - 2;

// Reads the whole file name (resolved against id unless id is AsIs) into a
// new buffer (new[] when useNewArray, else malloc) with two zero bytes
// behind it. False for a missing, empty, unreadable or non-regular file; data
// is then null and size 0. The caller frees with the matching function.
bool LoadFile(const char* name, unsigned char*& data, unsigned& size, PathID id, bool useNewArray);
// The same into a TString (NULs in the file are kept). A file larger than
// maxSize fails like an unreadable one, before anything is read.
bool LoadFile(const char* name, TString& text, PathID id, uint64_t maxSize = kMaxLoadFileSize);
// Reads a whole regular file as given, where an empty file is no failure
// (tools copy files of any size).
bool ReadWholeFile(const char* path, TString& bytes);
// Opens a regular file for streaming reads ("rb"). Anything else (a FIFO, a
// device, a directory) is refused before an open that could block on it.
FILE* OpenRegularFile(const char* path);

enum SaveFileFlags : unsigned {
    SaveFile_Default = 0,
    // Mode 0600 whatever the file had before: personal data.
    SaveFile_Private = 1,
    // Marks the written file executable (the updater writes programs).
    SaveFile_Executable = 2,
};

// Writes size bytes atomically to name (resolved against id unless AsIs).
// Directories are not created. A replaced file keeps its permission bits;
// new files get 0666 less the umask, files in the persistent storage 0600.
// A symbolic link at name is followed to the file it replaces. Returns false
// (old file intact, LastFileError telling why) when anything fails.
bool SaveFile(const char* name, const unsigned char* data, unsigned size, PathID id,
              unsigned flags = SaveFile_Default);

// Writes name (one path component, never followed when it is a symbolic
// link) atomically inside the open directory descriptor directory, for
// writers that must stay below a directory. shownPath names it in errors.
bool SaveFileIn(int directory, const char* name, const unsigned char* data, unsigned size,
                const char* shownPath = nullptr);

// Why the last failed save or copy of this thread failed, as one line
// ("'x' is a FIFO, not a regular file; refusing to replace it"); empty when
// the failure had no particular reason (bad arguments). After a failed
// LoadFile it holds the reason alone ("No such file or directory", "the
// file is empty"), as the caller names the file.
const char* LastFileError();

// Copies a file (both paths as given), keeping its permission bits.
bool CopyFile(const char* to, const char* from);

bool ExistsFile(const char* path);
unsigned GetFileSize(const char* path);
time_t GetFileTime(const char* path);
unsigned GetFileSize(FILE* file);

// Fills list with the directory's entries except "." and ".." (bare names,
// or dir + '/' + name with withPath). False when the directory cannot be
// opened.
bool ListFiles(const char* dir, OwnedArray<TString>& list, bool withPath);

// A whole file in memory, shared by reference count (how resources receive
// their bytes). Test data (or size) for success.
class FileData : public RefCounting {
public:
    FileData(const char* name, PathID id);
    ~FileData() override;

    unsigned char* data = nullptr;
    uint32_t size = 0;
    uint32_t available = 0;
    TString name;
    TString path;
    int32_t file_type = 0;
};

}  // namespace KW
