/*
 * A connected TCP socket with its own read buffer. recv serves bytes from `buffer` and reads the
 * descriptor in READ_BLOCK chunks only when the buffer is empty, waiting with poll under
 * recvTimeoutMs and readDeadline. recvSome, sendSome and sendFileSome never wait and work on the
 * descriptor directly, not the buffer. descriptorLock serializes changes to fd in close, shutdown,
 * shutdownWrite, attach and moveFrom. Peer and local addresses handed over by the accepting side
 * are kept and answered without system calls.
 */
#include "core/YSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr size_t READ_BLOCK = 8192;
}

void YSocket::setSendBufSize(int bytes) { setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes); }

void YSocket::setRecvBufSize(int bytes) { setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

void YSocket::setSendTimeout(unsigned milliseconds) {
    // 1500 ms becomes {1 s, 500000 µs}.
    timeval limit{static_cast<time_t>(milliseconds / 1000), static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void YSocket::setKnownAddresses(const YIPAddress& peer, const YIPAddress& local) {
    knownPeer = peer;
    knownLocal = local;
}

YIPAddress YSocket::getPeerName() const {
    // An empty kept address falls back to asking the kernel, which throws when the socket is
    // closed.
    if (!knownPeer.isEmpty()) return knownPeer;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw YSocketException(systemErrorText("getpeername", errno));
    return YIPAddress(reinterpret_cast<sockaddr*>(&address), length);
}

YIPAddress YSocket::getLocalName() const {
    if (!knownLocal.isEmpty()) return knownLocal;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw YSocketException(systemErrorText("getsockname", errno));
    return YIPAddress(reinterpret_cast<sockaddr*>(&address), length);
}

void YSocket::sendAll(const void* data, size_t length, int flags) {
    const char* at = static_cast<const char*>(data);
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, thrown below, instead of
        // SIGPIPE.
        ssize_t sent = ::send(fd, at, length, MSG_NOSIGNAL | flags);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) throw YSocketException(systemErrorText("Cannot send", errno));
        at += sent;
        length -= static_cast<size_t>(sent);
    }
}

void YSocket::waitReadable() {
    for (;;) {
        int timeout = -1;
        if (recvTimeoutMs > 0) timeout = static_cast<int>(recvTimeoutMs);
        // The shorter of the two limits wins: with recvTimeoutMs 5000 and a deadline 1200 ms away,
        // poll waits 1200. A past deadline gives 0, so poll returns at once and RECEIVE_TIMEOUT is
        // thrown.
        if (readDeadline != Clock::time_point::max()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(readDeadline - Clock::now()).count();
            left = std::max<long long>(left, 0);
            if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
        }
        pollfd watch{fd, POLLIN, 0};
        int ready = ::poll(&watch, 1, timeout);
        if (ready > 0) return;
        if (ready == 0) throw YSocketException("Receive timeout", YSocketException::RECEIVE_TIMEOUT);
        // After EINTR the loop recomputes the deadline but grants recvTimeoutMs in full again.
        if (errno != EINTR) throw YSocketException(systemErrorText("poll", errno));
    }
}

// Refills the buffer; false at the end of the stream.
bool YSocket::fillBuffer() {
    // The buffer only grows; after preload it may be larger, but each read still fills at most
    // READ_BLOCK.
    if (buffer.size() < READ_BLOCK) buffer.resize(READ_BLOCK);
    for (;;) {
        // Tries a read first and polls only when nothing is waiting, so data already queued costs
        // no poll.
        ssize_t got = ::recv(fd, buffer.data(), READ_BLOCK, MSG_DONTWAIT);
        if (got > 0) {
            bufferStart = 0;
            bufferEnd = static_cast<size_t>(got);
            return true;
        }
        if (got == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw YSocketException(systemErrorText("Cannot receive", errno));
        waitReadable();
    }
}

// Returns at most what one buffer fill holds, possibly fewer bytes than asked; 0 means end of
// stream (or length 0).
size_t YSocket::recv(void* target, size_t length) {
    if (length == 0) return 0;
    if (bufferStart == bufferEnd && !fillBuffer()) return 0;
    size_t count = std::min(length, bufferEnd - bufferStart);
    std::memcpy(target, buffer.data() + bufferStart, count);
    bufferStart += count;
    return count;
}

// Resets every piece of per-connection state, so the object can be attached to a new descriptor.
void YSocket::close() {
    std::lock_guard<std::mutex> hold(descriptorLock);
    if (fd >= 0) ::close(fd);
    fd = -1;
    bufferStart = bufferEnd = 0;
    recvTimeoutMs = 0;
    readDeadline = Clock::time_point::max();
    knownPeer = YIPAddress();
    knownLocal = YIPAddress();
}

void YSocket::shutdown() {
    std::lock_guard<std::mutex> hold(descriptorLock);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// True when any byte was sent or is still queued, from the kernel's TCP_INFO; false also when the
// query fails.
bool YSocket::hasSentData() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    return info.tcpi_bytes_sent > 0 || info.tcpi_notsent_bytes > 0;
}

void YSocket::setNoDelay() {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void YSocket::shutdownWrite() {
    std::lock_guard<std::mutex> hold(descriptorLock);
    if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

void YSocket::attach(int descriptor) {
    // close takes descriptorLock itself, so it runs before the lock is held here; std::mutex is
    // not recursive.
    close();
    std::lock_guard<std::mutex> hold(descriptorLock);
    fd = descriptor;
}

void YSocket::moveFrom(YSocket& other) {
    // The addresses are copied before other.close clears them.
    YIPAddress peer = other.knownPeer;
    YIPAddress local = other.knownLocal;
    int descriptor;
    {
        std::lock_guard<std::mutex> hold(other.descriptorLock);
        descriptor = other.fd;
        // Setting other.fd to -1 under its lock keeps other.close from closing the descriptor
        // being taken over.
        other.fd = -1;
    }
    other.close();
    attach(descriptor);
    setKnownAddresses(peer, local);
}

void YSocket::setNonBlocking(bool on) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return;
    ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

long YSocket::recvSome(void* target, size_t length) {
    for (;;) {
        ssize_t got = ::recv(fd, target, length, MSG_DONTWAIT);
        // 0 means end of stream; -1 means nothing to read now.
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        throw YSocketException(systemErrorText("Cannot receive", errno));
    }
}

long YSocket::sendSome(const void* data, size_t length, bool more) {
    for (;;) {
        // MSG_MORE tells the kernel more data follows, so small pieces can be joined into fuller
        // segments.
        ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
        if (sent >= 0) return static_cast<long>(sent);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        throw YSocketException(systemErrorText("Cannot send", errno));
    }
}

long YSocket::sendFileSome(int fileFd, uint64_t& offset, uint64_t count) {
    for (;;) {
        off_t at = static_cast<off_t>(offset);
        // sendfile advances `at` past what it sent, and the caller's offset follows it only on
        // success.
        ssize_t sent = ::sendfile(fd, fileFd, &at, count);
        if (sent >= 0) {
            offset = static_cast<uint64_t>(at);
            return static_cast<long>(sent);
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        throw YSocketException(systemErrorText("Cannot send", errno));
    }
}

void YSocket::preload(const char* data, size_t length) {
    if (length == 0) return;
    // The new bytes go in front of what is still unread. With "cd" left unread, preloading "xy"
    // makes the next reads give "xycd".
    std::vector<char> joined(data, data + length);
    joined.insert(joined.end(), buffer.begin() + static_cast<long>(bufferStart), buffer.begin() + static_cast<long>(bufferEnd));
    bufferStart = 0;
    bufferEnd = joined.size();
    buffer = std::move(joined);
    // Padded so the buffer is never smaller than READ_BLOCK.
    if (buffer.size() < READ_BLOCK) buffer.resize(READ_BLOCK);
}

void YSocket::setResetOnClose() {
    // Linger on with a zero time makes close send a reset and drop unsent data instead of a normal
    // close.
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}
