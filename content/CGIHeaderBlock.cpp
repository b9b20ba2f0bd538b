/*
 * feed splits the program's output into lines, hands each complete one to takeLine, and stops at
 * the first empty line or the first fault. takeLine keeps every non-Status line and lets Location
 * imply a redirect, while takeStatus parses an explicit status and accepts only one.
 */
#include "content/CGIHeaderBlock.h"

#include <cstring>

size_t CGIHeaderBlock::feed(const char* data, size_t length) {
    size_t used = 0;
    while (state == State::INCOMPLETE && used < length) {
        const char* begin = data + used;
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', length - used));
        size_t take = newline ? static_cast<size_t>(newline - begin) + 1 : length - used;
        // Bytes are counted with their line ends and checked before being kept, so the buffered
        // text never passes MAX_SIZE.
        size += take;
        used += take;
        if (size > MAX_SIZE) {
            state = State::MALFORMED;
            break;
        }
        partial.append(begin, newline ? take - 1 : take);
        // A line whose LF has not come yet waits in partial for the next feed.
        if (!newline) break;
        YString line = std::move(partial);
        partial.clear();
        if (line.length() > 0 && line[line.length() - 1] == '\r') line.str().pop_back();
        if (line.isEmpty()) {
            // used already covers the blank line's LF, so the caller's body starts at the very
            // next byte.
            state = State::COMPLETE;
            break;
        }
        if (!takeLine(std::move(line))) state = State::MALFORMED;
    }
    return used;
}

bool CGIHeaderBlock::takeLine(YString line) {
    int colon = line.indexOf(':');
    if (colon <= 0) return false;
    YString name = line.substring(0, static_cast<size_t>(colon));
    name.trim().toLower();
    YString value = line.substring(static_cast<size_t>(colon) + 1);
    value.trim();
    if (name == "status") return takeStatus(value);
    // Order matters here: "Location" then "Status: 200" gives 200, and "Status: 200" then
    // "Location" keeps 200. A lone Location gives MOVED_TEMPORARILY.
    if (name == "location" && !hasStatus) {
        code = HTTPStatus::MOVED_TEMPORARILY.code;
        reason = HTTPStatus::MOVED_TEMPORARILY.reason;
    }
    lines.push_back(std::move(line));
    return true;
}

// "404" or "404 Not Found": three digits, then the program's own reason text if any.
bool CGIHeaderBlock::takeStatus(const YString& value) {
    // A second Status line fails, which marks the whole block malformed.
    if (hasStatus || value.length() < 3) return false;
    for (size_t i = 0; i < 3; ++i)
        if (value[i] < '0' || value[i] > '9') return false;
    if (value.length() > 3 && value[3] != ' ' && value[3] != '\t') return false;
    unsigned number = static_cast<unsigned>((value[0] - '0') * 100 + (value[1] - '0') * 10 + (value[2] - '0'));
    if (number < 100) return false;
    YString text = value.substring(3);
    text.trim();
    HTTPStatus known{};
    lookupStatus(number, known);
    code = number;
    // "404 Not Found" keeps "Not Found", while a bare "404" takes its reason from lookupStatus.
    reason = text.isEmpty() ? YString(known.reason) : text;
    hasStatus = true;
    return true;
}
