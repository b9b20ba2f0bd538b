#pragma once
// Reads a request head from a connection within its limits and parses it into an HTTPRequest.

#include <chrono>
#include <string>
#include <vector>

#include "core/YSocket.h"
#include "http/HTTPRequest.h"

struct HTTPRequestReader {
    // Reads lines up to the empty line or the end of the stream; what follows the head stays
    // in the connection. Throws as HTTPHeadScanner::feed does, and YSocketException (-5) when
    // the deadline passes.
    static std::vector<YString> readHead(YSocket& connection, std::chrono::milliseconds deadline);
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
