// SPDX-License-Identifier: GPL-3.0-or-later
// The storage directory belongs to one running copy of the game.
//
// Two copies on one storage would each write back what they read at their
// start, so the one closing last wipes out what the other earned. A copy
// therefore holds an flock on a lock file in the directory for as long as
// it runs; the kernel lets go of it when the process ends, however it ends,
// so a crash never leaves a stale lock. Taking the lock also tries a write
// in the directory, so a copy learns at its start that nothing can be saved
// there (read-only or full storage, a home that cannot hold the directory).
#pragma once

#include "foundation/TString.h"

namespace KW {

// The name of the lock file inside the storage directory.
extern const char* const kStorageLockFileName;

struct StorageCheck {
    // Another running copy holds the directory.
    bool busy = false;
    // A file could be created in the directory.
    bool writable = false;
    // Why the directory cannot be written (or why it is busy), one line.
    TString problem;
};

// Locks the directory dir (which the caller has made) for this process and
// tries a write in it. The lock stays until the process ends. A file system
// without locks is used unlocked. Calling it again for the same directory
// only repeats the write test.
StorageCheck LockStorageDirectory(const char* dir);

}  // namespace KW
