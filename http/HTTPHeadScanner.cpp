#include "http/HTTPHeadScanner.h"

#include <cstring>

#include "http/HTTPRequest.h"

namespace {
[[noreturn]] void lineTooLong(bool requestLine) {
    if (requestLine) throw HTTPURITooLongException("Request line longer than 8192 bytes.");
    throw HTTPHeaderException("Header line longer than 8192 bytes.");
}
}

bool HTTPHeadScanner::feed(const char* data, size_t length, bool atEnd, size_t& used) {
    used = 0;
    while (!complete && used < length) {
        if (!started) {
            takeLeadingByte(data[used]);
            if (!started) {
                ++used;
                continue;
            }
        }
        const char* begin = data + used;
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', length - used));
        size_t take = newline ? static_cast<size_t>(newline - begin) + 1 : length - used;
        used += take;
        partial.append(begin, newline ? take - 1 : take);
        if (newline) {
            endLine();
            continue;
        }
        // A partial line may still lose a CR: it is too long only past one more byte.
        if (partial.length() > MAX_LINE + 1) lineTooLong(lines.empty());
    }
    if (atEnd && !complete) {
        // What came is the whole head, a last line without its line end included.
        if (started && !partial.isEmpty()) addLine();
        complete = true;
    }
    return complete;
}

// Browsers and other clients may send line ends before a request; a byte that cannot begin a
// method (a TLS handshake sent to this plain port) is refused at once, not at the head deadline.
void HTTPHeadScanner::takeLeadingByte(char c) {
    if (c == '\n') {
        partial.clear();
        return;
    }
    if (c == '\r' && partial.isEmpty()) {
        partial.append(c);
        return;
    }
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!partial.isEmpty() || !letter) {
        // The byte's value only: the log line carries no raw bytes from the client.
        unsigned value = static_cast<unsigned char>(partial.isEmpty() ? c : partial[0]);
        throw HTTPHeaderException(YFormattedString("Bad HTTP request. A request cannot begin with byte 0x%02X.", value));
    }
    started = true;
}

void HTTPHeadScanner::endLine() {
    if (!partial.isEmpty() && partial[partial.length() - 1] == '\r') partial.str().pop_back();
    if (partial.length() > MAX_LINE) lineTooLong(lines.empty());
    if (partial.isEmpty()) {
        complete = true;
        return;
    }
    addLine();
}

void HTTPHeadScanner::addLine() {
    headSize += partial.length() + 2;
    if (lines.size() > MAX_HEADER_LINES) throw HTTPHeaderException("More than 100 header lines.");
    if (headSize > MAX_HEAD) throw HTTPHeaderException("Request head longer than 65536 bytes.");
    lines.push_back(std::move(partial));
    partial.clear();
}
