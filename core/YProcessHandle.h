#pragma once
// A handle on a process that is not our child (a PHP engine, the host's child): signals reach
// that very process, never another that got its number after it ended.

#include <sys/types.h>

#include "core/YDescriptor.h"

class YProcessHandle {
public:
    YProcessHandle() = default;
    // Takes over a process descriptor (pidfd).
    explicit YProcessHandle(int fd) : handle(fd) {}

    // A handle on `pid`, which must be alive and ours to wait for (a child not yet reaped).
    // Invalid when the system has no process descriptors.
    static YProcessHandle open(pid_t pid);
    bool isValid() const { return handle.isOpen(); }
    int get() const { return handle.get(); }
    // False when the process has ended (or the handle is invalid).
    bool signal(int number) const;
    // A second handle on the same process (invalid when this one is).
    YProcessHandle duplicate() const;

private:
    YDescriptor handle;
};
