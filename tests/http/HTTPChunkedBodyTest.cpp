/*
 * Checks the chunked transfer-coding decoder. Each table row is fed twice, all at once and then
 * one byte per call, and both ways must give the same body, the same number of unused bytes after
 * the last chunk, or the same refusal. Malformed framing must raise HTTPHeaderException and never
 * HTTPEntityTooLargeException; the latter is tested separately against the decoder's size limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/HTTPChunkedBody.h"
#include "http/HTTPRequest.h"

namespace {
struct ChunkCase {
    const char* name;
    std::string raw;
    const char* body;  // nullptr: refused as malformed
    size_t rest;       // bytes after the body, left unused
};

// Feeds the bytes one at a time, as a slow client would send them.
bool decodeByteByByte(const std::string& raw, HTTPChunkedBody& decoder, size_t& used) {
    // The bytes each call consumed are summed. Feeding stops at the first call that reports the
    // body complete, so trailing bytes such as "NEXT" are never offered and count as unused.
    used = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        size_t step = 0;
        bool done = decoder.feed(raw.data() + i, 1, step);
        used += step;
        if (done) return true;
    }
    return false;
}
}  // namespace

TEST(HTTPChunkedBody, DecodesWholeOrByteByByte) {
    const ChunkCase cases[] = {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello", 0},
        {"hex sizes in any case", "a\r\n0123456789\r\nA\r\nabcdefghij\r\n0\r\n\r\n", "0123456789abcdefghij", 0},
        {"extensions and trailers", "3;name=v\r\nabc\r\n0;x\r\nX-A: 1\r\nX-B: 2\r\n\r\n", "abc", 0},
        {"bare line feeds", "3\nabc\n0\n\n", "abc", 0},
        {"what follows stays", "1\r\nx\r\n0\r\n\r\nNEXT", "x", 4},
        {"size that is no number", "x\r\nabc\r\n0\r\n\r\n", nullptr, 0},
        {"empty size", "\r\nabc\r\n0\r\n\r\n", nullptr, 0},
        {"chunk longer than its size", "2\r\nabc\r\n0\r\n\r\n", nullptr, 0},
        {"size that overflows", "10000000000000000\r\n", nullptr, 0},
    };
    for (const ChunkCase& row : cases) {
        SCOPED_TRACE(row.name);
        for (bool slowly : {false, true}) {
            HTTPChunkedBody decoder;
            size_t used = 0;
            try {
                bool done = slowly ? decodeByteByByte(row.raw, decoder, used) : decoder.feed(row.raw.data(), row.raw.size(), used);
                ASSERT_NE(row.body, nullptr) << "not refused";
                EXPECT_TRUE(done);
                EXPECT_EQ(decoder.getBody(), row.body);
                // For "what follows stays", the raw text is 15 bytes and the decoder consumes 11,
                // leaving rest 15 - 11 = 4.
                EXPECT_EQ(row.raw.size() - used, row.rest);
            } catch (const HTTPEntityTooLargeException&) {
                ADD_FAILURE() << "malformed, not too large";
            } catch (const HTTPHeaderException&) {
                EXPECT_EQ(row.body, nullptr) << "refused";
            }
        }
    }
}

TEST(HTTPChunkedBody, ABodyOverTheLimitIsTooLarge) {
    // With a limit of 8, the first 5-byte chunk fits. The next size line announces 4 more bytes, 9
    // in all, and the decoder refuses it as soon as the size is read, before any chunk data
    // arrives.
    HTTPChunkedBody decoder(8);
    size_t used = 0;
    EXPECT_NO_THROW(decoder.feed("5\r\nhello\r\n", 10, used));
    EXPECT_THROW(decoder.feed("4\r\n", 3, used), HTTPEntityTooLargeException);
}
