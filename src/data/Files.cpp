// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Files.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace KW {

namespace {

TString ResolvePath(const char* name, PathID id) {
    if (id == PathID_AsIs) return TString(name);
    return PathBuilder::Access().BuildCPath(name, id);
}

bool ReadAll(int fd, unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENODATA;  // shrank while being read
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Why the last load or write of this thread failed (LastFileError).
thread_local char tls_file_error[512];

bool RecordFileError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
bool RecordFileError(const char* fmt, ...) {
    int saved = errno;
    va_list args;
    va_start(args, fmt);
    vsnprintf(tls_file_error, sizeof tls_file_error, fmt, args);
    va_end(args);
    errno = saved;
    return false;
}

// What a directory entry is, for refusing to replace anything but a file.
const char* FileKindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

// Temporary files are named "<target>.tmp-<pid>-<counter>-<hex>". Whether
// name ends in such a suffix behind a non-empty target name.
bool IsOurTemporary(const char* name) {
    const char* mark = nullptr;
    for (const char* p = strstr(name, ".tmp-"); p; p = strstr(p + 1, ".tmp-")) mark = p;
    if (!mark || mark == name) return false;
    const char* p = mark + 5;
    for (int field = 0; field < 3; ++field) {
        const char* begin = p;
        while (field < 2 ? (*p >= '0' && *p <= '9') : isxdigit((unsigned char)*p)) ++p;
        if (p == begin || *p != (field < 2 ? '-' : '\0')) return false;
        if (field < 2) ++p;
    }
    return true;
}

// A kill during a save leaves its temporary file behind; the next save in
// the same directory removes those of ours that are clearly abandoned (a
// minute old: no save takes that long).
constexpr time_t kStaleTemporarySeconds = 60;

void RemoveStaleTemporaries(int dirFd) {
    int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return;
    }
    const time_t now = time(nullptr);
    while (struct dirent* entry = readdir(dir)) {
        if (!IsOurTemporary(entry->d_name)) continue;
        struct stat st;
        if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid() && now - st.st_mtime > kStaleTemporarySeconds)
            unlinkat(dirFd, entry->d_name, 0);
    }
    closedir(dir);
}

// Creates a fresh file beside name in dirFd. The kernel applies the umask to
// createMode, which is what a plain fopen("wb") would have given.
int CreateTemporary(int dirFd, const char* name, mode_t createMode, TString& temporary) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        temporary.Printf("%s.tmp-%ld-%u-%lx", name, long(getpid()), ++counter, (unsigned long)(now.tv_nsec));
        int fd = openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes name inside the open directory dirFd atomically. Only a regular
// file (or nothing) is ever replaced there; a symbolic link is not followed.
// keepMode < 0: a replaced file keeps its bits, a new one gets createMode
// less the umask. shownPath names the file in error texts.
bool SaveInDirectory(int dirFd, const char* name, const char* shownPath, const unsigned char* data, unsigned size,
                 mode_t createMode, int keepMode) {
    struct stat old;
    if (fstatat(dirFd, name, &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(old.st_mode))
            return RecordFileError("'%s' is %s, not a regular file; refusing to replace it", shownPath,
                            FileKindName(old.st_mode));
        if (keepMode < 0) keepMode = int(old.st_mode & 07777);
    } else if (errno != ENOENT) {
        return RecordFileError("'%s': %s", shownPath, strerror(errno));
    }
    RemoveStaleTemporaries(dirFd);

    TString temporary;
    int fd = CreateTemporary(dirFd, name, createMode, temporary);
    if (fd < 0) return RecordFileError("cannot create a file beside '%s': %s", shownPath, strerror(errno));
    bool ok = (keepMode < 0 || fchmod(fd, mode_t(keepMode)) == 0) && WriteAll(fd, data, size) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && renameat(dirFd, temporary.c_str(), dirFd, name) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlinkat(dirFd, temporary.c_str(), 0);
        errno = error;
        return RecordFileError("cannot write '%s': %s", shownPath, strerror(error));
    }
    fsync(dirFd);
    return true;
}

// Follows symbolic links at path to the file a save replaces, so a linked
// settings file stays a link and its target gets the new bytes. Relative
// link targets are relative to the link's own directory.
bool FollowLinks(TString& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return RecordFileError("cannot read the link '%s': %s", path.c_str(), strerror(errno));
        target[n] = 0;
        if (target[0] == '/') {
            path = target;
        } else {
            const char* slash = strrchr(path.c_str(), '/');
            TString next;
            if (slash) next.Assign(path.c_str(), uint32_t(slash - path.c_str() + 1));
            next.Append(target);
            path = next;
        }
    }
    errno = ELOOP;
    return RecordFileError("'%s': too many levels of symbolic links", path.c_str());
}

bool SaveAtomically(const TString& given, const unsigned char* data, unsigned size, mode_t createMode,
                         int keepMode) {
    tls_file_error[0] = 0;
    TString path(given);
    if (!FollowLinks(path)) return false;
    const char* slash = strrchr(path.c_str(), '/');
    TString dir;
    if (!slash) dir = ".";
    else if (slash == path.c_str()) dir = "/";
    else dir.Assign(path.c_str(), uint32_t(slash - path.c_str()));
    const char* name = slash ? slash + 1 : path.c_str();
    if (!*name) return RecordFileError("'%s' is a directory, not a regular file; refusing to replace it", given.c_str());
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return RecordFileError("cannot write '%s': %s", given.c_str(), strerror(errno));
    bool ok = SaveInDirectory(dirFd, name, given.c_str(), data, size, createMode, keepMode);
    close(dirFd);
    return ok;
}

// Opens a regular file for reading and returns its size through size.
// Non-blocking so that a FIFO in place of a data file cannot stall us before
// fstat has a chance to refuse it.
// Loads tell why they failed without the path: the caller names the file.
int OpenRegularFd(const char* path, unsigned& size) {
    tls_file_error[0] = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        RecordFileError("%s", strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) RecordFileError("%s", strerror(errno));
    else if (!S_ISREG(st.st_mode)) RecordFileError("it is %s, not a file", FileKindName(st.st_mode));
    else if (st.st_size < 0 || uint64_t(st.st_size) > kMaxLoadFileSize) RecordFileError("the file is too large");
    else {
        size = unsigned(st.st_size);
        return fd;
    }
    close(fd);
    return -1;
}

}  // namespace

bool LoadFile(const char* name, unsigned char*& data, unsigned& size, PathID id, bool useNewArray) {
    data = nullptr;
    size = 0;
    if (!name) return false;
    unsigned n = 0;
    int fd = OpenRegularFd(ResolvePath(name, id).c_str(), n);
    if (fd < 0) return false;
    unsigned char* buffer = nullptr;
    if (n != 0)
        buffer = useNewArray ? new (std::nothrow) unsigned char[size_t(n) + 2]
                             : static_cast<unsigned char*>(malloc(size_t(n) + 2));
    bool ok = buffer && ReadAll(fd, buffer, n);
    if (!ok) RecordFileError("%s", n == 0 ? "the file is empty" : buffer ? strerror(errno) : "out of memory");
    close(fd);
    if (!ok) {
        if (useNewArray) delete[] buffer;
        else free(buffer);
        return false;
    }
    buffer[n] = 0;
    buffer[n + 1] = 0;
    data = buffer;
    size = n;
    return true;
}

bool ReadWholeFile(const char* path, TString& bytes) {
    bytes.Clear();
    unsigned n = 0;
    int fd = path ? OpenRegularFd(path, n) : -1;
    if (fd < 0) return false;
    bool ok = bytes.SetLength(n) && ReadAll(fd, reinterpret_cast<unsigned char*>(bytes.Buffer()), n);
    close(fd);
    if (!ok) bytes.Clear();
    return ok;
}

FILE* OpenRegularFile(const char* path) {
    unsigned size = 0;
    int fd = path ? OpenRegularFd(path, size) : -1;
    if (fd < 0) return nullptr;
    FILE* file = nullptr;
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

bool LoadFile(const char* name, TString& text, PathID id, uint64_t maxSize) {
    text.Clear();
    unsigned n = 0;
    int fd = name ? OpenRegularFd(ResolvePath(name, id).c_str(), n) : -1;
    if (fd < 0) return false;
    // Read straight into the text: a second buffer would double the peak.
    bool ok = false;
    if (n == 0) RecordFileError("the file is empty");
    else if (n > maxSize) RecordFileError("the file is larger than %llu bytes", (unsigned long long)maxSize);
    else if (!text.SetLength(n)) RecordFileError("out of memory");
    else if (!ReadAll(fd, reinterpret_cast<unsigned char*>(text.Buffer()), n)) RecordFileError("%s", strerror(errno));
    else ok = true;
    close(fd);
    if (!ok) text.Clear();
    return ok;
}

bool SaveFile(const char* name, const unsigned char* data, unsigned size, PathID id, unsigned flags) {
    if (!name || !*name || (!data && size != 0)) return false;
    TString path = ResolvePath(name, id);
    bool personal = (flags & SaveFile_Private) || id == PathID_Persistent || id == PathID_Storage;
    mode_t createMode = (flags & SaveFile_Executable) ? 0777 : 0666;
    int keepMode = -1;
    if (personal) keepMode = (flags & SaveFile_Executable) ? 0700 : 0600;
    if (personal) createMode = mode_t(keepMode);
    if (!personal && (flags & SaveFile_Executable)) {
        // Executable on request: the bits of the old file (or the umask's),
        // plus execute wherever reading is allowed.
        struct stat old;
        if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
            mode_t mode = old.st_mode & 07777;
            keepMode = int(mode | ((mode & 0444) >> 2));
        }
    }
    return SaveAtomically(path, data, size, createMode, keepMode);
}

bool SaveFileIn(int directory, const char* name, const unsigned char* data, unsigned size, const char* shownPath) {
    tls_file_error[0] = 0;
    if (directory < 0 || !name || !*name || strchr(name, '/') || (!data && size != 0)) return false;
    return SaveInDirectory(directory, name, shownPath ? shownPath : name, data, size, 0666, -1);
}

const char* LastFileError() { return tls_file_error; }

bool CopyFile(const char* to, const char* from) {
    if (!to || !from) return false;
    unsigned char* data = nullptr;
    unsigned size = 0;
    if (!LoadFile(from, data, size, PathID_AsIs, true)) return false;
    struct stat st;
    int mode = stat(from, &st) == 0 ? int(st.st_mode & 0777) : -1;
    bool ok = SaveAtomically(TString(to), data, size, 0666, mode);
    delete[] data;
    return ok;
}

bool ExistsFile(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0;
}

unsigned GetFileSize(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || st.st_size < 0) return 0;
    return uint64_t(st.st_size) > UINT32_MAX ? UINT32_MAX : unsigned(st.st_size);
}

time_t GetFileTime(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    return st.st_mtime;
}

unsigned GetFileSize(FILE* file) {
    struct stat st;
    if (!file || fstat(fileno(file), &st) != 0 || st.st_size < 0) return 0;
    return uint64_t(st.st_size) > UINT32_MAX ? UINT32_MAX : unsigned(st.st_size);
}

bool ListFiles(const char* dir, OwnedArray<TString>& list, bool withPath) {
    list.Clear();
    if (!dir) return false;
    DIR* d = opendir(*dir ? dir : ".");
    if (!d) return false;
    size_t dirLength = strlen(dir);
    bool needSlash = dirLength > 0 && dir[dirLength - 1] != '/' && dir[dirLength - 1] != '\\';
    while (struct dirent* entry = readdir(d)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        TString* item = new TString;
        if (withPath && dirLength > 0) {
            item->Append(dir);
            if (needSlash) item->Append('/');
        }
        item->Append(entry->d_name);
        if (!list.Add(item)) delete item;
    }
    closedir(d);
    return true;
}

FileData::FileData(const char* fileName, PathID id) {
    name = fileName ? fileName : "";
    path = ResolvePath(name.c_str(), id);
    file_type = FileTypeFromFileName(name);
    unsigned char* bytes = nullptr;
    unsigned n = 0;
    if (LoadFile(path.c_str(), bytes, n, PathID_AsIs, false)) {
        data = bytes;
        size = n;
        available = n;
    }
}

FileData::~FileData() { free(data); }

}  // namespace KW
