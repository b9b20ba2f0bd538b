/*
 * Checks the global event dispatch. logMessage, logException, isLogged and the start and stop
 * notifications go to the one registered sink, are dropped above its level, and do nothing when no
 * sink is set. BlockingEvents holds a caller inside the sink. This lets the last test show two
 * things: setServerEvents(nullptr) waits until calls already inside the sink return, and later
 * calls no longer reach that sink.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

#include "core/YException.h"
#include "events/ServerEvents.h"
#include "support/TestSupport.h"

namespace {
// A sink whose logMessage holds the calling thread until released.
class BlockingEvents : public ServerEvents {
public:
    void serverStarted() override {}
    void serverStopped() override {}
    void logMessage(const char*, int) override {
        entered = true;
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++calls;
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<int> calls{0};
};
}

TEST(ServerEvents, WithoutASinkNothingHappensAnywhere) {
    TempDirectory directory;
    InDirectory inside(directory.path());
    setServerEvents(nullptr);
    EXPECT_FALSE(isLogged(-1));
    logMessage("lost", -1);
    logException(YException("lost too"));
    notifyServerStarted();
    notifyServerStopped();
    // With no sink set, not even error.log is created.
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

TEST(ServerEvents, EveryCallReachesTheRegisteredSink) {
    RecordingEvents events;
    logMessage("info", 0);
    logMessage("status", 1);
    // logException reaches the sink as a level -1 line holding the exception's text.
    logException(YException("failed", -7));
    notifyServerStarted();
    notifyServerStopped();
    EXPECT_EQ(events.lines(0), std::vector<std::string>{"info"});
    EXPECT_EQ(events.lines(1), std::vector<std::string>{"status"});
    EXPECT_EQ(events.lines(-1), std::vector<std::string>{"failed"});
    EXPECT_EQ(events.startedCount(), 1);
    EXPECT_EQ(events.stoppedCount(), 1);
}

TEST(ServerEvents, LinesAboveTheSinksLevelAreNotDelivered) {
    RecordingEvents events(2);
    // isLogged answers from the level given to RecordingEvents: 2 passes and 3 does not.
    EXPECT_TRUE(isLogged(2));
    EXPECT_FALSE(isLogged(3));
    logMessage("per request", 2);
    logMessage("trace", 3);
    EXPECT_EQ(events.lines(2), std::vector<std::string>{"per request"});
    EXPECT_TRUE(events.lines(3).empty());
}

TEST(ServerEvents, ClearingTheSinkWaitsForCallsInside) {
    BlockingEvents sink;
    setServerEvents(&sink);
    std::thread caller([] { logMessage("slow", 2); });
    while (!sink.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto cleared = std::async(std::launch::async, [] { setServerEvents(nullptr); });
    // The sink is still in use: clearing must not return yet.
    EXPECT_EQ(cleared.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    sink.released = true;
    EXPECT_EQ(cleared.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    caller.join();
    EXPECT_EQ(sink.calls, 1);
    logMessage("after", 2);
    // After clearing, a new line no longer reaches the sink, so calls stays 1.
    EXPECT_EQ(sink.calls, 1);
}
