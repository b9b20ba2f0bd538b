/*
 * select trims the field, checks for the "bytes=" prefix and the If-Range validator, then reads
 * one span with readNumber: either the suffix form "-N" or "first-" with an optional last byte. It
 * then clamps that span to the file.
 */
#include "content/ByteRange.h"

#include <cctype>
#include <string>

namespace {
// A run of decimal digits at `at`; false when there is none or it overflows.
bool readNumber(const std::string& text, size_t& at, uint64_t& value) {
    size_t start = at;
    value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        // This is checked before multiplying, so a value that would pass UINT64_MAX fails the read
        // instead of wrapping, and the whole field is then treated as malformed.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
        ++at;
    }
    // An empty run, as in "bytes=-", is no number.
    return at > start;
}

std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}
}

ByteRange ByteRange::select(const YString& range, const YString& ifRange, const YString& lastModified, uint64_t size) {
    ByteRange whole;
    const std::string prefix = "bytes=";
    std::string text = trimmed(range.str());
    // The unit is compared exactly, so "Bytes=" or "items=" give the whole file.
    if (text.compare(0, prefix.size(), prefix) != 0) return whole;
    // A validator that is not the file's date: the file changed, so the client gets all of it.
    if (!ifRange.isEmpty() && trimmed(ifRange.str()) != lastModified.str()) return whole;
    std::string spec = trimmed(text.substr(prefix.size()));
    if (spec.find(',') != std::string::npos) return whole;

    ByteRange part;
    part.kind = Kind::Part;
    size_t at = 0;
    uint64_t first = 0, last = 0;
    if (!spec.empty() && spec[0] == '-') {
        // The last N bytes.
        ++at;
        if (!readNumber(spec, at, last) || at != spec.size()) return whole;
        if (last == 0 || size == 0) return {Kind::Unsatisfiable, 0, 0};
        // For size 1000, "-300" gives bytes 700 to 999, while "-5000" asks for more than there is
        // and gives 0 to 999.
        part.first = last >= size ? 0 : size - last;
        part.last = size - 1;
        return part;
    }
    if (!readNumber(spec, at, first) || at >= spec.size() || spec[at] != '-') return whole;
    ++at;
    bool open = at == spec.size();
    if (!open && (!readNumber(spec, at, last) || at != spec.size() || last < first)) return whole;
    if (first >= size) return {Kind::Unsatisfiable, 0, 0};
    part.first = first;
    // An open end, or one past the file, stops at the last byte: with size 1000, "100-" and
    // "100-5000" both give 100 to 999.
    part.last = open || last >= size ? size - 1 : last;
    return part;
}
