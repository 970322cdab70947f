// SPDX-License-Identifier: GPL-3.0-or-later
// Builds ZIP archives for tests with libzip itself.
#pragma once

#include <string>
#include <utility>
#include <vector>
#include <zip.h>

#include "TempDir.h"

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes dir/name and returns its bytes. Stored (uncompressed) entries keep
// their content findable, so tests can damage it.
inline std::string MakeZip(const TempDir& dir, const std::string& name, const ZipEntries& entries,
                           bool store = false) {
    std::string path = dir / name;
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) return std::string();
    for (const auto& e : entries) {
        zip_source_t* source = zip_source_buffer(zip, e.second.data(), e.second.size(), 0);
        zip_int64_t index = zip_file_add(zip, e.first.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) zip_source_free(source);
        else if (store) zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    zip_close(zip);
    return dir.Read(name);
}
