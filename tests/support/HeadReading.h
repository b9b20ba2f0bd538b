#pragma once
// A whole request head read from a blocking socket with the event loop's scanner, for tests that
// hand a head to the parser or a handler directly.

#include <chrono>
#include <vector>

#include "core/YSocket.h"
#include "http/HTTPHeadScanner.h"
#include "http/HTTPRequestReader.h"

// Reads lines up to the empty line or the end of the stream; what follows the head stays in the
// connection. Throws as HTTPHeadScanner::feed does, and YSocketException (-5) when the deadline
// passes.
inline std::vector<YString> readHeadFrom(YSocket& connection, std::chrono::milliseconds deadline) {
    connection.setReadDeadline(YSocket::Clock::now() + deadline);
    HTTPHeadScanner scanner;
    char block[8192];
    size_t got = 0;
    size_t used = 0;
    do {
        got = connection.recv(block, sizeof block);
    } while (!scanner.feed(block, got, got == 0, used));
    connection.clearReadDeadline();
    connection.preload(block + used, got - used);
    HTTPRequestReader::traceHead(scanner.getLines());
    return scanner.getLines();
}
