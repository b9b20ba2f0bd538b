#pragma once
// A point in time with second resolution, formatted in UTC or local time.

#include <ctime>

#include "core/YString.h"

class YDate {
public:
    static YDate now() { return YDate(std::time(nullptr)); }
    explicit YDate(time_t seconds = 0) : seconds(seconds) {}
    time_t getTime() const { return seconds; }
    // strftime pattern in UTC (utc true) or the local zone.
    YString format(const char* pattern, bool utc) const;
    // "2026-12-12 13:45:01", local time: the stamp of error-log lines.
    YString toString() const { return format("%Y-%m-%d %H:%M:%S", false); }
    // The fixed-length HTTP form in GMT with English names whatever the locale:
    // "Sat, 01 Jan 2000 00:00:00 GMT".
    YString toHttpString() const;
    // The current time in that form, formatted once a second per thread: a busy server asks for
    // the same second again and again.
    static const YString& httpNow();
    // toString() of `seconds`, formatted once per second per thread (log lines come many a second).
    static const YString& stampOf(time_t seconds);

private:
    time_t seconds;
};
