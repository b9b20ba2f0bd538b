/*
 * Two small helpers over the request target and its query string.
 */
#include "http/HTTPRequest.h"

YString HTTPRequest::getRawPath() const {
    int query = requestUri.indexOf('?');
    return query < 0 ? requestUri : requestUri.substring(0, static_cast<size_t>(query));
}

bool HTTPRequest::checkQueryString(const YString& text) {
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    size_t length = text.length();
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '%') continue;
        // A "%" or "%X" at the very end passes: "a=%4" is true, "a=%4g" false.
        if (i + 1 == length) return true;
        if (!isHex(text[i + 1])) return false;
        if (i + 2 == length) return true;
        if (!isHex(text[i + 2])) return false;
        i += 2;
    }
    return true;
}
