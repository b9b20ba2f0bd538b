/*
 * Turns a failed call's name and errno into one readable message.
 */
#include "core/YException.h"

#include <cstring>

YString systemErrorText(const char* what, int error) {
    char buffer[256];
    const char* reason = strerror_r(error, buffer, sizeof buffer);
    return YFormattedString("%s: %s", what, reason);
}
