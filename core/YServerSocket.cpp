/*
 * Configures, binds and listens a TCP socket, then accepts connections. The setters only store
 * values; create applies them all at once, so they must come before create, and a second create
 * closes the old descriptor and starts over. openSocket may swap the IPv6 wildcard for IPv4's and
 * rewrites `address` to match. After listen, create keeps the bound address in specificLocal
 * unless it is a wildcard. accept and tryAccept hand it to each connection with the peer, and ping
 * wakes a blocked accept by connecting to it.
 */
#include "core/YServerSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

void YServerSocket::setConnectionOptions(int sendBytes, int receiveBytes, unsigned sendTimeout) {
    sendBufferSize = sendBytes;
    receiveBufferSize = receiveBytes;
    sendTimeoutMs = sendTimeout;
}

namespace {
bool isWildcard(const YIPAddress& address) {
    // Any family other than AF_INET is read as IPv6.
    if (address.family() == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(address.raw())->sin_addr.s_addr == htonl(INADDR_ANY);
    return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(address.raw())->sin6_addr);
}
}

void YServerSocket::initAllAddresses(uint32_t port) {
    address = YIPAddress("::", port);
    // Marks the "::" as chosen here, which alone allows openSocket's fallback to IPv4.
    allAddresses = true;
}

// A kernel started without IPv6 refuses the family; all addresses are then IPv4's.
int YServerSocket::openSocket() {
    int descriptor = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Only the all-addresses case falls back; an IPv6 address given to init fails with the error
    // instead.
    if (descriptor < 0 && errno == EAFNOSUPPORT && allAddresses && address.family() == AF_INET6) {
        address = YIPAddress("0.0.0.0", address.getPort());
        descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    if (descriptor < 0) throw YException(systemErrorText("Cannot create socket", errno));
    // Dual stack whatever net.ipv6.bindv6only says, so that IPv4 clients are taken too.
    int off = 0;
    if (allAddresses && address.family() == AF_INET6) setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    return descriptor;
}

// Buffer sizes and the send timeout are set on the listening socket: accepted connections
// inherit them, which saves three system calls per connection.
void YServerSocket::create() {
    // Any earlier descriptor is closed first, so calling create again rebinds from scratch.
    close();
    int descriptor = openSocket();
    int on = 1;
    // Lets a restarted server bind while old connections on the port linger in TIME_WAIT.
    setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A size of 0 leaves the system's default.
    if (sendBufferSize > 0) setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &sendBufferSize, sizeof sendBufferSize);
    if (receiveBufferSize > 0) setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, sizeof receiveBufferSize);
    if (sendTimeoutMs > 0) {
        // 2500 ms becomes {2 s, 500000 µs}.
        timeval limit{static_cast<time_t>(sendTimeoutMs / 1000), static_cast<suseconds_t>((sendTimeoutMs % 1000) * 1000)};
        setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    if (deferAcceptSeconds > 0)
        setsockopt(descriptor, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferAcceptSeconds, sizeof deferAcceptSeconds);
    // accept does not retry EAGAIN, so with this flag it returns false instead of waiting when no
    // connection is queued.
    if (nonBlocking) ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    if (::bind(descriptor, address.raw(), address.rawLength()) != 0) {
        // errno is saved first because close may change it.
        int error = errno;
        ::close(descriptor);
        throw YBindException(systemErrorText(YFormattedString("Cannot bind to %s port %u", address.getIpAddressStr().c_str(),
                                                              address.getPort()).c_str(), error), error);
    }
    if (::listen(descriptor, backlog) != 0) {
        int error = errno;
        ::close(descriptor);
        throw YException(systemErrorText("Cannot listen", error));
    }
    // fd is set only after bind and listen succeeded; after a throw it stays -1 from the close
    // above.
    fd = descriptor;
    // Read back from the kernel, so a request for port 0 yields the real port and a wildcard of
    // either family is told apart from a specific address.
    YIPAddress bound = getLocalName();
    specificLocal = isWildcard(bound) ? YIPAddress() : bound;
}

bool YServerSocket::accept(YSocket& connection) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // Close-on-exec is set in the same call, so there is no moment in which a process spawned
        // by another thread could inherit the connection.
        int accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (accepted >= 0) {
            connection.attach(accepted);
            connection.setKnownAddresses(YIPAddress(reinterpret_cast<sockaddr*>(&peer), length), specificLocal);
            return true;
        }
        // Anything else, including EAGAIN on a non-blocking socket or a descriptor closed
        // meanwhile, gives false.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return false;
    }
}

int YServerSocket::tryAccept(YSocket& connection) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // On Linux an accepted socket does not inherit O_NONBLOCK from the listener, so it is
        // asked for here.
        int accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted >= 0) {
            connection.attach(accepted);
            connection.setKnownAddresses(YIPAddress(reinterpret_cast<sockaddr*>(&peer), length), specificLocal);
            return 0;
        }
        // A connection the client gave up while it waited in the queue is no failure of ours.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return errno;
    }
}

void YServerSocket::close() {
    // Safe to call twice: the second call finds -1 and does nothing.
    if (fd >= 0) ::close(fd);
    fd = -1;
}

YIPAddress YServerSocket::getLocalName() const {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        throw YException(systemErrorText("getsockname", errno));
    return YIPAddress(reinterpret_cast<sockaddr*>(&bound), length);
}

void YSocketUtils::ping(const YServerSocket& server) {
    YIPAddress target = server.getLocalName();
    sockaddr_storage address{};
    // A copy, so the wildcard can be rewritten below without touching the server's own address.
    std::memcpy(&address, target.raw(), target.rawLength());
    // A socket bound to the wildcard address is reached through loopback.
    if (address.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        if (v4->sin_addr.s_addr == htonl(INADDR_ANY)) v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else if (address.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        if (IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr)) v6->sin6_addr = in6addr_loopback;
    }
    // A connection queued by the kernel is enough to wake accept; the descriptor is closed right
    // after, so the accepted side reads end of stream. Any failure is ignored.
    int descriptor = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return;
    ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), target.rawLength());
    ::close(descriptor);
}
