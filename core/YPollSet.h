#pragma once
// Waits on a few descriptors at once (poll).

#include <poll.h>

class YPollSet {
public:
    static constexpr int CAPACITY = 8;

    // Gives the entry's index for isReadable/isWritable.
    int add(int fd, bool read, bool write);
    // Waits up to `timeoutMs` (-1: no limit); false when nothing happened in time. Throws
    // YException when poll itself fails.
    bool wait(int timeoutMs);
    // Data, the end of the stream or an error is waiting (a read will not block). False for -1.
    bool isReadable(int index) const;
    // Room to write, or the reader has gone (a write will not block). False for -1.
    bool isWritable(int index) const;

private:
    pollfd entries[CAPACITY];
    int count = 0;
};
