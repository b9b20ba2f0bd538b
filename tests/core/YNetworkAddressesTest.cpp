/*
 * Tests turning interface addresses into site URLs. url(host, port) builds an http URL and puts an
 * IPv6 host in brackets. siteUrls filters a list of entries, each holding an interface name, its
 * flags and an address, down to those another device could reach, then formats each with the port.
 * ofThisMachine reads the system's real list. The table rows are built by hand, so the filtering
 * is checked without depending on this machine.
 */
#include <gtest/gtest.h>

#include <net/if.h>
#include <string>
#include <vector>

#include "core/YNetworkAddresses.h"

namespace {
// Both flags are needed: an interface that is only up, or only running, is left out.
constexpr unsigned RUNNING = IFF_UP | IFF_RUNNING;

YInterfaceAddress entry(const char* interface, unsigned flags, const char* ip) {
    // The port in the address is 0 because siteUrls takes the port as a separate argument.
    return {interface, flags, YIPAddress(ip, 0)};
}

std::vector<std::string> urlsOf(const std::vector<YInterfaceAddress>& addresses, unsigned port) {
    std::vector<std::string> urls;
    for (const YString& url : YNetworkAddresses::siteUrls(addresses, port)) urls.push_back(url.str());
    return urls;
}
}

TEST(YNetworkAddresses, UrlsBracketIPv6Hosts) {
    struct Row {
        const char* host;
        unsigned port;
        const char* url;
    };
    const Row rows[] = {
        {"192.168.1.5", 8080, "http://192.168.1.5:8080/"},
        {"localhost", 80, "http://localhost:80/"},
        {"::1", 8080, "http://[::1]:8080/"},
        {"2001:db8::5", 65535, "http://[2001:db8::5]:65535/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(YNetworkAddresses::url(row.host, row.port), row.url);
    }
}

// What other devices could use: the interfaces' order kept, IPv4 before IPv6, each address once.
TEST(YNetworkAddresses, SiteUrlsTakeUsableAddressesIPv4First) {
    struct Row {
        const char* name;
        std::vector<YInterfaceAddress> addresses;
        std::vector<std::string> urls;
    };
    const Row rows[] = {
        {"a typical laptop",
         {entry("lo", RUNNING | IFF_LOOPBACK, "127.0.0.1"), entry("lo", RUNNING | IFF_LOOPBACK, "::1"),
          entry("wlan0", RUNNING, "fe80::1c2:3ff:fe45:6789"), entry("wlan0", RUNNING, "2001:db8:1::42"),
          entry("wlan0", RUNNING, "192.168.1.5")},
         {"http://192.168.1.5:8080/", "http://[2001:db8:1::42]:8080/"}},
        {"two interfaces keep their order",
         {entry("eth0", RUNNING, "10.0.0.7"), entry("eth0", RUNNING, "fd00::7"), entry("wlan0", RUNNING, "192.168.1.5")},
         {"http://10.0.0.7:8080/", "http://192.168.1.5:8080/", "http://[fd00::7]:8080/"}},
        {"an interface down, or up without a link, is left out",
         {entry("eth0", IFF_UP, "10.0.0.7"), entry("eth1", IFF_RUNNING, "10.0.1.7"), entry("docker0", IFF_UP, "172.17.0.1"),
          entry("wlan0", RUNNING, "192.168.1.5")},
         {"http://192.168.1.5:8080/"}},
        {"loopback addresses on other interfaces, unspecified and mapped ones are left out",
         {entry("dummy0", RUNNING, "127.0.0.2"), entry("eth0", RUNNING, "0.0.0.0"), entry("eth0", RUNNING, "::"),
          entry("eth0", RUNNING, "::ffff:192.168.1.9"), entry("eth0", RUNNING, "fec0::1"), entry("eth0", RUNNING, "ff02::1"),
          entry("eth0", RUNNING, "::1")},
         {}},
        {"the same address on two interfaces once",
         {entry("br0", RUNNING, "192.168.1.5"), entry("br0:1", RUNNING, "192.168.1.5")},
         {"http://192.168.1.5:8080/"}},
        {"only loopback", {entry("lo", RUNNING | IFF_LOOPBACK, "127.0.0.1")}, {}},
        {"nothing at all", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(urlsOf(row.addresses, 8080), row.urls);
    }
}

// Whatever this machine has: the system's list is read, and what comes of it are URLs that a
// browser takes (never loopback).
TEST(YNetworkAddresses, ThisMachinesListIncludesItsLoopback) {
    std::vector<YInterfaceAddress> addresses = YNetworkAddresses::ofThisMachine();
    bool loopback = false;
    for (const YInterfaceAddress& each : addresses)
        if (each.address.getIpAddressStr() == "127.0.0.1") loopback = (each.flags & IFF_LOOPBACK) != 0;
    EXPECT_TRUE(loopback);
    for (const std::string& url : urlsOf(addresses, 8080)) {
        SCOPED_TRACE(url);
        EXPECT_EQ(url.rfind("http://", 0), 0u);
        EXPECT_EQ(url.find("127.0.0.1"), std::string::npos);
        EXPECT_EQ(url.find("[::1]"), std::string::npos);
        EXPECT_EQ(url.substr(url.size() - 6), ":8080/");
    }
}
