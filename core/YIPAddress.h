#pragma once
// An IPv4 or IPv6 socket address, resolved from a host name and a port.

#include <cstdint>
#include <sys/socket.h>

#include "core/YString.h"

class YIPAddress {
public:
    YIPAddress() = default;
    // Resolves `host`; throws YException for an unresolvable host or a port above 65535.
    YIPAddress(const char* host, uint32_t port);
    YIPAddress(const sockaddr* address, socklen_t length);

    // The address as text; an IPv4-mapped IPv6 address as the IPv4 address ("192.0.2.1").
    YString getIpAddressStr() const;
    // The host name of the address, or its IP text when it has none.
    YString getHostname() const;
    uint16_t getPort() const;
    bool isEmpty() const { return length == 0; }
    const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&storage); }
    socklen_t rawLength() const { return length; }
    int family() const { return storage.ss_family; }

private:
    sockaddr_storage storage{};
    socklen_t length = 0;
};
