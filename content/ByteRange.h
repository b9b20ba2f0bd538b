#pragma once
// Which bytes of a static file a request asks for: the Range and If-Range fields, decided
// without touching the file or the socket.

#include <cstdint>

#include "core/YString.h"

struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    uint64_t first = 0;  // with Part: the first and the last byte, both included
    uint64_t last = 0;

    uint64_t length() const { return last - first + 1; }

    // `range` and `ifRange` as received ("" when absent); `lastModified` is the file's
    // Last-Modified value. Several ranges, another unit, or a malformed field give the whole
    // file; If-Range that is not the file's date too.
    static ByteRange select(const YString& range, const YString& ifRange, const YString& lastModified, uint64_t size);
};
