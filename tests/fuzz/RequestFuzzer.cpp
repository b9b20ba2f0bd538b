// Feeds arbitrary bytes through the head reader and the parser, as a client would send them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "core/YSocket.h"
#include "http/HTTPChunkedBody.h"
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
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    int bufferSize = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fds[1], SHUT_WR);
    YSocket connection(fds[0]);
    HTTPResponse response(connection);
    try {
        HTTPRequest request(response);
        auto head = HTTPRequestReader::readHead(connection, std::chrono::milliseconds(1000));
        HTTPRequestReader::parse(head, request);
        // The dispatcher relies on these: a resolved path starts at "/", has no empty, "." or
        // ".." segment and no NUL or backslash.
        if (!resolvedPathIsSound(request.scriptName.str())) __builtin_trap();
        char body[256];
        response.read(body, sizeof body);
    } catch (const YException&) {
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
    ::close(fds[1]);
    return 0;
}
