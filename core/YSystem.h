#pragma once
// Process-wide helpers: directories, file tests, path pieces, sleeping.

#include <cstdint>

#include "core/YString.h"

enum class YFileKind { None, File, Other };

// What tells one version of a file from another without reading it.
struct YFileStamp {
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const YFileStamp&) const = default;
};

struct YSystem {
    static YString getCurrentDirectory();
    static bool setCurrentDirectory(const char* path);
    // The directory of the running program (no final "/") and its full path.
    static YString getProgramDirectory();
    static YString getProgramPath();
    // True for an existing regular file only.
    static bool existsFile(const char* path);
    // True when anything exists under the path.
    static bool existsPath(const char* path);
    static bool isDirectory(const char* path);
    // The absolute path with every symbolic link and dot segment resolved; "" when the path does
    // not exist.
    static YString realPath(const char* path);
    // What exists under the path, with one system call.
    static YFileKind fileKind(const char* path);
    // The stamp of a regular file; false when there is none under the path.
    static bool fileStamp(const char* path, YFileStamp& stamp);
    // Directory part with its final "/" ("" when there is none).
    static YString extractPath(const YString& path);
    // Part after the last "/".
    static YString extractFileName(const YString& path);
    // Extension after the last "." of the file name, without the dot ("" when none).
    static YString extractFileExtension(const YString& fileName);
    static void sleepMs(unsigned milliseconds);
    // A peer that hangs up must fail the write (EPIPE), not end the process: sendfile and pipe
    // writes have no per-call way to say so.
    static void ignoreBrokenPipes();
    // Raises the soft limit of open descriptors to the hard limit; gives the limit now in force.
    static unsigned long raiseDescriptorLimit();
};
