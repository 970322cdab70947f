// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Paths.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Hash.h"

// Where an installed game keeps its data: relative to its program's
// directory first, so an installed tree can be moved or unpacked anywhere,
// then the absolute directory it was configured for.
#ifndef PIPWHIRL_INSTALLED_DATA_DIR
#define PIPWHIRL_INSTALLED_DATA_DIR "/usr/local/share/pipwhirl"
#endif
#ifndef PIPWHIRL_DATA_DIR_FROM_PROGRAM
// Appended to the program's directory, which keeps its trailing slash: a program at
// /opt/x/bin/game gives "/opt/x/bin/../share/...", which realpath below turns into a plain path.
#define PIPWHIRL_DATA_DIR_FROM_PROGRAM "../share/pipwhirl"
#endif

namespace KW {

// These names become directory components through AppendName, in both the persistent directory and
// the temporary directory's name. Changing them moves where stored data is looked for.
const char* company_name = "Ombrelle";
const char* application_name = "Pipwhirl";

namespace {

// stat follows symbolic links, so a link to a directory counts as one, as the build tree's linked
// data directory needs.
bool IsDirectory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty path stays empty, so an unknown prefix never turns into "/" and sends files to the
// root.
void EnsureTrailingSlash(TString& path) {
    if (!path.Empty() && path[path.Length() - 1] != '/') path.Append('/');
}

// Company and program names become directory names: spaces are awkward in
// shells, so they turn into underscores. Base directories keep theirs.
void AppendName(TString& path, const char* name) {
    // Only the part appended here is rewritten, so spaces already in the base directory survive.
    int start = path.Length();
    path.Append(name ? name : "");
    for (int i = start; i < path.Length(); ++i)
        if (path[i] == ' ') path[i] = '_';
}

const char* NonEmptyEnvironment(const char* name) {
    const char* value = getenv(name);
    return value && *value ? value : nullptr;
}

// Absolute paths only: XDG says relative values are to be ignored.
const char* AbsolutePathFromEnvironment(const char* name) {
    const char* value = NonEmptyEnvironment(name);
    return value && value[0] == '/' ? value : nullptr;
}

// HOME wins when it is absolute, then the password database; an empty result means no usable home
// at all.
TString HomeDirectory() {
    if (const char* home = AbsolutePathFromEnvironment("HOME")) return TString(home);
    if (struct passwd* pw = getpwuid(getuid()))
        if (pw->pw_dir && pw->pw_dir[0] == '/') return TString(pw->pw_dir);
    return TString();
}

TString DataDirectory(const TString& exeDir) {
    // The override is used as given: it is neither required to be absolute nor checked to exist.
    if (const char* dir = NonEmptyEnvironment("PIPWHIRL_DATA_DIR")) return TString(dir);
    if (!exeDir.Empty()) {
        // The build tree links the data directory beside its programs.
        TString beside(exeDir);
        beside.Append("assets");
        if (IsDirectory(beside.c_str())) return beside;
        // An installed program finds it at the same place relative to itself;
        // resolved, so messages and kwtool show a plain path.
        TString installed(exeDir);
        installed.Append(PIPWHIRL_DATA_DIR_FROM_PROGRAM);
        // realpath fails when the path does not exist, which falls through to the configured
        // absolute directory.
        if (char* real = realpath(installed.c_str(), nullptr)) {
            TString found(real);
            free(real);
            if (IsDirectory(found.c_str())) return found;
        }
    }
    return TString(PIPWHIRL_INSTALLED_DATA_DIR);
}

TString PersistentDirectory() {
    // The override is taken as given. An empty result (no home found) makes EnsureDirectory fall
    // back to the temporary directory.
    if (const char* dir = NonEmptyEnvironment("PIPWHIRL_STORAGE_DIR")) return TString(dir);
    TString base;
    if (const char* xdg = AbsolutePathFromEnvironment("XDG_DATA_HOME")) {
        base = xdg;
    } else {
        base = HomeDirectory();
        // Return empty rather than build ".local/share" relative to the current directory.
        if (base.Empty()) return base;
        EnsureTrailingSlash(base);
        base.Append(".local/share");
    }
    EnsureTrailingSlash(base);
    AppendName(base, company_name);
    base.Append('/');
    AppendName(base, application_name);
    return base;
}

// Errors are ignored and 0 returned, so the walk goes on past an entry it cannot remove. remove
// deletes files and empty directories, and FTW_DEPTH visits children first.
int RemoveTreeEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

// The IDs share one prefix, so the first use of any of them sets up the directory for all.
bool UsesTemporary(PathID id) {
    return id == PathID_Temporary || id == PathID_Temporary2 || id == PathID_ProgramTemp;
}

bool UsesPersistent(PathID id) { return id == PathID_Persistent || id == PathID_Storage; }

}  // namespace

PathBuilder::PathBuilder() {
    TString exeDir(GetExeFullName());
    // RemoveFileName keeps the trailing slash: "/opt/x/bin/game" gives "/opt/x/bin/" and returns
    // 11. It returns 0 when there is no slash, as for an empty name after readlink failed, so
    // exeDir ends up empty.
    if (RemoveFileName(exeDir) == 0) exeDir.Clear();

    // Data and persistent prefixes are computed here, but directories are only made in
    // EnsureDirectory; the temporary prefixes stay empty until first use.
    TString data = DataDirectory(exeDir);
    EnsureTrailingSlash(data);
    prefixes[PathID_Resources] = data;
    prefixes[PathID_Data] = data;

    TString persistent = PersistentDirectory();
    EnsureTrailingSlash(persistent);
    prefixes[PathID_Persistent] = persistent;
    prefixes[PathID_Storage] = persistent;

    prefixes[PathID_Program] = exeDir;
    prefixes[PathID_Executable] = exeDir;
}

PathBuilder::~PathBuilder() {
    if (!temporary_dir.Empty())
        nftw(temporary_dir.c_str(), RemoveTreeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

PathBuilder& PathBuilder::Access() {
    // Built on the first Access and destroyed at exit, when its destructor removes the temporary
    // directory.
    static PathBuilder builder;
    return builder;
}

void PathBuilder::MakeTemporaryDirectory() {
    // Set first so a failing mkdtemp is not retried on every later call.
    temporary_ready = true;
    const char* base = AbsolutePathFromEnvironment("TMPDIR");
    TString pattern(base ? base : "/tmp");
    EnsureTrailingSlash(pattern);
    AppendName(pattern, company_name);
    pattern.Append('-');
    AppendName(pattern, application_name);
    pattern.Append("-XXXXXX");
    // mkdtemp fills in the X's in place; temporary_dir is recorded only on success, so the
    // destructor removes only a directory made here.
    if (mkdtemp(pattern.Buffer())) temporary_dir = pattern;
    // Without a directory of our own the prefix still points at the unmade
    // one, so writes fail instead of landing in a shared place.
    EnsureTrailingSlash(pattern);
    // Only empty prefixes are filled, so values given through SetPrefix are kept.
    for (PathID id : {PathID_Temporary, PathID_Temporary2, PathID_ProgramTemp})
        if (prefixes[id].Empty()) prefixes[id] = pattern;
}

void PathBuilder::EnsureDirectory(PathID id) {
    if (UsesTemporary(id) && !temporary_ready) MakeTemporaryDirectory();
    if (UsesPersistent(id) && !persistent_ready) {
        persistent_ready = true;
        // Empty when PersistentDirectory found neither an override nor a home directory.
        if (prefixes[id].Empty()) {
            // No home directory at all: keep the player's data for this run.
            if (!temporary_ready) MakeTemporaryDirectory();
            prefixes[PathID_Persistent] = prefixes[PathID_Temporary];
            prefixes[PathID_Storage] = prefixes[PathID_Temporary];
            storage_temporary = true;
        } else {
            // The result is ignored: a failure shows up when a file is written there.
            mkpath(prefixes[id].c_str(), 0700);
        }
    }
}

const TString& PathBuilder::PeekPrefix(PathID id) const {
    // Unlike Prefix, this never creates a directory.
    return unsigned(id) < PathID_Count ? prefixes[id] : TString::EmptyString();
}

const TString& PathBuilder::Prefix(PathID id) {
    if (unsigned(id) >= PathID_Count) return TString::EmptyString();
    EnsureDirectory(id);
    return prefixes[id];
}

void PathBuilder::SetPrefix(PathID id, const char* prefix) {
    if (unsigned(id) >= PathID_Count || id == PathID_AsIs) return;
    prefixes[id] = prefix ? prefix : "";
    EnsureTrailingSlash(prefixes[id]);
    // Marking the group ready keeps EnsureDirectory from creating or replacing a prefix the caller
    // chose.
    if (UsesPersistent(id)) persistent_ready = true;
    if (UsesTemporary(id)) temporary_ready = true;
}

const TString& PathBuilder::BuildCPath(const char* name, PathID id) { return BuildCPath(name, nullptr, id); }

const TString& PathBuilder::BuildCPath(const char* name, const char* name2, PathID id) {
    // result is one member reused by every call, so the returned reference changes with the next
    // BuildCPath; callers copy it first.
    result = Prefix(id);
    if (name) result.Append(name);
    if (name2) result.Append(name2);
    return result;
}

const TString& GetExeFullName() {
    static TString name;
    // Set before the lookup, so a failure is remembered as an empty name and not retried.
    static bool done = false;
    if (done) return name;
    done = true;
    // readlink neither adds a NUL nor reports truncation; n equal to size may mean a cut name, so
    // the buffer doubles from 1024 up to 65536.
    for (size_t size = 1024; size <= (1u << 16); size *= 2) {
        if (!name.SetLength(uint32_t(size))) break;
        ssize_t n = readlink("/proc/self/exe", name.Buffer(), size);
        if (n < 0) break;
        if (size_t(n) < size) {
            name.SetLength(uint32_t(n));
            return name;
        }
    }
    name.Clear();
    return name;
}

int mkpath(const char* path, unsigned short mode) {
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    TString prefix(path);
    int n = prefix.Length();
    // i reaches n so a last component without a trailing slash is also made; starting at 1 skips
    // the leading slash of an absolute path. For "a//b/", "a" and "a//b" are checked, and the
    // empty parts are skipped.
    for (int i = 1; i <= n; ++i) {
        if (i < n && prefix[i] != '/') continue;
        if (prefix[i - 1] == '/') continue;  // empty component
        char saved = prefix[i];
        prefix[i] = 0;
        struct stat st;
        int rc = 0;
        if (stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                rc = -1;
            }
        } else if (mkdir(prefix.c_str(), mode) != 0 && !(errno == EEXIST && IsDirectory(prefix.c_str()))) {
            rc = -1;
        }
        prefix[i] = saved;
        if (rc != 0) return -1;
    }
    return 0;
}

int MakePathForFile(const TString& path) {
    TString dir(path);
    int last = -1;
    for (int i = 0; i < dir.Length(); ++i) {
        // Backslashes count as separators; everything up to the last one is the directory, and a
        // bare name needs none (returns 0).
        if (dir[i] == '\\') dir[i] = '/';
        if (dir[i] == '/') last = i;
    }
    if (last < 0) return 0;
    dir.SetLength(uint32_t(last + 1));
    return mkpath(dir.c_str(), 0777);
}

const char* GetFileName(const TString& path) {
    const char* s = path.c_str();
    const char* name = s;
    // Both separators count: "a\\b/c.png" gives "c.png", and a path ending in a separator gives
    // "".
    for (const char* p = s; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

int RemoveFileName(TString& path) {
    int keep = int(GetFileName(path) - path.c_str());
    path.SetLength(uint32_t(keep));
    return keep;
}

int FileTypeFromFileName(const char* name) {
    if (!name) return FileType_Unknown;
    // Only the last dot counts: "x.tar.png" is looked up as "png".
    const char* dot = strrchr(name, '.');
    if (!dot) return FileType_Unknown;
    struct Extension {
        const char* text;
        int type;
    };
    static const Extension extensions[] = {
        {"png", FileType_PNG}, {"dds", FileType_DDS}, {"jpg", FileType_JPEG}, {"jpe", FileType_JPEG},
        {"pdf", FileType_PDF}, {"mp3", FileType_MP3}, {"ogg", FileType_OGG},  {"mod", FileType_MOD},
        {"wav", FileType_WAV}, {"mp4", FileType_MP4}, {"m4v", FileType_MP4},  {"pfx", FileType_PFX},
        {"vox", FileType_VOX},
    };
    // The table's hashes are computed once, on first use. Types are matched by hash equality
    // alone, with 3 passed on both sides, not by comparing text.
    static uint32_t hashes[sizeof(extensions) / sizeof(extensions[0])];
    static bool ready = false;
    if (!ready) {
        for (size_t i = 0; i < sizeof(extensions) / sizeof(extensions[0]); ++i)
            hashes[i] = GenerateHashFromStringI(extensions[i].text, 3);
        ready = true;
    }
    uint32_t hash = GenerateHashFromStringI(dot + 1, 3);
    for (size_t i = 0; i < sizeof(extensions) / sizeof(extensions[0]); ++i)
        if (hashes[i] == hash) return extensions[i].type;
    return FileType_Unknown;
}

int FileTypeFromFileName(const TString& name) { return FileTypeFromFileName(name.c_str()); }

}  // namespace KW
