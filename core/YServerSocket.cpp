#include "core/YServerSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

void YServerSocket::create() {
    close();
    int descriptor = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) throw YException(systemErrorText("Cannot create socket", errno));
    int on = 1;
    setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(descriptor, address.raw(), address.rawLength()) != 0) {
        int error = errno;
        ::close(descriptor);
        throw YException(systemErrorText(YFormattedString("Cannot bind to %s port %u", address.getIpAddressStr().c_str(),
                                                          address.getPort()).c_str(), error));
    }
    if (::listen(descriptor, backlog) != 0) {
        int error = errno;
        ::close(descriptor);
        throw YException(systemErrorText("Cannot listen", error));
    }
    fd = descriptor;
}

bool YServerSocket::accept(YSocket& connection) {
    for (;;) {
        int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) {
            connection.attach(accepted);
            return true;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return false;
    }
}

void YServerSocket::close() {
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
    std::memcpy(&address, target.raw(), target.rawLength());
    // A socket bound to the wildcard address is reached through loopback.
    if (address.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        if (v4->sin_addr.s_addr == htonl(INADDR_ANY)) v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else if (address.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        if (IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr)) v6->sin6_addr = in6addr_loopback;
    }
    int descriptor = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return;
    ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), target.rawLength());
    ::close(descriptor);
}
