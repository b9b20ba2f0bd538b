/*
 * Keeps key/value pairs in a vector in file order, read from a text file line by line and written
 * back the same way.
 */
#include "core/YInitFile.h"

#include "core/YFile.h"

#include <cerrno>
#include <cstdio>

void YInitFile::open(const char* name, const char* separator) {
    YFile file;
    file.open(name);
    // The file is opened before the entries are cleared, so a missing file throws and leaves the
    // old entries in place.
    entries.clear();
    YString line;
    while (file.readln(line)) {
        YString key, value;
        // Lines without the separator, with an empty key or with a key starting with "#" are
        // skipped; a repeated key keeps its first position and takes its last value.
        if (!line.split(separator, key, value) || key.isEmpty() || key.startsWith("#")) continue;
        putValue(key.c_str(), value);
    }
}

YString YInitFile::getValue(const char* key) const {
    for (const auto& [name, value] : entries)
        if (name == key) return value;
    return YString();
}

void YInitFile::putValue(const char* key, const YString& value) {
    for (auto& [name, stored] : entries)
        if (name == key) {
            stored = value;
            return;
        }
    entries.emplace_back(key, value);
}

void YInitFile::putValue(const char* key, unsigned value) { putValue(key, YFormattedString("%u", value)); }

// Written beside the target and renamed over it, so a crash mid-save never leaves a torn file.
void YInitFile::save(const char* name, const char* separator) const {
    YString temporary = YString(name) + ".tmp";
    YFile file;
    file.create(temporary.c_str(), false);
    for (const auto& [key, value] : entries) file.writeln(key + separator + value);
    file.close();
    if (std::rename(temporary.c_str(), name) != 0) throw YException(systemErrorText("Cannot save settings", errno));
}
