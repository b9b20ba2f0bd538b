/*
 * Implements YString's search, cut, trim and case helpers over its std::string, and builds
 * YFormattedString text with two vsnprintf passes, one that measures and one that writes.
 */
#include "core/YString.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

int YString::indexOf(char c, size_t from) const {
    size_t at = text.find(c, from);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int YString::indexOf(std::string_view needle, size_t from) const {
    size_t at = text.find(needle, from);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

YString YString::substring(size_t start, size_t count) const {
    // substr throws for a start past the end; here any start at or past the length gives an empty
    // string.
    if (start >= text.size()) return YString();
    return YString(text.substr(start, count));
}

bool YString::split(std::string_view delimiter, YString& left, YString& right) const {
    size_t at = text.find(delimiter);
    if (at == std::string::npos) {
        left = *this;
        left.trim();
        right.clear();
        return false;
    }
    YString before(text.substr(0, at));
    YString after(text.substr(at + delimiter.size()));
    left = std::move(before.trim());
    right = std::move(after.trim());
    return true;
}

YString& YString::trim() {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    // For an all-blank text, end reaches 0 first, so the front loop never runs and the result is
    // empty.
    size_t end = text.size();
    while (end > 0 && blank(text[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && blank(text[begin])) ++begin;
    text = text.substr(begin, end - begin);
    return *this;
}

bool YString::endsWith(std::string_view suffix) const {
    // Testing the sizes first keeps the subtraction from wrapping.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

YString& YString::replace(char from, char to) {
    for (char& c : text)
        if (c == from) c = to;
    return *this;
}

YString& YString::toUpper() {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

YString& YString::toLower() {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

YFormattedString::YFormattedString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // A va_list is consumed by use, so the measuring pass gets a copy.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed > 0) {
        std::string& out = str();
        // One extra byte holds the NUL that vsnprintf writes: "%d items" with 42 measures 8, is
        // written into 9 and is cut back to 8.
        out.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(needed));
    }
    va_end(args);
}
