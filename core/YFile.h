#pragma once
// A file owned by one descriptor: line reads for the tables, block reads for the file sender,
// appends for the error log.

#include <cstdint>
#include <ctime>

#include "core/YException.h"
#include "core/YString.h"

struct YFileInfo {
    time_t modificationTime = 0;
    uint64_t size = 0;
};

class YFile {
public:
    YFile() = default;
    YFile(const YFile&) = delete;
    YFile& operator=(const YFile&) = delete;
    ~YFile() { close(); }

    // Opens for reading; throws YFileNotFoundException when the file cannot be opened.
    void open(const char* name);
    // Creates the file, or appends to it when `append` is set; throws YException.
    void create(const char* name, bool append);
    // Reads one line without its end (LF or CR LF); false at the end of the file.
    bool readln(YString& line);
    void writeln(const YString& line);
    // Reads exactly `count` bytes or throws YEOFException; getEOFBytes() then tells how many came.
    void read(void* buffer, size_t count);
    size_t getEOFBytes() const { return eofBytes; }
    uint64_t getSize() const;
    YFileInfo getFileInfo() const;
    int descriptor() const { return fd; }
    // Gives up the descriptor to the caller, who closes it.
    int release() {
        int released = fd;
        fd = -1;
        return released;
    }
    void close();

private:
    int fd = -1;
    size_t eofBytes = 0;
    char lineBuffer[4096];
    size_t lineStart = 0;
    size_t lineEnd = 0;
};
