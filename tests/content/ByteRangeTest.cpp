/*
 * Checks ByteRange::select against a table of Range and If-Range values for a 1000-byte file dated
 * DATE, then against one empty file. Part means the given inclusive byte span is sent. Whole means
 * the field is ignored and the whole file is sent. Unsatisfiable means no byte of the file can be
 * given.
 */
#include <gtest/gtest.h>

#include "content/ByteRange.h"

namespace {
const char* const DATE = "Sat, 12 Dec 2026 20:00:00 GMT";

struct RangeCase {
    const char* name;
    const char* range;
    const char* ifRange;
    ByteRange::Kind kind;
    // Inclusive byte offsets; they are compared only for Part rows, and every other row holds
    // zeros.
    uint64_t first, last;
};

using Kind = ByteRange::Kind;
// A suffix counts back from the end: "bytes=-500" on 1000 bytes gives first = 1000 - 500 = 500 and
// last = 999, while "-5000" is clamped to start at 0.
const RangeCase rangeCases[] = {
    {"no field", "", "", Kind::Whole, 0, 0},
    {"first bytes", "bytes=0-499", "", Kind::Part, 0, 499},
    {"middle", "bytes=500-999", "", Kind::Part, 500, 999},
    {"suffix", "bytes=-500", "", Kind::Part, 500, 999},
    {"suffix longer than the file", "bytes=-5000", "", Kind::Part, 0, 999},
    {"open end", "bytes=500-", "", Kind::Part, 500, 999},
    {"last byte past the end is cut", "bytes=900-5000", "", Kind::Part, 900, 999},
    {"one byte", "bytes=999-999", "", Kind::Part, 999, 999},
    {"first byte past the end", "bytes=1000-", "", Kind::Unsatisfiable, 0, 0},
    {"empty suffix", "bytes=-0", "", Kind::Unsatisfiable, 0, 0},
    {"several ranges: the whole file", "bytes=0-1,5-9", "", Kind::Whole, 0, 0},
    {"another unit", "items=0-1", "", Kind::Whole, 0, 0},
    {"last before first", "bytes=9-1", "", Kind::Whole, 0, 0},
    {"no number", "bytes=-", "", Kind::Whole, 0, 0},
    {"garbage after", "bytes=0-1x", "", Kind::Whole, 0, 0},
    {"overflowing number", "bytes=99999999999999999999999-", "", Kind::Whole, 0, 0},
    {"If-Range with the file's date", "bytes=0-9", DATE, Kind::Part, 0, 9},
    {"If-Range with another date", "bytes=0-9", "Fri, 11 Dec 2026 20:00:00 GMT", Kind::Whole, 0, 0},
    {"If-Range with an entity tag", "bytes=0-9", "\"abc\"", Kind::Whole, 0, 0},
};
}

TEST(ByteRange, SelectsTheBytesAskedFor) {
    for (const RangeCase& row : rangeCases) {
        SCOPED_TRACE(row.name);
        // The table's offsets assume the size passed here, 1000 bytes.
        ByteRange range = ByteRange::select(row.range, row.ifRange, DATE, 1000);
        EXPECT_EQ(range.kind, row.kind);
        if (row.kind != Kind::Part) continue;
        EXPECT_EQ(range.first, row.first);
        EXPECT_EQ(range.last, row.last);
    }
    // With a zero-length file even an open range from byte 0 has no first byte, so it is
    // Unsatisfiable rather than Whole.
    EXPECT_EQ(ByteRange::select("bytes=0-", "", DATE, 0).kind, Kind::Unsatisfiable);
}
