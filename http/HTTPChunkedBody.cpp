/*
 * Decodes chunked framing as a state machine. While a chunk is open, feed copies data bytes
 * straight into body; otherwise it gathers one framing line, which endLine turns into the next
 * step. Bytes may arrive split anywhere, since line and remaining persist between calls. Feed
 * stops at the byte that completes the trailer, so any later bytes are left unused.
 */
#include "http/HTTPChunkedBody.h"

#include <algorithm>

#include "http/HTTPRequest.h"

namespace {
constexpr size_t MAX_LINE = 8192;
constexpr size_t MAX_TRAILER = 64 * 1024;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void malformed() { throw HTTPHeaderException("Malformed chunked request body."); }
}

bool HTTPChunkedBody::feed(const char* data, size_t length, size_t& used) {
    used = 0;
    while (used < length && step != Step::DONE) {
        if (step == Step::DATA) {
            // The min keeps the cast in range: remaining is 64-bit, but never more than length -
            // used is taken.
            size_t take = static_cast<size_t>(std::min<uint64_t>(remaining, length - used));
            body.append(data + used, take);
            decoded += take;
            used += take;
            remaining -= take;
            if (remaining == 0) step = Step::DATA_END;
            continue;
        }
        char c = data[used++];
        if (c != '\n') {
            if (line.size() >= MAX_LINE) malformed();
            line += c;
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        endLine();
        line.clear();
    }
    return step == Step::DONE;
}

// One line of the chunk framing has ended (without its line end).
void HTTPChunkedBody::endLine() {
    switch (step) {
        case Step::SIZE: {
            // The size in hex, then perhaps ";" and extensions, which mean nothing to us.
            size_t end = line.find(';');
            std::string digits = line.substr(0, end);
            while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.pop_back();
            // At most 15 hex digits keep the size below 2^60, so size * 16 cannot overflow.
            if (digits.empty() || digits.size() > 15) malformed();
            uint64_t size = 0;
            for (char c : digits) {
                if (hexDigit(c) < 0) malformed();
                size = size * 16 + static_cast<uint64_t>(hexDigit(c));
            }
            // Subtracting instead of adding keeps the check from overflowing, and decoded never
            // exceeds limit.
            if (size > limit - decoded)
                throw HTTPEntityTooLargeException("The request body is larger than the upload limit.");
            remaining = size;
            step = size == 0 ? Step::TRAILER : Step::DATA;
            break;
        }
        case Step::DATA_END:
            if (!line.empty()) malformed();
            step = Step::SIZE;
            break;
        case Step::TRAILER:
            // Each trailer line counts with its two line-end bytes, and the empty line that ends
            // the trailer counts too.
            trailerBytes += line.size() + 2;
            if (trailerBytes > MAX_TRAILER) malformed();
            if (line.empty()) step = Step::DONE;
            break;
        case Step::DATA:
        case Step::DONE:
            break;
    }
}
