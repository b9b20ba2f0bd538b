#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "core/YPortUsage.h"
#include "shell/PortAdvice.h"
#include "support/TestSupport.h"

namespace {
ServerSettings on(uint32_t port) {
    ServerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    return settings;
}
}

// A port this test holds: the advice names this process and a port that is really free.
TEST(PortAdvice, NamesTheProcessThatHoldsThePortAndAFreeOne) {
    BusyPort taken;
    YPortHolder holder = YPortUsage::findListener(static_cast<uint16_t>(taken.port));
    EXPECT_TRUE(holder.found);
    EXPECT_EQ(holder.pid, getpid());

    PortAdvice advice = advisePort(on(taken.port), EADDRINUSE);
    std::string expectedStart = "Port " + std::to_string(taken.port) + " is in use by " + holder.name.str() + " (PID " +
                                std::to_string(getpid()) + ").";
    EXPECT_EQ(advice.text.str().rfind(expectedStart, 0), 0u) << advice.text.str();
    ASSERT_GT(advice.freePort, taken.port);
    EXPECT_NE(advice.text.str().find(" Port " + std::to_string(advice.freePort) + " is free."), std::string::npos);
    EXPECT_TRUE(YPortUsage::isFree(YIPAddress("127.0.0.1", advice.freePort)));
    EXPECT_FALSE(YPortUsage::isFree(YIPAddress("127.0.0.1", taken.port)));
}

TEST(PortAdvice, OtherFailuresAndFreePorts) {
    unsigned free = freePort();
    EXPECT_FALSE(YPortUsage::findListener(static_cast<uint16_t>(free)).found);

    PortAdvice privileged = advisePort(on(80), EACCES);
    EXPECT_EQ(privileged.text.str().rfind("Ports below 1024 need administrator rights.", 0), 0u) << privileged.text.str();
    EXPECT_GE(privileged.freePort, 8080);

    // Nothing to say about the port when the address itself is wrong.
    EXPECT_EQ(advisePort(on(free), EADDRNOTAVAIL).text, "");
}

namespace {
// A socket listening on [::1]:port for as long as the object lives; port 0 when it
// could not be bound.
struct HeldOnIPv6Loopback {
    explicit HeldOnIPv6Loopback(unsigned wanted) {
        fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<uint16_t>(wanted));
        address.sin6_addr = in6addr_loopback;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0)
            port = wanted;
    }
    ~HeldOnIPv6Loopback() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
    unsigned port = 0;
};
}

// A server reachable from the network binds every address: the port offered must be free on all
// of them, not only on the host's.
TEST(PortAdvice, ReachableFromTheNetworkOffersAPortFreeOnEveryAddress) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        BusyPort taken;
        HeldOnIPv6Loopback next(taken.port + 1);
        if (next.port == 0 || taken.port + 2 > 65535) continue;
        ServerSettings settings = on(taken.port);
        EXPECT_EQ(advisePort(settings, EADDRINUSE).freePort, next.port);
        settings.reachableFromNetwork = true;
        PortAdvice advice = advisePort(settings, EADDRINUSE);
        EXPECT_GT(advice.freePort, next.port);
        EXPECT_TRUE(YPortUsage::isFree(YIPAddress("::", advice.freePort)));
        EXPECT_FALSE(YPortUsage::isFree(YIPAddress("::", next.port)));
        EXPECT_FALSE(YPortUsage::isFree(YIPAddress("::", taken.port)));
        return;
    }
    GTEST_SKIP() << "no two neighbouring ports could be held on 127.0.0.1 and ::1";
}
