/*
 * Formats YDate values. httpNow and stampOf each keep the last string they built per thread and
 * rebuild it only when the second changes; the reference they return is rewritten by the next call
 * on the same thread. toHttpString takes its names from fixed tables rather than strftime.
 */
#include "core/YDate.h"

#include <cstdio>

YString YDate::format(const char* pattern, bool utc) const {
    struct tm broken;
    if (utc)
        gmtime_r(&seconds, &broken);
    else
        localtime_r(&seconds, &broken);
    char buffer[128];
    // strftime gives 0 when the result does not fit in 128 bytes, so the string is then empty.
    size_t length = strftime(buffer, sizeof buffer, pattern, &broken);
    return YString(buffer, length);
}

namespace {
const char* const dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

const YString& YDate::httpNow() {
    // -1 makes the first call format.
    thread_local time_t formattedAt = -1;
    thread_local YString formatted;
    time_t now = std::time(nullptr);
    if (now != formattedAt) {
        formatted = YDate(now).toHttpString();
        formattedAt = now;
    }
    return formatted;
}

const YString& YDate::stampOf(time_t seconds) {
    thread_local time_t stampedAt = -1;
    thread_local YString stamp;
    if (seconds != stampedAt) {
        stamp = YDate(seconds).toString();
        stampedAt = seconds;
    }
    return stamp;
}

YString YDate::toHttpString() const {
    struct tm broken;
    gmtime_r(&seconds, &broken);
    char text[64];
    // tm_wday 0 is Sunday and tm_mon 0 is January, matching the tables' order.
    int length = snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", dayNames[broken.tm_wday], broken.tm_mday,
                          monthNames[broken.tm_mon], broken.tm_year + 1900, broken.tm_hour, broken.tm_min, broken.tm_sec);
    return YString(text, static_cast<size_t>(length));
}
