// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StorageLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace KW {

const char* const kStorageLockFileName = "pipwhirl.lock";

namespace {

// The descriptor that holds the lock; never closed: closing it would give
// the lock away while the game still runs.
int lock_fd = -1;

TString JoinPath(const char* dir, const char* name) {
    TString path(dir);
    if (!path.Empty() && path[path.Length() - 1] != '/') path.Append('/');
    path.Append(name);
    return path;
}

// A file created and removed again: what every save needs to be able to do.
bool TryWrite(const char* dir, TString& problem) {
    TString pattern = JoinPath(dir, ".write-test-XXXXXX");
    int fd = mkostemp(pattern.Buffer(), O_CLOEXEC);
    if (fd < 0) {
        problem.Printf("cannot save in %s: %s", dir, strerror(errno));
        return false;
    }
    bool ok = write(fd, "x", 1) == 1;
    int error = errno;
    close(fd);
    unlink(pattern.c_str());
    if (!ok) problem.Printf("cannot save in %s: %s", dir, strerror(error));
    return ok;
}

}  // namespace

StorageCheck LockStorageDirectory(const char* dir) {
    StorageCheck check;
    if (!dir || !*dir) {
        check.problem = "there is no storage directory";
        return check;
    }
    if (lock_fd < 0) {
        TString path = JoinPath(dir, kStorageLockFileName);
        // Close-on-exec: a program the game starts must not hold the lock
        // after the game has ended. A read-only directory may still hold
        // the lock file from earlier runs, and a lock needs no write access.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                lock_fd = fd;
            } else if (errno == EWOULDBLOCK) {
                close(fd);
                check.busy = true;
                check.problem.Printf("another copy of the game is running with the storage directory %s", dir);
                return check;
            } else {
                // No locks on this file system (some network mounts): the
                // game runs unguarded, as it did before locks.
                close(fd);
            }
        }
    }
    check.writable = TryWrite(dir, check.problem);
    return check;
}

}  // namespace KW
