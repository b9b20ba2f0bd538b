#pragma once
// Marks the one running copy of the program: an exclusive flock on a lock file, which the
// kernel releases when the process ends in any way, so a crash never leaves a stale lock.

#include "core/YString.h"

class YInstanceLock {
public:
    // Tries to take the lock on `path` (created when missing). A lock file that cannot be
    // opened at all counts as taken by us: a copy must not refuse to run for that.
    explicit YInstanceLock(const YString& path);
    ~YInstanceLock();
    YInstanceLock(const YInstanceLock&) = delete;
    YInstanceLock& operator=(const YInstanceLock&) = delete;

    // False when another process holds the lock.
    bool isOwner() const { return owner; }

    // "<runtime directory>/<name>.lock": $XDG_RUNTIME_DIR when it is an absolute path,
    // otherwise /tmp with the user id in the name.
    static YString defaultPath(const char* name);

private:
    int fd = -1;
    bool owner = true;
};
