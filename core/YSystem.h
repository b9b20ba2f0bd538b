#pragma once
// Process-wide helpers: directories, file tests, path pieces, sleeping.

#include "core/YString.h"

enum class YFileKind { None, File, Other };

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
};
