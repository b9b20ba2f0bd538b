#pragma once
// The addresses of this machine that other devices on its network could use to reach the
// server, as URLs that work.

#include <vector>

#include "core/YIPAddress.h"
#include "core/YString.h"

// One address of one network interface, as the system lists it.
struct YInterfaceAddress {
    YString interface;
    // IFF_UP, IFF_RUNNING, IFF_LOOPBACK … of the interface.
    unsigned flags = 0;
    YIPAddress address;
};

struct YNetworkAddresses {
    // Every address of every interface (getifaddrs); empty when the list cannot be read.
    static std::vector<YInterfaceAddress> ofThisMachine();
    // The URLs of the site at `port` for other devices: addresses of interfaces that are up and
    // running and no loopback, IPv4 first, then global IPv6 (link-local ones need the
    // interface named and no browser takes them), each once, in the system's order.
    static std::vector<YString> siteUrls(const std::vector<YInterfaceAddress>& addresses, unsigned port);
    // "http://host:port/", an IPv6 address in brackets.
    static YString url(const YString& host, unsigned port);
};
