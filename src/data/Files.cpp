#include "data/Files.h"

#include <cerrno>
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

TString kw2_resolve(const char* name, PathID id) {
    if (id == PathID_AsIs) return TString(name);
    return PathBuilder::Access().BuildCPath(name, id);
}

bool kw2_read_all(int fd, unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool kw2_write_all(int fd, const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Creates a fresh file beside path. The kernel applies the umask to
// createMode, which is what a plain fopen("wb") would have given.
int kw2_create_temporary(const TString& path, mode_t createMode, TString& temporary) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        temporary.Printf("%s.tmp-%ld-%u-%lx", path.c_str(), long(getpid()), ++counter,
                         (unsigned long)(now.tv_nsec));
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void kw2_sync_directory(const TString& path) {
    TString dir(path);
    if (RemoveFileName(dir) == 0) dir = ".";
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// keepMode < 0: a replaced file keeps its bits, a new one gets createMode
// less the umask.
bool kw2_save_atomically(const TString& path, const unsigned char* data, unsigned size, mode_t createMode,
                         int keepMode) {
    struct stat old;
    if (keepMode < 0 && stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) keepMode = int(old.st_mode & 07777);

    TString temporary;
    int fd = kw2_create_temporary(path, createMode, temporary);
    if (fd < 0) return false;
    bool ok = (keepMode < 0 || fchmod(fd, mode_t(keepMode)) == 0) && kw2_write_all(fd, data, size) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    kw2_sync_directory(path);
    return true;
}

// Opens a regular file for reading and returns its size through size.
// Non-blocking so that a FIFO in place of a data file cannot stall us before
// fstat has a chance to refuse it.
int kw2_open_regular(const char* path, unsigned& size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || uint64_t(st.st_size) > kMaxLoadFileSize) {
        close(fd);
        return -1;
    }
    size = unsigned(st.st_size);
    return fd;
}

}  // namespace

bool LoadFile(const char* name, unsigned char*& data, unsigned& size, PathID id, bool useNewArray) {
    data = nullptr;
    size = 0;
    if (!name) return false;
    unsigned n = 0;
    int fd = kw2_open_regular(kw2_resolve(name, id).c_str(), n);
    if (fd < 0) return false;
    unsigned char* buffer = nullptr;
    if (n != 0)
        buffer = useNewArray ? new (std::nothrow) unsigned char[size_t(n) + 2]
                             : static_cast<unsigned char*>(malloc(size_t(n) + 2));
    bool ok = buffer && kw2_read_all(fd, buffer, n);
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
    int fd = path ? kw2_open_regular(path, n) : -1;
    if (fd < 0) return false;
    bool ok = bytes.SetLength(n) && kw2_read_all(fd, reinterpret_cast<unsigned char*>(bytes.Buffer()), n);
    close(fd);
    if (!ok) bytes.Clear();
    return ok;
}

bool LoadFile(const char* name, TString& text, PathID id) {
    text.Clear();
    unsigned char* data = nullptr;
    unsigned size = 0;
    if (!LoadFile(name, data, size, id, false)) return false;
    bool ok = text.Assign(reinterpret_cast<const char*>(data), size);
    free(data);
    return ok;
}

bool SaveFile(const char* name, const unsigned char* data, unsigned size, PathID id, unsigned flags) {
    if (!name || !*name || (!data && size != 0)) return false;
    TString path = kw2_resolve(name, id);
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
    return kw2_save_atomically(path, data, size, createMode, keepMode);
}

bool CopyFile(const char* to, const char* from) {
    if (!to || !from) return false;
    unsigned char* data = nullptr;
    unsigned size = 0;
    if (!LoadFile(from, data, size, PathID_AsIs, true)) return false;
    struct stat st;
    int mode = stat(from, &st) == 0 ? int(st.st_mode & 0777) : -1;
    bool ok = kw2_save_atomically(TString(to), data, size, 0666, mode);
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
    path = kw2_resolve(name.c_str(), id);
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
