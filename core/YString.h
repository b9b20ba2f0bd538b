/*
 * Wraps one std::string and adds the search, split, trim and case helpers the server uses. The
 * editing helpers change the text in place and return *this for chaining, while the search and cut
 * helpers leave it unchanged and give positions or new strings.
 */
#pragma once
// Byte string of the support layer: a std::string with the few helpers the server uses.

#include <cstddef>
#include <string>
#include <string_view>

class YString {
public:
    YString() = default;
    // A null pointer gives an empty string instead of reaching the std::string constructor.
    YString(const char* text) : text(text ? text : "") {}
    YString(const char* data, size_t length) : text(data, length) {}
    YString(std::string text) : text(std::move(text)) {}
    YString(std::string_view text) : text(text) {}

    const char* c_str() const { return text.c_str(); }
    const char* data() const { return text.data(); }
    size_t length() const { return text.size(); }
    bool isEmpty() const { return text.empty(); }
    const std::string& str() const { return text; }
    std::string& str() { return text; }
    // Lets a YString be passed wherever a std::string_view is taken, such as the search helpers.
    operator std::string_view() const { return text; }
    // There is no bounds check: the index must be below length(), or equal to it to read the
    // terminating NUL.
    char operator[](size_t index) const { return text[index]; }

    YString& append(const YString& other) { text += other.text; return *this; }
    YString& append(const char* other) { text += other; return *this; }
    YString& append(const char* data, size_t length) { text.append(data, length); return *this; }
    YString& append(char c) { text += c; return *this; }
    YString& operator+=(const YString& other) { return append(other); }
    YString& operator+=(const char* other) { return append(other); }
    YString& operator+=(char c) { return append(c); }

    // Position of the first occurrence at or after `from`, or -1.
    int indexOf(char c, size_t from = 0) const;
    int indexOf(std::string_view needle, size_t from = 0) const;
    YString substring(size_t start, size_t count = std::string::npos) const;
    // Cuts at the first `delimiter`; both parts trimmed. False (and `left` = whole text trimmed) when absent.
    bool split(std::string_view delimiter, YString& left, YString& right) const;
    YString& trim();
    // compare with a prefix longer than the text compares the whole text and finds a difference,
    // so that case is false.
    bool startsWith(std::string_view prefix) const { return text.compare(0, prefix.size(), prefix) == 0; }
    bool endsWith(std::string_view suffix) const;
    YString& replace(char from, char to);
    YString& toUpper();
    YString& toLower();
    void reserve(size_t capacity) { text.reserve(capacity); }
    void clear() { text.clear(); }

    friend bool operator==(const YString& a, const YString& b) { return a.text == b.text; }
    friend bool operator==(const YString& a, const char* b) { return a.text == b; }
    friend bool operator<(const YString& a, const YString& b) { return a.text < b.text; }
    // Takes the left side by value, so that copy is appended to and returned, and neither operand
    // changes.
    friend YString operator+(YString a, const YString& b) { return a.append(b); }

private:
    std::string text;
};

// A YString built from a printf-style format.
class YFormattedString : public YString {
public:
    explicit YFormattedString(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
