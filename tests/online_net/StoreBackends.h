// The databases the store tests run against: a SQLite file in the test's
// directory.
#pragma once

#include <string>

#include "data/TempDir.h"

inline const char* const kStoreTestBackends[] = {"sqlite"};

// The --db value of a fresh, empty database of the named back end.
inline std::string StoreTestDatabase(const std::string& backend, const TempDir& dir) {
    if (backend == "sqlite") return dir / "scores.db";
    return "";
}
