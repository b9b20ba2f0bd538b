#include <gtest/gtest.h>

#include <string>

#include "events/ClientErrorLog.h"

// A flood of malformed requests: ten lines a minute, then one line with the count left out.
TEST(ClientErrorLimiter, AdmitsTenLinesAMinuteAndCountsTheRest) {
    using namespace std::chrono_literals;
    ClientErrorLimiter limiter;
    const auto start = ClientErrorLimiter::Clock::time_point{} + 1000s;
    std::string leftOut;
    unsigned admitted = 0;
    for (int i = 0; i < 1000; ++i) {
        admitted += limiter.admit(start + std::chrono::milliseconds(i * 50), leftOut) ? 1 : 0;
        EXPECT_EQ(leftOut, "");
    }
    EXPECT_EQ(admitted, 10u);

    EXPECT_TRUE(limiter.admit(start + 61s, leftOut));
    EXPECT_EQ(leftOut, "990 more lines about failed requests were left out in the last minute.");
    EXPECT_TRUE(limiter.admit(start + 62s, leftOut));
    EXPECT_EQ(leftOut, "");

    // A quiet minute ends without a count line.
    for (int i = 0; i < 8; ++i) limiter.admit(start + 63s, leftOut);
    EXPECT_TRUE(limiter.admit(start + 200s, leftOut));
    EXPECT_EQ(leftOut, "");
}
