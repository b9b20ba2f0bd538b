/*
 * Runs HTTPHeadScanner over a table of raw request heads and checks that the collected lines, the
 * head's length, whether an empty line ended it, and any refusal are the same however the bytes
 * are split. The scan helper feeds pieces until the scanner reports the empty line; if that never
 * comes, it signals end of stream with a final zero-length call. The limits exercised are 8192
 * bytes per line, 100 header lines and 65536 bytes per head, along with bytes that cannot start a
 * request.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "http/HTTPHeadScanner.h"
#include "http/HTTPRequest.h"

namespace {
// What scanning a stream gave: the head's lines and where it ended, or the refusal.
struct Outcome {
    std::vector<std::string> lines;
    // Counted from the start of the stream, so it is the offset where a body would begin; when the
    // stream ends without an empty line, it is the whole input.
    size_t headLength = 0;
    bool byEmptyLine = false;
    bool started = false;
    std::string refusal;
    // Set only when the refusal came as HTTPURITooLongException. The rows expect that for an
    // over-long request line but not for an over-long header line.
    bool tooLong = false;
};

// Feeds `bytes` in pieces of `step` bytes (0: all at once), then ends the stream.
Outcome scan(const std::string& bytes, size_t step) {
    HTTPHeadScanner scanner;
    Outcome outcome;
    try {
        size_t offset = 0;
        size_t used = 0;
        // The loop stops at the empty line, so bytes after it, such as "body", are never given to
        // the scanner.
        while (offset < bytes.size() && !outcome.byEmptyLine) {
            size_t length = step == 0 ? bytes.size() : std::min(step, bytes.size() - offset);
            outcome.byEmptyLine = scanner.feed(bytes.data() + offset, length, false, used);
            // used counts only the bytes of this piece that belong to the head. Fed whole, "head,
            // then a body" uses 27 of its 31 bytes, so headLength is 27.
            outcome.headLength = offset + used;
            offset += length;
        }
        if (!outcome.byEmptyLine) {
            // At end of stream, a zero-length feed with the end flag must report the head finished
            // and consume nothing.
            EXPECT_TRUE(scanner.feed(bytes.data(), 0, true, used));
            EXPECT_EQ(used, 0u);
            outcome.headLength = bytes.size();
        }
        for (const YString& line : scanner.getLines()) outcome.lines.push_back(line.str());
        outcome.started = scanner.hasStarted();
    } catch (const HTTPURITooLongException& e) {
        outcome.refusal = e.toString().str();
        outcome.tooLong = true;
    } catch (const HTTPHeaderException& e) {
        outcome.refusal = e.toString().str();
    }
    return outcome;
}

// Builds count lines of the form "X-i: " followed by valueLength v's; joined then ends each line
// with CRLF.
std::vector<std::string> fields(int count, size_t valueLength) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back("X-" + std::to_string(i) + ": " + std::string(valueLength, 'v'));
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

struct ScanCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    size_t headLength;
    bool byEmptyLine;
    const char* refusal;
    bool tooLong;
};
}  // namespace

// Every row is scanned whole, a byte at a time and in uneven pieces: the answer must not depend
// on how the client's bytes were split.
TEST(HTTPHeadScanner, GivesTheSameHeadOrRefusalHoweverTheBytesAreSplit) {
    const std::string requestLine = "GET / HTTP/1.1";
    // "GET /" is 5 bytes, the a's 8178 and " HTTP/1.1" 9, making exactly 8192; overLimit is 8193.
    const std::string atLimit = "GET /" + std::string(8192 - 14, 'a') + " HTTP/1.1";
    const std::string overLimit = atLimit + "a";
    // 8 bytes of name and separator plus 8184 v's gives a header line of exactly 8192 bytes.
    const std::string longField = "X-Long: " + std::string(8192 - 8, 'v');
    // The request line plus 100 fields: the largest count of header lines allowed.
    std::vector<std::string> hundred = fields(100, 1);
    hundred.insert(hundred.begin(), requestLine);
    const std::string tls("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    // Expected lengths include the line ends. 8196 is 8192 + 2 CRLFs, and 8212 is 14 + 2 + 8192 +
    // 2 + 2. Ten fields of 7000 v's come to 10 × 7007 = 70070 bytes, over 65536.
    const ScanCase cases[] = {
        {"head, then a body", "GET / HTTP/1.1\r\nHost: a\r\n\r\nbody", {requestLine, "Host: a"}, 27, true, "", false},
        {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", {requestLine, "Host: a"}, 24, true, "", false},
        {"empty lines before the request line are skipped", "\r\n\n\r\nGET /a HTTP/1.1\r\n\r\nx",
         {"GET /a HTTP/1.1"}, 24, true, "", false},
        {"only empty lines, then the end", "\r\n\n\r", {}, 4, false, "", false},
        {"nothing, then the end", "", {}, 0, false, "", false},
        {"the end before the empty line keeps the last line", "GET / HTTP/1.1\r\nHost: a", {requestLine, "Host: a"},
         23, false, "", false},
        {"a lower-case method", "get / HTTP/1.1\r\n\r\n", {"get / HTTP/1.1"}, 18, true, "", false},
        {"request line of 8 KiB", atLimit + "\r\n\r\n", {atLimit}, 8196, true, "", false},
        {"request line over 8 KiB", overLimit + "\r\n\r\n", {}, 0, false, "Request line longer than 8192 bytes.", true},
        {"request line over 8 KiB without a line end", std::string(20000, 'a'), {}, 0, false,
         "Request line longer than 8192 bytes.", true},
        {"header line of 8 KiB", requestLine + "\r\n" + longField + "\r\n\r\n", {requestLine, longField}, 8212, true, "",
         false},
        {"header line over 8 KiB", requestLine + "\r\n" + longField + "v\r\n\r\n", {}, 0, false,
         "Header line longer than 8192 bytes.", false},
        {"100 header lines", joined(hundred) + "\r\n", hundred, joined(hundred).size() + 2, true, "", false},
        {"101 header lines", requestLine + "\r\n" + joined(fields(101, 1)) + "\r\n", {}, 0, false,
         "More than 100 header lines.", false},
        {"head over 64 KiB", requestLine + "\r\n" + joined(fields(10, 7000)) + "\r\n", {}, 0, false,
         "Request head longer than 65536 bytes.", false},
        {"a TLS handshake", tls, {}, 0, false, "Bad HTTP request. A request cannot begin with byte 0x16.", false},
        {"a CR that ends no empty line", "\r\rGET / HTTP/1.1\r\n\r\n", {}, 0, false,
         "Bad HTTP request. A request cannot begin with byte 0x0D.", false},
        {"a blank after an empty line", "\r\n GET / HTTP/1.1\r\n\r\n", {}, 0, false,
         "Bad HTTP request. A request cannot begin with byte 0x20.", false},
    };
    for (const ScanCase& row : cases) {
        // A step of 8193 is one byte more than a line may hold, so a single piece can carry a
        // whole 8192-byte line and the byte after it.
        for (size_t step : {size_t(0), size_t(1), size_t(7), size_t(8193)}) {
            SCOPED_TRACE(std::string(row.name) + ", pieces of " + std::to_string(step));
            Outcome outcome = scan(row.bytes, step);
            EXPECT_EQ(outcome.refusal, row.refusal);
            EXPECT_EQ(outcome.tooLong, row.tooLong);
            // For refused rows, the lines and length in the table are placeholders and are not
            // compared.
            if (!outcome.refusal.empty()) continue;
            EXPECT_EQ(outcome.lines, row.lines);
            EXPECT_EQ(outcome.headLength, row.headLength);
            EXPECT_EQ(outcome.byEmptyLine, row.byEmptyLine);
            // started must be true exactly when a line was collected; empty lines alone do not
            // count as a start.
            EXPECT_EQ(outcome.started, !row.lines.empty());
        }
    }
}
