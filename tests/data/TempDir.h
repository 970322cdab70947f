// SPDX-License-Identifier: GPL-3.0-or-later
// A private scratch directory for one test, removed with its contents.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>

class TempDir {
public:
    TempDir() {
        // An unset or empty TMPDIR falls back to /tmp.
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pipwhirl-test-XXXXXX";
        // mkdtemp replaces the X's in place; on failure path stays empty and the destructor
        // removes nothing.
        if (mkdtemp(&pattern[0])) path = pattern;
    }
    ~TempDir() {
        // FTW_DEPTH visits contents before their directory, so each directory is empty when
        // removed; FTW_PHYS removes symbolic links themselves instead of following them.
        if (!path.empty()) nftw(path.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }

    void Write(const std::string& name, const std::string& bytes) const {
        FILE* f = fopen((*this / name).c_str(), "wb");
        // Open failure is silent; a test sees it only when reading back.
        if (!f) return;
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    std::string Read(const std::string& name) const {
        std::string bytes;
        FILE* f = fopen((*this / name).c_str(), "rb");
        // A missing file reads as empty, the same as an empty file.
        if (!f) return bytes;
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.append(chunk, n);
        fclose(f);
        return bytes;
    }

    std::string path;

private:
    static int Remove(const char* p, const struct stat*, int, struct FTW*) {
        ::remove(p);
        // Errors are ignored and 0 keeps the walk going.
        return 0;
    }
};
