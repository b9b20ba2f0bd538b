/*
 * Holds one socket address in a sockaddr_storage together with its length, filled either by
 * resolving a host name or by copying an address the system gave. The text and port getters read
 * the stored family to choose the IPv4 or IPv6 layout; any other family gives empty text and port
 * 0.
 */
#include "core/YIPAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

#include "core/YException.h"

YIPAddress::YIPAddress(const char* host, uint32_t port) {
    if (port > 65535) throw YException(YFormattedString("Invalid port %u: the highest port is 65535.", port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // No service is given, so the results carry port 0, and the port is written in afterwards.
    int result = getaddrinfo(host, nullptr, &hints, &found);
    if (result != 0 || !found)
        throw YException(YFormattedString("Cannot resolve host '%s': %s", host, gai_strerror(result)));
    // Prefer IPv4 so that "localhost" answers on 127.0.0.1, where most tools look first.
    addrinfo* chosen = found;
    // Without any IPv4 result, the first result of any family is used.
    for (addrinfo* each = found; each; each = each->ai_next)
        if (each->ai_family == AF_INET) {
            chosen = each;
            break;
        }
    std::memcpy(&storage, chosen->ai_addr, chosen->ai_addrlen);
    length = chosen->ai_addrlen;
    freeaddrinfo(found);
    if (storage.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&storage)->sin_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port = htons(static_cast<uint16_t>(port));
}

YIPAddress::YIPAddress(const sockaddr* address, socklen_t addressLength) {
    // An address longer than the storage is cut to the storage size.
    length = addressLength > sizeof storage ? sizeof storage : addressLength;
    std::memcpy(&storage, address, length);
}

YString YIPAddress::getIpAddressStr() const {
    char text[INET6_ADDRSTRLEN] = "";
    if (storage.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, text, sizeof text);
    } else if (storage.ss_family == AF_INET6) {
        const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr;
        // An IPv4 client of a socket that takes both families is shown as the IPv4 address it is.
        if (IN6_IS_ADDR_V4MAPPED(&ip))
            inet_ntop(AF_INET, &ip.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &ip, text, sizeof text);
    }
    return YString(text);
}

YString YIPAddress::getHostname() const {
    char name[NI_MAXHOST];
    // Without NI_NAMEREQD, getnameinfo already gives numeric text for an address with no name; the
    // fallback covers an empty address or a failed lookup.
    if (length == 0 || getnameinfo(raw(), length, name, sizeof name, nullptr, 0, 0) != 0) return getIpAddressStr();
    return YString(name);
}

uint16_t YIPAddress::getPort() const {
    if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return 0;
}
