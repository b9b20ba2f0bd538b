/*
 * Moves one message, with up to two descriptors as SCM_RIGHTS control data, over a
 * sequenced-packet Unix socket pair. receive first peeks at the size of the next message and sizes
 * the string to it, capped at MAX_MESSAGE. It then reads the message with recvmsg and hands out,
 * or closes, each descriptor that came along.
 */
#include "core/YUnixChannel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/YException.h"

YUnixChannel& YUnixChannel::operator=(YUnixChannel&& other) noexcept {
    if (this != &other) {
        // Closes the descriptor held so far before taking the other's.
        close();
        fd = other.release();
    }
    return *this;
}

void YUnixChannel::createPair(YUnixChannel& first, YUnixChannel& second) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        throw YException(systemErrorText("socketpair", errno), -1);
    first = YUnixChannel(ends[0]);
    second = YUnixChannel(ends[1]);
}

bool YUnixChannel::send(const void* data, size_t length, int passedFd, int secondFd) const {
    iovec part{const_cast<void*>(data), length};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // Sized for two descriptors, while msg_controllen below covers only as many as are passed;
    // secondFd is sent only together with passedFd.
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    if (passedFd >= 0) {
        int passed[2] = {passedFd, secondFd};
        size_t count = secondFd >= 0 ? 2 : 1;
        std::memset(control, 0, sizeof control);
        header.msg_control = control;
        header.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* entry = CMSG_FIRSTHDR(&header);
        entry->cmsg_level = SOL_SOCKET;
        entry->cmsg_type = SCM_RIGHTS;
        entry->cmsg_len = CMSG_LEN(count * sizeof(int));
        std::memcpy(CMSG_DATA(entry), passed, count * sizeof(int));
    }
    for (;;) {
        // An interrupted call is retried; any other failure reports false.
        ssize_t sent = ::sendmsg(fd, &header, MSG_NOSIGNAL);
        if (sent >= 0) return true;
        if (errno != EINTR) return false;
    }
}

int YUnixChannel::receive(std::string& message, int* receivedFd, int timeoutMs, int* secondFd) const {
    if (receivedFd) *receivedFd = -1;
    if (secondFd) *secondFd = -1;
    // Without a wait (a loop told the message is there) the peek below finds out by itself.
    if (timeoutMs != 0) {
        pollfd watch{fd, POLLIN, 0};
        for (;;) {
            int ready = ::poll(&watch, 1, timeoutMs);
            if (ready > 0) break;
            if (ready == 0) return -1;
            if (errno != EINTR) return 0;
        }
    }
    // The next message's length first, so that only its own bytes are made room for.
    ssize_t length;
    do {
        // MSG_TRUNC makes the peek return the message's full length though no byte is copied;
        // MSG_DONTWAIT keeps it from blocking when timeoutMs was 0 and nothing is there.
        length = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    } while (length < 0 && errno == EINTR);
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
    // An end of channel, or an error, still gets a one-byte buffer, so recvmsg runs and its own
    // result decides the answer.
    if (length <= 0) length = 1;
    message.resize(std::min(static_cast<size_t>(length), MAX_MESSAGE));
    iovec part{message.data(), message.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do {
        // MSG_CMSG_CLOEXEC marks the received descriptors close-on-exec as they arrive.
        got = ::recvmsg(fd, &header, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        message.clear();
        return 0;
    }
    message.resize(static_cast<size_t>(got));
    for (cmsghdr* entry = CMSG_FIRSTHDR(&header); entry; entry = CMSG_NXTHDR(&header, entry)) {
        if (entry->cmsg_level != SOL_SOCKET || entry->cmsg_type != SCM_RIGHTS) continue;
        size_t count = (entry->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(entry) + i * sizeof(int), sizeof passed);
            // The first descriptor goes to receivedFd and the next to secondFd, whichever of them
            // were asked for; any further one is closed so it is not left open unseen.
            if (receivedFd && *receivedFd < 0)
                *receivedFd = passed;
            else if (secondFd && *secondFd < 0)
                *secondFd = passed;
            else
                ::close(passed);
        }
    }
    return 1;
}

void YUnixChannel::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int YUnixChannel::release() {
    int released = fd;
    fd = -1;
    return released;
}
