// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the committed replay of tests/fixtures whatever version the build
// carries: the file's program version is replaced by this build's before it
// is read, so the fixture outlives version bumps. Its format version must
// still match, which changes whenever the rules do.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/Replay.h"

// A file of the source tree (the tests run with PIPWHIRL_SOURCE_DIR set).
inline std::string SourcePath(const char* relative) {
    const char* source = getenv("PIPWHIRL_SOURCE_DIR");
    return std::string(source ? source : ".") + "/" + relative;
}

inline bool LoadFixtureReplay(const std::string& path, std::vector<Pipwhirl::ReplayGame>& games, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "PWREPLAY", the format version (4 bytes), the program version's
    // length (1 byte) and text.
    const size_t kVersionAt = 12;
    if (bytes.size() > kVersionAt) {
        const size_t old_length = static_cast<unsigned char>(bytes[kVersionAt]);
        const std::string version = Pipwhirl::ReplayProgramVersion();
        if (bytes.size() >= kVersionAt + 1 + old_length)
            bytes = bytes.substr(0, kVersionAt) + char(version.size()) + version +
                    bytes.substr(kVersionAt + 1 + old_length);
    }
    return Pipwhirl::ReadReplay(bytes.data(), bytes.size(), path.c_str(), games, error);
}
