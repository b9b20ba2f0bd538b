/*
 * Tests YProcess::start, which runs a command line with a given environment block and three
 * descriptors as the child's standard input, output and error, returning 0 or an error number. It
 * also tests reap, which waits a grace period before the child's process group is killed. The
 * Child helper wires up the pipes and reads output until end of file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <unistd.h>

#include "core/YDescriptor.h"
#include "core/YProcess.h"
#include "support/TestSupport.h"

using namespace std::string_literals;

namespace {
// A child on three fresh pipes; its output and error read to their end.
struct Child {
    YDescriptor inRd, inWr, outRd, outWr, errRd, errWr;
    YProcess process;

    int start(const char* commandLine, const std::string& environment) {
        EXPECT_TRUE(YDescriptor::createPipe(inRd, inWr));
        EXPECT_TRUE(YDescriptor::createPipe(outRd, outWr));
        EXPECT_TRUE(YDescriptor::createPipe(errRd, errWr));
        int result = process.start(commandLine, environment.c_str(), inRd.get(), outWr.get(), errWr.get());
        // The parent closes the child's ends at once; otherwise its own copies of outWr and errWr
        // would keep the pipes open and readAll would never see end of file.
        inRd.close();
        outWr.close();
        errWr.close();
        return result;
    }
    static std::string readAll(YDescriptor& from) {
        std::string all;
        char buffer[4096];
        long got;
        while ((got = from.readSome(buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(got));
        return all;
    }
};
}

TEST(YProcess, GivesTheChildExactlyTheEnvironment) {
    Child child;
    // The s suffix keeps the embedded NULs: the environment is a run of NUL-ended strings closed
    // by an empty one, and a string of a single NUL gives no variables.
    ASSERT_EQ(child.start("env", "ONE=1\0TWO=two words\0\0"s), 0);
    child.inWr.close();
    EXPECT_EQ(Child::readAll(child.outRd), "ONE=1\nTWO=two words\n");
    child.process.reap(std::chrono::milliseconds(5000));
    EXPECT_FALSE(child.process.isStarted());
}

TEST(YProcess, SplitsTheCommandLineAtBlanksWithoutQuoting) {
    Child child;
    // The doubled blanks collapse and the quotes stay literal, so echo receives the words 'a, b'
    // and "c".
    ASSERT_EQ(child.start("/bin/echo  'a  b'   \"c\"", "\0"s), 0);
    EXPECT_EQ(Child::readAll(child.outRd), "'a b' \"c\"\n");
}

TEST(YProcess, ReportsAProgramThatCannotBeExecuted) {
    Child child;
    EXPECT_EQ(child.start("/nonexistent/zorvane-interpreter x", "\0"s), ENOENT);
    EXPECT_FALSE(child.process.isStarted());
    EXPECT_NE(child.start("", "\0"s), 0);
}

TEST(YProcess, RunsTheChildInItsOwnGroupAndKillsTheGroupAfterTheGrace) {
    TempDirectory scripts;
    std::string script = scripts.write("linger.sh", "/bin/sleep 30 &\necho $!\n/bin/sleep 30\n");
    Child child;
    ASSERT_EQ(child.start(("sh " + script).c_str(), "\0"s), 0);
    pid_t pid = child.process.getPid();
    // A child that leads its own group has a group id equal to its pid; the background sleep whose
    // pid the script echoes must be in that group too.
    EXPECT_EQ(getpgid(pid), pid);
    char line[32] = {};
    ASSERT_GT(child.outRd.readSome(line, sizeof line - 1), 0);
    pid_t grandchild = static_cast<pid_t>(std::stol(line));
    EXPECT_EQ(getpgid(grandchild), pid);

    child.process.reap(std::chrono::milliseconds(100));
    EXPECT_FALSE(child.process.isStarted());
    // kill with signal 0 only tests whether the process exists; -1 shows that reap has collected
    // it.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_TRUE(endsSoon(grandchild));
}

TEST(YProcess, TheChildDoesNotInheritIgnoredSignals) {
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    Child child;
    int result = child.start("/bin/grep SigIgn /proc/self/status", "\0"s);
    std::signal(SIGPIPE, previous);
    ASSERT_EQ(result, 0);
    std::string line = Child::readAll(child.outRd);
    ASSERT_EQ(line.rfind("SigIgn:\t", 0), 0u) << line;
    // SigIgn is a hex mask in which signal n is bit n-1; grep reads its own status, so the mask is
    // the child's.
    unsigned long long ignored = std::stoull(line.substr(8), nullptr, 16);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(ignored & (1ull << (signal - 1)), 0u);
    }
}

TEST(YProcess, WritingToAChildThatClosedItsInputDoesNotRaiseSigpipe) {
    Child child;
    ASSERT_EQ(child.start("sh -c exec<&-", "\0"s), 0);
    child.process.reap(std::chrono::milliseconds(5000));
    char data[16] = {};
    EXPECT_EQ(child.inWr.writeSome(data, sizeof data), -1);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}
