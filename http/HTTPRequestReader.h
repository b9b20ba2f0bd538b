#pragma once
// Parses a request head (its lines, as the head scanner gives them) into an HTTPRequest.

#include <chrono>
#include <string>
#include <vector>

#include "core/YSocket.h"
#include "http/HTTPRequest.h"

struct HTTPRequestReader {
    // Writes the head to the protocol trace (level 3).
    static void traceHead(const std::vector<YString>& lines);
    // Fills method, protocol, headers and target fields from the head's lines.
    static void parse(const std::vector<YString>& lines, HTTPRequest& request);
    // Leading "/", slash and backslash runs folded into one "/".
    static YString normaliseTarget(const YString& target);
    // Percent-decodes a URL path and resolves its dot segments; throws HTTPHeaderException for
    // a path that climbs above the root or holds a NUL byte.
    static YString decodePath(const YString& path);
};
