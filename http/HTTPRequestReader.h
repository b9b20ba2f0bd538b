#pragma once
// Reads a request head from a connection within its limits and parses it into an HTTPRequest.

#include <chrono>
#include <vector>

#include "core/YSocket.h"
#include "http/HTTPRequest.h"

struct HTTPRequestReader {
    static constexpr size_t MAX_LINE = 8 * 1024;
    static constexpr size_t MAX_HEADER_LINES = 100;
    static constexpr size_t MAX_HEAD = 64 * 1024;

    // Reads lines up to the empty line or the end of the stream. Throws HTTPURITooLongException,
    // HTTPHeaderException for the limits, YSocketException (-5) when the deadline passes.
    static std::vector<YString> readHead(YSocket& connection, std::chrono::milliseconds deadline);
    // Fills method, protocol, headers and target fields from the head's lines.
    static void parse(const std::vector<YString>& lines, HTTPRequest& request);
    // Leading "/", slash and backslash runs folded into one "/".
    static YString normaliseTarget(const YString& target);
    // Percent-decodes a URL path and resolves its dot segments; throws HTTPHeaderException for
    // a path that climbs above the root or holds a NUL byte.
    static YString decodePath(const YString& path);
};
