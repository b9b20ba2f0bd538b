/*
 * Owns one descriptor. readln() serves lines out of a 4096-byte buffer that it refills with
 * read(2), while read(), writeln() and the stat calls go straight to the descriptor, so read()
 * does not see bytes that readln() has already buffered.
 */
#include "core/YFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void YFile::open(const char* name) {
    // Closing first releases any descriptor held so far and drops any buffered line data.
    close();
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw YFileNotFoundException(systemErrorText(YFormattedString("Cannot open file %s", name).c_str(), errno));
}

void YFile::create(const char* name, bool append) {
    close();
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    fd = ::open(name, flags, 0644);
    if (fd < 0) throw YException(systemErrorText(YFormattedString("Cannot create file %s", name).c_str(), errno));
}

bool YFile::readln(YString& line) {
    line.clear();
    bool gotAny = false;
    for (;;) {
        if (lineStart == lineEnd) {
            ssize_t got;
            do got = ::read(fd, lineBuffer, sizeof lineBuffer);
            while (got < 0 && errno == EINTR);
            if (got < 0) throw YException(systemErrorText("Cannot read file", errno));
            // At the end of the file, a last line without a newline still counts: for a file
            // holding "ab", the first call gives true with "ab" and the next gives false.
            if (got == 0) return gotAny;
            lineStart = 0;
            lineEnd = static_cast<size_t>(got);
        }
        gotAny = true;
        const char* begin = lineBuffer + lineStart;
        const char* newline = static_cast<const char*>(memchr(begin, '\n', lineEnd - lineStart));
        if (!newline) {
            // With no newline in the buffer, the piece is kept and the buffer refilled, so one
            // line may span several reads.
            line.append(begin, lineEnd - lineStart);
            lineStart = lineEnd;
            continue;
        }
        line.append(begin, static_cast<size_t>(newline - begin));
        lineStart += static_cast<size_t>(newline - begin) + 1;
        // The CR is checked on the joined line, so a CR LF split across two reads is still
        // stripped.
        if (line.length() > 0 && line[line.length() - 1] == '\r') line.str().pop_back();
        return true;
    }
}

void YFile::writeln(const YString& line) {
    std::string text = line.str() + "\n";
    const char* at = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t wrote = ::write(fd, at, left);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) throw YException(systemErrorText("Cannot write file", errno));
        // write may take only part of the text; the rest is sent on the next pass.
        at += wrote;
        left -= static_cast<size_t>(wrote);
    }
}

void YFile::read(void* buffer, size_t count) {
    char* at = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < count) {
        ssize_t n = ::read(fd, at + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw YException(systemErrorText("Cannot read file", errno));
        if (n == 0) {
            // For count 10 with 4 bytes left in the file, getEOFBytes() gives 4, and those 4 bytes
            // are already in buffer.
            eofBytes = got;
            throw YEOFException("End of file");
        }
        got += static_cast<size_t>(n);
    }
}

uint64_t YFile::getSize() const { return getFileInfo().size; }

YFileInfo YFile::getFileInfo() const {
    struct stat info;
    if (fstat(fd, &info) != 0) throw YException(systemErrorText("Cannot read file information", errno));
    return YFileInfo{info.st_mtime, static_cast<uint64_t>(info.st_size)};
}

void YFile::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    lineStart = lineEnd = 0;
}
