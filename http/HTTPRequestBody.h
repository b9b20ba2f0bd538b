#pragma once
// A request body read whole by the event loop before any script sees it: in memory while small,
// past that in an unnamed file in the program's tmp/ folder. Scripts then read it at their own
// pace without any client holding a worker or a PHP engine.

#include <cstdint>
#include <string>

#include "core/YDescriptor.h"

class HTTPRequestBody {
public:
    // The largest body; PHP takes no larger POST either (post_max_size in cfg/php.ini).
    static constexpr uint64_t UPLOAD_LIMIT = 64u << 20;
    // Larger bodies go to a file.
    static constexpr size_t MEMORY_LIMIT = 128u << 10;

    // Where bodies past the memory limit are kept ("tmp", below the current directory, unless
    // set); a folder that cannot take them falls back to the system's temporary folder.
    static void setSpillDirectory(const std::string& directory);

    // Throws YException when the file cannot be written.
    void append(const char* data, size_t length);
    uint64_t size() const { return total; }
    // The next bytes in order, after finish(); 0 at the end (or when the file fails).
    size_t read(void* buffer, size_t length);
    // The body is complete: reading starts from its first byte.
    void finish();
    bool isFinished() const { return finished; }
    uint64_t remaining() const { return total - taken; }

    // What a PHP engine is handed: the bytes, or the file (its offset at the start).
    const std::string& inMemory() const { return memory; }
    int fileDescriptor() const { return file.get(); }

private:
    std::string memory;
    YDescriptor file;
    uint64_t total = 0;
    uint64_t taken = 0;
    bool finished = false;
};
