#pragma once
// Owns one file descriptor (a pipe end); it is closed when the owner goes.

#include <cstddef>

class YDescriptor {
public:
    YDescriptor() = default;
    explicit YDescriptor(int fd) : fd(fd) {}
    YDescriptor(YDescriptor&& other) noexcept : fd(other.release()) {}
    YDescriptor& operator=(YDescriptor&& other) noexcept;
    YDescriptor(const YDescriptor&) = delete;
    YDescriptor& operator=(const YDescriptor&) = delete;
    ~YDescriptor() { close(); }

    int get() const { return fd; }
    bool isOpen() const { return fd >= 0; }
    void close();
    int release();

    // A pipe whose ends are close-on-exec and never one of the standard descriptors 0, 1, 2, so
    // a child gets only the ends it is given. False (errno set) when it cannot be made.
    static bool createPipe(YDescriptor& readEnd, YDescriptor& writeEnd);
    // A new file for reading and writing that has no name in `directory` (nor anywhere), so it is
    // gone with its last descriptor. Throws YException when none can be made.
    static YDescriptor createUnlinkedFile(const char* directory);
    // Moves the file offset back to the start. False on an error.
    bool rewind();
    bool setNonBlocking();
    // Bytes read, 0 at the end, -1 on an error.
    long readSome(void* buffer, size_t length);
    // Bytes written (0 when a non-blocking pipe is full), -1 when the reader has gone or on an
    // error. A reader that has gone never raises SIGPIPE in the server.
    long writeSome(const void* data, size_t length);

private:
    int fd = -1;
};
