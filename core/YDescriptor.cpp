#include "core/YDescriptor.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/YException.h"

namespace {
// Moves a descriptor that landed on 0, 1 or 2 (a server started with them closed) above them.
bool liftAboveStandard(int& fd) {
    if (fd > 2) return true;
    int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (lifted < 0) return false;
    ::close(fd);
    fd = lifted;
    return true;
}
}

YDescriptor& YDescriptor::operator=(YDescriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd = other.release();
    }
    return *this;
}

void YDescriptor::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int YDescriptor::release() {
    int descriptor = fd;
    fd = -1;
    return descriptor;
}

bool YDescriptor::createPipe(YDescriptor& readEnd, YDescriptor& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd = YDescriptor(ends[0]);
    writeEnd = YDescriptor(ends[1]);
    return liftAboveStandard(readEnd.fd) && liftAboveStandard(writeEnd.fd);
}

YDescriptor YDescriptor::createUnlinkedFile(const char* directory) {
    int fd = ::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string pattern = std::string(directory) + "/zorvane-XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(pattern.c_str());
    }
    if (fd < 0) throw YException(systemErrorText(directory, errno), -1);
    YDescriptor file(fd);
    liftAboveStandard(file.fd);
    return file;
}

bool YDescriptor::rewind() { return ::lseek(fd, 0, SEEK_SET) == 0; }

bool YDescriptor::setNonBlocking() {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

long YDescriptor::readSome(void* buffer, size_t length) {
    for (;;) {
        ssize_t got = ::read(fd, buffer, length);
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) return -1;
    }
}

long YDescriptor::writeSome(const void* data, size_t length) {
    // SIGPIPE is held back on this thread for the write and a pending one is taken away again:
    // pipes have no MSG_NOSIGNAL, and the process-wide disposition is not ours to change.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t written;
    do {
        written = ::write(fd, data, length);
    } while (written < 0 && errno == EINTR);
    int error = errno;
    if (written < 0 && error == EPIPE) {
        timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (written >= 0) return static_cast<long>(written);
    return error == EAGAIN || error == EWOULDBLOCK ? 0 : -1;
}
