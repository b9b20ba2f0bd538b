#include <gtest/gtest.h>

#include <cerrno>
#include <string>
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
