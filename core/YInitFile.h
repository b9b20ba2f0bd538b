#pragma once
// Key/value file, one "key<separator>value" per line, kept in file order.

#include <utility>
#include <vector>

#include "core/YString.h"

class YInitFile {
public:
    // Throws YFileNotFoundException when the file cannot be opened.
    void open(const char* name, const char* separator);
    // The value of `key`, or "" when the file does not hold it.
    YString getValue(const char* key) const;
    void putValue(const char* key, const YString& value);
    void putValue(const char* key, unsigned value);
    // Writes every entry in order; throws YException.
    void save(const char* name, const char* separator) const;

private:
    std::vector<std::pair<YString, YString>> entries;
};
