/*
 * Stores a request body as it arrives, first in a string and then, once it would pass
 * MEMORY_LIMIT, in an unnamed file. finish() rewinds it so that read() hands it out from its first
 * byte. The spill folder is one value shared by all bodies, guarded by a mutex.
 */
#include "http/HTTPRequestBody.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/YException.h"

namespace {
std::mutex directoryLock;
std::string spillDirectory = "tmp";

std::string currentSpillDirectory() {
    std::lock_guard<std::mutex> hold(directoryLock);
    return spillDirectory;
}

YDescriptor createSpillFile() {
    try {
        return YDescriptor::createUnlinkedFile(currentSpillDirectory().c_str());
    } catch (const YException&) {
        // If this also throws, the exception leaves append().
        return YDescriptor::createUnlinkedFile("/tmp");
    }
}

void writeAll(YDescriptor& file, const char* data, size_t length) {
    while (length > 0) {
        // writeSome() may write fewer bytes than asked, so the rest goes out on the next turn.
        long written = file.writeSome(data, length);
        if (written <= 0) throw YException("The request body could not be stored.", -1);
        data += written;
        length -= static_cast<size_t>(written);
    }
}
}

void HTTPRequestBody::setSpillDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> hold(directoryLock);
    spillDirectory = directory;
}

void HTTPRequestBody::append(const char* data, size_t length) {
    // Exactly 128 KiB stays in memory. With 100 KiB held, 40 KiB more moves everything to a file,
    // the 100 KiB written first so the order is kept.
    if (!file.isOpen() && memory.size() + length <= MEMORY_LIMIT) {
        memory.append(data, length);
    } else {
        if (!file.isOpen()) {
            file = createSpillFile();
            writeAll(file, memory.data(), memory.size());
            // Swapping releases the string's capacity, which clear() would keep.
            std::string().swap(memory);
        }
        writeAll(file, data, length);
    }
    total += length;
}

void HTTPRequestBody::finish() {
    finished = true;
    taken = 0;
    if (file.isOpen() && !file.rewind()) throw YException("The request body could not be read back.", -1);
}

size_t HTTPRequestBody::read(void* buffer, size_t length) {
    if (!finished || taken >= total) return 0;
    size_t count = static_cast<size_t>(std::min<uint64_t>(length, total - taken));
    if (!file.isOpen()) {
        std::memcpy(buffer, memory.data() + taken, count);
    } else {
        // A file that cannot be read back ends the body early; the script sees a short one.
        long got = file.readSome(buffer, count);
        if (got <= 0) return 0;
        count = static_cast<size_t>(got);
    }
    taken += count;
    return count;
}
