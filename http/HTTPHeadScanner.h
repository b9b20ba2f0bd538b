#pragma once
// Finds a request head in a connection's bytes as they arrive, looking at each byte once: a
// client that sends its head a byte at a time costs no more than one that sends it at once.

#include <cstddef>
#include <vector>

#include "core/YString.h"

class HTTPHeadScanner {
public:
    static constexpr size_t MAX_LINE = 8 * 1024;
    static constexpr size_t MAX_HEADER_LINES = 100;
    static constexpr size_t MAX_HEAD = 64 * 1024;

    // Takes the next received bytes; `atEnd`: the stream ended after them, so what came is the
    // whole head. True once the head is complete, with `used` telling how many of the bytes
    // belonged to it (the rest follows the head). Empty lines before the request line are
    // skipped. Throws HTTPURITooLongException and HTTPHeaderException as soon as a limit is
    // passed or a byte comes that cannot begin a request.
    bool feed(const char* data, size_t length, bool atEnd, size_t& used);
    // The head's lines without their line ends; none when the stream ended after nothing but
    // empty lines.
    const std::vector<YString>& getLines() const { return lines; }
    // Whether a byte of a request (not of an empty line before it) has come.
    bool hasStarted() const { return started; }

private:
    void takeLeadingByte(char c);
    void endLine();
    void addLine();

    std::vector<YString> lines;
    // The line received so far, its line end not yet seen.
    YString partial;
    size_t headSize = 0;
    bool started = false;
    bool complete = false;
};
