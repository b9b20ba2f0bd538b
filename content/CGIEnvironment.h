#pragma once
// The whole environment of a CGI child: 32 variables in a fixed order, each "NAME=value" ended
// by a NUL byte, the block ended by one more NUL byte.

#include "core/YString.h"

class HTTPRequest;

class CGIEnvironment {
public:
    explicit CGIEnvironment(const HTTPRequest& request);
    const char* data() const { return block.data(); }
    // Bytes in the block, both final NULs included.
    size_t size() const { return block.length(); }

private:
    YString block;
};
