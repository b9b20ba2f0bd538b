#include "core/YDate.h"

YString YDate::format(const char* pattern, bool utc) const {
    struct tm broken;
    if (utc)
        gmtime_r(&seconds, &broken);
    else
        localtime_r(&seconds, &broken);
    char buffer[128];
    size_t length = strftime(buffer, sizeof buffer, pattern, &broken);
    return YString(buffer, length);
}
