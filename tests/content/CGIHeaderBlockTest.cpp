/*
 * Feeds CGI script output to CGIHeaderBlock, once in a single call and once a byte per call, and
 * checks its state, chosen status, kept header lines and the count of bytes feed reports as used.
 * That count tells the caller where the body starts, so the split test checks that the per-call
 * counts add up to the same total. A Status line, or a Location without one, sets the code and
 * reason; Status is dropped from the lines while Location stays.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/CGIHeaderBlock.h"

namespace {
using State = CGIHeaderBlock::State;

struct BlockCase {
    const char* name;
    std::string output;
    State state;
    // Code and reason are compared only when the row is not MALFORMED.
    unsigned code;
    const char* reason;
    std::vector<std::string> lines;
    size_t headerBytes;  // how much of the output belongs to the header block
};

// Counting the first row: "Content-Type: text/plain\r\n" is 26 bytes, "X-A: 1\r\n" 8 and the empty
// "\r\n" 2, so 36, leaving "body" unused. For MALFORMED rows the count ends after the line that
// failed, e.g. 12 for "Hello world\n" without the blank line after it.
const BlockCase blockCases[] = {
    {"CR LF lines", "Content-Type: text/plain\r\nX-A: 1\r\n\r\nbody", State::COMPLETE, 200, "OK",
     {"Content-Type: text/plain", "X-A: 1"}, 36},
    {"bare LF lines", "Content-Type: text/plain\n\nbody\r\n", State::COMPLETE, 200, "OK", {"Content-Type: text/plain"}, 26},
    {"mixed line ends", "A: 1\nB: 2\r\n\nrest", State::COMPLETE, 200, "OK", {"A: 1", "B: 2"}, 12},
    {"status with its own reason", "Status: 404 Not Here\nContent-Type: text/html\n\n", State::COMPLETE, 404, "Not Here",
     {"Content-Type: text/html"}, 46},
    {"status code alone takes the table text", "status:403\n\n", State::COMPLETE, 403, "Forbidden", {}, 12},
    {"location alone redirects", "Location: http://h/x\n\n", State::COMPLETE, 302, "Moved Temporarily",
     {"Location: http://h/x"}, 22},
    {"status wins over an earlier location", "Location: /x\nStatus: 201 Created\n\n", State::COMPLETE, 201, "Created",
     {"Location: /x"}, 34},
    {"status wins over a later location", "Status: 200 Fine\nLocation: /x\n\n", State::COMPLETE, 200, "Fine",
     {"Location: /x"}, 31},
    {"empty output", "", State::INCOMPLETE, 200, "OK", {}, 0},
    {"no empty line yet", "Content-Type: text/plain\n", State::INCOMPLETE, 200, "OK", {"Content-Type: text/plain"}, 25},
    {"a line without a colon", "Hello world\n\n", State::MALFORMED, 200, "OK", {}, 12},
    {"a line starting with a colon", ": x\n\n", State::MALFORMED, 200, "OK", {}, 4},
    {"status that is not a number", "Status: abc\n\n", State::MALFORMED, 200, "OK", {}, 12},
    {"status number run on", "Status: 2000\n\n", State::MALFORMED, 200, "OK", {}, 13},
    {"status given twice", "Status: 200\nStatus: 404\n\n", State::MALFORMED, 200, "OK", {}, 24},
};

void expectBlock(const CGIHeaderBlock& block, const BlockCase& row) {
    EXPECT_EQ(block.getState(), row.state);
    // A malformed block's status and lines are left unchecked.
    if (row.state != State::MALFORMED) {
        EXPECT_EQ(block.getStatus().code, row.code);
        EXPECT_STREQ(block.getStatus().reason, row.reason);
        std::vector<std::string> lines;
        for (const YString& line : block.getLines()) lines.push_back(line.str());
        EXPECT_EQ(lines, row.lines);
    }
}
}

TEST(CGIHeaderBlock, ParsesTheBlockInOneRead) {
    for (const BlockCase& row : blockCases) {
        SCOPED_TRACE(row.name);
        CGIHeaderBlock block;
        EXPECT_EQ(block.feed(row.output.data(), row.output.size()), row.headerBytes);
        expectBlock(block, row);
    }
}

TEST(CGIHeaderBlock, ParsesTheBlockSplitAcrossReads) {
    for (const BlockCase& row : blockCases) {
        SCOPED_TRACE(row.name);
        CGIHeaderBlock block;
        size_t used = 0;
        // Feeding stops once the state leaves INCOMPLETE, so bytes after the header block are
        // never passed in.
        for (size_t i = 0; i < row.output.size() && block.getState() == State::INCOMPLETE; ++i)
            used += block.feed(row.output.data() + i, 1);
        EXPECT_EQ(used, row.headerBytes);
        expectBlock(block, row);
    }
}

// Lines of 10 + 1000 + 2 = 1012 bytes are fed until the state changes; the block must turn
// MALFORMED by one line past MAX_SIZE, and the 2 * MAX_SIZE bound ends the loop if it never does.
TEST(CGIHeaderBlock, RefusesABlockOverTheLimit) {
    CGIHeaderBlock block;
    std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
    size_t fed = 0;
    while (block.getState() == State::INCOMPLETE && fed < 2 * CGIHeaderBlock::MAX_SIZE) {
        block.feed(line.data(), line.size());
        fed += line.size();
    }
    EXPECT_EQ(block.getState(), State::MALFORMED);
    EXPECT_LE(fed, CGIHeaderBlock::MAX_SIZE + line.size());
}
