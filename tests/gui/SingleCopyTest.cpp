// One copy at a time: the real program in console mode, with its lock in a private runtime
// directory.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "support/TestSupport.h"

namespace {
const std::vector<std::string> consoleArguments{"--console", "--host", "127.0.0.1", "--port", "0"};
ChildProgram startCopy(const TempDirectory& runtime) {
    return ChildProgram(ZORVANE_PROGRAM, consoleArguments, {"XDG_RUNTIME_DIR=" + runtime.path()});
}
const char* const STILL_RUNNING = "Zorvane is still running.\r\nPlease check the Taskbar Icon.";
}

TEST(SingleCopy, SecondCopyTellsAndEndsWhileTheFirstServes) {
    TempDirectory runtime;
    ChildProgram first = startCopy(runtime);
    ASSERT_TRUE(first.waitForOutput("Listening on")) << first.received;
    unsigned port = first.listeningPort();
    ASSERT_NE(port, 0u);

    ChildProgram second = startCopy(runtime);
    EXPECT_EQ(second.waitForExit(), 0);
    EXPECT_NE(second.received.find(STILL_RUNNING), std::string::npos) << second.received;
    EXPECT_EQ(second.received.find("Listening on"), std::string::npos);

    EXPECT_EQ(httpExchange(port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
}

TEST(SingleCopy, KilledCopyLeavesNoStaleLock) {
    TempDirectory runtime;
    {
        ChildProgram first = startCopy(runtime);
        ASSERT_TRUE(first.waitForOutput("Listening on")) << first.received;
        kill(first.pid, SIGKILL);
        EXPECT_EQ(first.waitForExit(), -1);
    }
    ChildProgram next = startCopy(runtime);
    ASSERT_TRUE(next.waitForOutput("Listening on")) << next.received;
    EXPECT_EQ(httpExchange(next.listeningPort(), "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u) << next.received;
    kill(next.pid, SIGTERM);
    EXPECT_EQ(next.waitForExit(), 0);
}
