// Feeds arbitrary bytes through the head scanner the event loop uses, whole and in different
// splits, which must all give the same head; then through the parser, and as a chunked body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/YSocket.h"
#include "http/HTTPChunkedBody.h"
#include "http/HTTPHeadScanner.h"
#include "http/HTTPRequestReader.h"
#include "http/HTTPResponse.h"

namespace {
bool resolvedPathIsSound(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
        return false;
    size_t start = 1;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(start, end - start);
        // Only the very end may be empty (a directory's final "/").
        if ((segment.empty() && end != path.size()) || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

// What the scanner made of a stream: the head's lines and length, or its refusal.
struct Scan {
    std::vector<YString> lines;
    size_t headLength = 0;
    std::string refusal;
    bool tooLong = false;
    bool operator==(const Scan&) const = default;
};

// Feeds the bytes in pieces of the sizes `pieceSize` gives, then ends the stream; whole: all in
// one piece that also ends the stream.
template <typename PieceSize>
Scan scanInPieces(const char* bytes, size_t size, bool whole, PieceSize pieceSize) {
    HTTPHeadScanner scanner;
    Scan scan;
    try {
        size_t offset = 0;
        size_t used = 0;
        bool complete = false;
        if (whole) {
            complete = scanner.feed(bytes, size, true, used);
            scan.headLength = used;
        }
        while (!complete && offset < size) {
            size_t length = std::min(pieceSize(), size - offset);
            complete = scanner.feed(bytes + offset, length, false, used);
            scan.headLength = offset + used;
            offset += length;
        }
        if (!complete) {
            if (!scanner.feed(bytes + size, 0, true, used)) __builtin_trap();
            scan.headLength = size;
        }
        scan.lines = scanner.getLines();
    } catch (const HTTPURITooLongException& e) {
        scan.refusal = e.toString().str();
        scan.tooLong = true;
    } catch (const HTTPHeaderException& e) {
        scan.refusal = e.toString().str();
    }
    // A refused head has no length: the scan stopped wherever the split left it.
    if (!scan.refusal.empty()) scan.headLength = 0;
    return scan;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    Scan whole = scanInPieces(bytes, size, true, [] { return size_t(0); });
    // Pieces of random sizes, mostly small, sometimes past a line's limit; and byte by byte.
    uint64_t state = size;
    for (size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 1099511628211u;
    Scan random = scanInPieces(bytes, size, false, [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        uint64_t r = state >> 33;
        return static_cast<size_t>(r % 4 == 0 ? 1 + r % 9000 : 1 + r % 16);
    });
    Scan bytewise = scanInPieces(bytes, size, false, [] { return size_t(1); });
    if (!(random == whole) || !(bytewise == whole)) __builtin_trap();

    // The head the event loop would hand on, parsed as it would be.
    if (whole.refusal.empty()) {
        YSocket unused;
        HTTPResponse response(unused);
        HTTPRequest request(response);
        try {
            HTTPRequestReader::parse(whole.lines, request);
            // The dispatcher relies on these: a resolved path starts at "/", has no empty, "." or
            // ".." segment and no NUL or backslash.
            if (!resolvedPathIsSound(request.scriptName.str())) __builtin_trap();
        } catch (const YException&) {
        }
    }
    // The same bytes as a chunked body: decoded whole and byte by byte, the two must agree.
    try {
        HTTPChunkedBody whole(1 << 16), bytewise(1 << 16);
        size_t used = 0;
        bool done = whole.feed(reinterpret_cast<const char*>(data), size, used);
        size_t fedBytewise = 0;
        bool doneBytewise = false;
        for (size_t i = 0; i < size && !doneBytewise; ++i) {
            size_t step = 0;
            doneBytewise = bytewise.feed(reinterpret_cast<const char*>(data) + i, 1, step);
            fedBytewise += step;
        }
        if (done != doneBytewise || (done && (whole.getBody() != bytewise.getBody() || used != fedBytewise)))
            __builtin_trap();
    } catch (const YException&) {
    }
    return 0;
}
