/*
 * Lists the machine's IPv4 and IPv6 interface addresses with their flags and turns the usable ones
 * into site URLs. siteUrls() filters with the helpers below: the interface must be up, running and
 * not loopback. IPv4 addresses come first and global IPv6 ones after, with each URL listed once.
 */
#include "core/YNetworkAddresses.h"

#include <algorithm>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {
constexpr unsigned USABLE = IFF_UP | IFF_RUNNING;

bool isReachableIPv4(const YInterfaceAddress& entry) {
    if (entry.address.family() != AF_INET) return false;
    in_addr_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(entry.address.raw())->sin_addr.s_addr);
    return ip != INADDR_ANY && (ip >> 24) != IN_LOOPBACKNET;
}

bool isGlobalIPv6(const YInterfaceAddress& entry) {
    if (entry.address.family() != AF_INET6) return false;
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(entry.address.raw())->sin6_addr;
    return !IN6_IS_ADDR_UNSPECIFIED(&ip) && !IN6_IS_ADDR_LOOPBACK(&ip) && !IN6_IS_ADDR_LINKLOCAL(&ip) &&
           !IN6_IS_ADDR_SITELOCAL(&ip) && !IN6_IS_ADDR_MULTICAST(&ip) && !IN6_IS_ADDR_V4MAPPED(&ip);
}

bool isUsableInterface(const YInterfaceAddress& entry) {
    return (entry.flags & USABLE) == USABLE && !(entry.flags & IFF_LOOPBACK);
}
}

std::vector<YInterfaceAddress> YNetworkAddresses::ofThisMachine() {
    std::vector<YInterfaceAddress> addresses;
    ifaddrs* list = nullptr;
    // A failure of getifaddrs gives an empty list.
    if (getifaddrs(&list) != 0) return addresses;
    for (ifaddrs* each = list; each; each = each->ifa_next) {
        if (!each->ifa_addr) continue;
        int family = each->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        // The length follows the family, because ifa_addr carries no length of its own.
        socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        addresses.push_back({each->ifa_name, each->ifa_flags, YIPAddress(each->ifa_addr, length)});
    }
    freeifaddrs(list);
    return addresses;
}

std::vector<YString> YNetworkAddresses::siteUrls(const std::vector<YInterfaceAddress>& addresses, unsigned port) {
    std::vector<YString> urls;
    auto add = [&](bool (*wanted)(const YInterfaceAddress&)) {
        for (const YInterfaceAddress& entry : addresses) {
            if (!isUsableInterface(entry) || !wanted(entry)) continue;
            YString each = url(entry.address.getIpAddressStr(), port);
            // The same address on two interfaces gives one URL.
            if (std::find(urls.begin(), urls.end(), each) == urls.end()) urls.push_back(each);
        }
    };
    add(isReachableIPv4);
    add(isGlobalIPv6);
    return urls;
}

YString YNetworkAddresses::url(const YString& host, unsigned port) {
    if (host.indexOf(':') >= 0) return YFormattedString("http://[%s]:%u/", host.c_str(), port);
    return YFormattedString("http://%s:%u/", host.c_str(), port);
}
