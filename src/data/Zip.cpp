// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Zip.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "data/Files.h"
#include "data/Paths.h"

namespace KW {

namespace {

// An open archive over bytes in memory (the bytes must outlive it).
class ZipReader {
public:
    ZipReader(const unsigned char* bytes, unsigned n) {
        if (!bytes || n == 0) return;
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes, n, 0, &error);
        if (source) {
            archive = zip_open_from_source(source, ZIP_RDONLY, &error);
            if (!archive) zip_source_free(source);
        }
        zip_error_fini(&error);
    }
    // zip_discard closes the archive without writing anything back. The archive is opened
    // read-only, so there is nothing to write.
    ~ZipReader() {
        if (archive) zip_discard(archive);
    }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool Open() const { return archive != nullptr; }
    // Count is 0 for an archive that failed to open, so the callers' loops never run. Name, Size
    // and Read are only reached inside those loops, which is why they do not check archive
    // themselves.
    zip_int64_t Count() const { return archive ? zip_get_num_entries(archive, 0) : 0; }
    const char* Name(zip_uint64_t index) const { return zip_get_name(archive, index, 0); }

    // Returns false when libzip cannot stat the entry or has no recorded size for it. size is only
    // written on success.
    bool Size(zip_uint64_t index, uint64_t& size) const {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
        size = st.size;
        return true;
    }

    // Reads exactly size bytes. The extra read at the end is what makes
    // libzip compare the CRC, and it also catches entries longer than their
    // recorded size.
    bool Read(zip_uint64_t index, unsigned char* out, uint64_t size) const {
        zip_file_t* file = zip_fopen_index(archive, index, 0);
        if (!file) return false;
        uint64_t done = 0;
        bool ok = true;
        // zip_fread may deliver fewer bytes than asked, so this loops until size bytes have
        // arrived. A result of 0 or less means an error or an entry shorter than its recorded
        // size.
        while (ok && done < size) {
            zip_int64_t n = zip_fread(file, out + done, size - done);
            if (n <= 0) ok = false;
            else done += uint64_t(n);
        }
        unsigned char extra;
        if (ok && zip_fread(file, &extra, 1) != 0) ok = false;
        zip_fclose(file);
        return ok;
    }

private:
    zip_t* archive = nullptr;
};

// Opens the directory that holds entry below the open directory base,
// creating what is missing, one component at a time and never through a
// symbolic link: whatever base already holds, an entry lands below it.
// leaf receives the entry's last component. -1 when the way is blocked.
int OpenEntryDirectory(int base, const char* entry, TString& leaf) {
    // Works on a duplicate of base, because each step closes the previous descriptor and the
    // caller's base must stay open. If the duplicate fails, dir is -1 and the function returns -1.
    int dir = fcntl(base, F_DUPFD_CLOEXEC, 0);
    const char* p = entry;
    while (dir >= 0) {
        const char* slash = strchr(p, '/');
        // The part after the last '/' is the leaf and is never created here. For "maps/a/x.dat",
        // the directories maps and a are made and opened, and leaf becomes "x.dat".
        if (!slash) break;
        TString part;
        part.Assign(p, uint32_t(slash - p));
        p = slash + 1;
        // Skips empty parts (as in "a//b") and "." parts. UnzipToFolder keeps ".." out by checking
        // every name first.
        if (part.Empty() || part.Equals(".")) continue;
        // EEXIST is accepted because the name may already exist. If it is a file or a symbolic
        // link, the openat below fails through O_DIRECTORY or O_NOFOLLOW, and the result is -1.
        if (mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST) {
            close(dir);
            return -1;
        }
        int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The parent is closed whether or not next opened. A failed openat leaves dir at -1, which
        // ends the loop and is returned.
        close(dir);
        dir = next;
    }
    leaf = p;
    return dir;
}

bool LoadArchive(const char* path, unsigned char*& data, unsigned& size) {
    return path && LoadFile(path, data, size, PathID_AsIs, true);
}

}  // namespace

// Accepted names are relative, have no drive prefix and no backslash, and contain no component
// that is exactly "..". For example, "a/../b" is refused, while "a/..b" passes because that
// component is three characters long.
bool IsSafeZipEntryName(const char* name) {
    if (!name || !*name || name[0] == '/') return false;
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':')
        return false;
    if (strchr(name, '\\')) return false;
    // Walks the name one '/'-separated component at a time. n is the component's length, and p
    // then steps past the slash.
    for (const char* p = name; *p;) {
        const char* end = strchr(p, '/');
        size_t n = end ? size_t(end - p) : strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return false;
        p += n;
        if (*p == '/') ++p;
    }
    return true;
}

bool UnzipSingleFile(unsigned char*& data, unsigned& size, const char* zipPath, const char* entryName) {
    // The outputs are cleared first, so every failure leaves data null and size 0.
    data = nullptr;
    size = 0;
    if (!entryName) return false;
    unsigned char* archiveBytes = nullptr;
    unsigned archiveSize = 0;
    if (!LoadArchive(zipPath, archiveBytes, archiveSize)) return false;
    {
        ZipReader zip(archiveBytes, archiveSize);
        // Names are compared ignoring case. Entries with size 0 or no stat are skipped, so a later
        // entry with the same name can still match.
        for (zip_int64_t i = 0; i < zip.Count(); ++i) {
            const char* name = zip.Name(zip_uint64_t(i));
            uint64_t entrySize = 0;
            if (!name || strcasecmp(name, entryName) != 0 || !zip.Size(zip_uint64_t(i), entrySize) ||
                entrySize == 0)
                continue;
            if (entrySize > kZipMaxEntrySize) break;
            unsigned char* out = new (std::nothrow) unsigned char[size_t(entrySize)];
            // Read fails on a short entry, an overlong entry or a CRC mismatch. The buffer is then
            // freed and data stays null.
            if (out && zip.Read(zip_uint64_t(i), out, entrySize)) {
                data = out;
                size = unsigned(entrySize);
            } else {
                delete[] out;
            }
            break;
        }
    }
    // The archive bytes are freed only after the block has destroyed the reader, which reads
    // straight from them.
    delete[] archiveBytes;
    return data != nullptr;
}

bool UnzipToFolder(const unsigned char* zipBytes, unsigned zipSize, const char* folder) {
    if (!folder) return false;
    ZipReader zip(zipBytes, zipSize);
    if (!zip.Open()) return false;

    // This first pass checks every name and size before any directory or file is created.
    uint64_t largest = 0, total = 0;
    for (zip_int64_t i = 0; i < zip.Count(); ++i) {
        uint64_t entrySize = 0;
        if (!IsSafeZipEntryName(zip.Name(zip_uint64_t(i))) || !zip.Size(zip_uint64_t(i), entrySize))
            return false;
        if (entrySize > kZipMaxEntrySize) return false;
        total += entrySize;
        if (entrySize > largest) largest = entrySize;
    }
    // Caps the total as well as each entry. Five entries of 256 MiB (1,342,177,280 bytes) each
    // pass the per-entry cap, but together exceed the 1 GiB total (1,073,741,824 bytes).
    if (total > kZipMaxTotalSize) return false;

    TString base(*folder ? folder : ".");
    // An empty folder means the current directory. The trailing '/' makes path below read base
    // followed by the entry name.
    if (base[base.Length() - 1] != '/') base.Append('/');
    if (MakePathForFile(base) != 0) return false;
    int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return false;
    // One buffer, sized to the largest entry, is reused for every entry. If allocating it fails,
    // ok is false and nothing is written.
    unsigned char* buffer = largest ? new (std::nothrow) unsigned char[size_t(largest)] : nullptr;
    bool ok = buffer || !largest;
    for (zip_int64_t i = 0; ok && i < zip.Count(); ++i) {
        uint64_t entrySize = 0;
        // This size was already read successfully in the first pass, so the result is not checked
        // again.
        zip.Size(zip_uint64_t(i), entrySize);
        if (entrySize == 0) continue;
        const char* name = zip.Name(zip_uint64_t(i));
        TString path(base), leaf;
        path.Append(name);
        int dir = OpenEntryDirectory(baseFd, name, leaf);
        ok = dir >= 0 && zip.Read(zip_uint64_t(i), buffer, entrySize) &&
             SaveFileIn(dir, leaf.c_str(), buffer, unsigned(entrySize), path.c_str());
        // dir is closed on every iteration. After the first failure the loop stops, and entries
        // written earlier remain on disk.
        if (dir >= 0) close(dir);
    }
    close(baseFd);
    delete[] buffer;
    return ok;
}

bool UnzipToFolder(const TString& zipPath, const TString& folder) {
    unsigned char* bytes = nullptr;
    unsigned size = 0;
    if (!LoadArchive(zipPath.c_str(), bytes, size)) return false;
    // The reader inside this call is gone before the bytes are freed.
    bool ok = UnzipToFolder(bytes, size, folder.c_str());
    delete[] bytes;
    return ok;
}

bool GetZipFileList(const unsigned char* zipBytes, unsigned zipSize, OwnedArray<TString>& list) {
    ZipReader zip(zipBytes, zipSize);
    if (!zip.Open()) return false;
    for (zip_int64_t i = 0; i < zip.Count(); ++i) {
        const char* name = zip.Name(zip_uint64_t(i));
        // An entry without a name is listed as an empty string. If Add fails, the string is
        // deleted here and that name is missing from the list.
        TString* item = new TString(name ? name : "");
        if (!list.Add(item)) delete item;
    }
    return true;
}

}  // namespace KW
