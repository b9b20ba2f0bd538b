// One desktop copy at a time (Qt's offscreen platform, the lock in a private runtime directory);
// console copies take no lock and run side by side.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "support/TestSupport.h"

namespace {
const char* const STILL_RUNNING = "Zorvane is still running.\r\nPlease check the Taskbar Icon.";

// A desktop copy of the program in its own folder that serves at once on `port`.
struct DesktopCopy {
    explicit DesktopCopy(unsigned port) {
        program = copyProgram(directory);
        directory.write("app/cfg/init.txt", "httpHost=127.0.0.1\nhttpPort=" + std::to_string(port) + "\ndocPath=www\n");
    }
    ChildProgram start(const TempDirectory& runtime) const {
        return ChildProgram(program, {"-autostart"},
                            {"DISPLAY=:0", "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.path(),
                             "XDG_CONFIG_HOME=" + directory.file("config"), "HOME=" + directory.path()});
    }
    TempDirectory directory;
    std::string program;
};

bool answers(unsigned port) { return firstAnswer(port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 200", 0) == 0; }
}

TEST(SingleCopy, SecondDesktopCopyTellsAndServesNothingWhileTheFirstServes) {
    TempDirectory runtime;
    unsigned firstPort = freePort();
    DesktopCopy one(firstPort);
    ChildProgram first = one.start(runtime);
    ASSERT_TRUE(answers(firstPort));

    unsigned secondPort = freePort();
    DesktopCopy two(secondPort);
    ChildProgram second = two.start(runtime);
    // It says so on standard output as well as in its message box, which nobody closes here.
    EXPECT_TRUE(second.waitForOutput(STILL_RUNNING)) << second.received;
    EXPECT_THROW(httpExchange(secondPort, "GET / HTTP/1.0\r\n\r\n"), std::runtime_error);
    EXPECT_TRUE(answers(firstPort));
}

TEST(SingleCopy, KilledDesktopCopyLeavesNoStaleLock) {
    TempDirectory runtime;
    unsigned port = freePort();
    DesktopCopy copy(port);
    {
        ChildProgram first = copy.start(runtime);
        ASSERT_TRUE(answers(port));
        kill(first.pid, SIGKILL);
        EXPECT_EQ(first.waitForExit(), -1);
    }
    ChildProgram next = copy.start(runtime);
    EXPECT_TRUE(answers(port));
    kill(next.pid, SIGTERM);
    EXPECT_EQ(next.waitForExit(), 0);
}

// Console mode saves nothing: two sites on two ports at once, beside a desktop copy.
TEST(SingleCopy, ConsoleCopiesRunSideBySide) {
    TempDirectory runtime;
    unsigned desktopPort = freePort();
    DesktopCopy desktop(desktopPort);
    ChildProgram running = desktop.start(runtime);
    ASSERT_TRUE(answers(desktopPort));
    TempDirectory siteA, siteB;
    siteA.write("name.txt", "A");
    siteB.write("name.txt", "B");
    std::vector<std::string> common{"--console", "--host", "127.0.0.1", "--port", "0", "--root"};
    std::vector<std::string> argumentsA = common, argumentsB = common;
    argumentsA.push_back(siteA.path());
    argumentsB.push_back(siteB.path());
    ChildProgram a(ZORVANE_PROGRAM, argumentsA, {"XDG_RUNTIME_DIR=" + runtime.path()});
    ChildProgram b(ZORVANE_PROGRAM, argumentsB, {"XDG_RUNTIME_DIR=" + runtime.path()});
    ASSERT_TRUE(a.waitForOutput("Listening on")) << a.received;
    ASSERT_TRUE(b.waitForOutput("Listening on")) << b.received;
    EXPECT_EQ(responseBody(httpExchange(a.listeningPort(), "GET /name.txt HTTP/1.0\r\n\r\n")), "A");
    EXPECT_EQ(responseBody(httpExchange(b.listeningPort(), "GET /name.txt HTTP/1.0\r\n\r\n")), "B");
    kill(a.pid, SIGTERM);
    kill(b.pid, SIGTERM);
    EXPECT_EQ(a.waitForExit(), 0);
    EXPECT_EQ(b.waitForExit(), 0);
}
