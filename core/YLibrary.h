#pragma once
// A shared library loaded at run time, for parts of the program that only some runs need.

#include "core/YString.h"

class YLibrary {
public:
    YLibrary() = default;
    YLibrary(const YLibrary&) = delete;
    YLibrary& operator=(const YLibrary&) = delete;
    // Stays loaded until the process ends: code from it may still run in static destructors.
    ~YLibrary() = default;

    // Loads `path` with every symbol bound now; false with getError() set when it cannot.
    bool open(const char* path);
    // The address of `name`, or nullptr with getError() set.
    void* symbol(const char* name);
    const YString& getError() const { return error; }

private:
    void* handle = nullptr;
    YString error;
};
