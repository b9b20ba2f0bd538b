/*
 * Checks the console sink. It prints each log line, stamped with date and time, to the FILE it is
 * given, but only up to its own level. It prefixes errors with "ERROR: " and also appends them to
 * error.log in the current directory. It reports start and stop as lines and through callbacks,
 * and indents a finished request's script messages under its request line. Each test registers the
 * sink at the sink's own maximum level and clears the registration before the sink's scope ends.
 * The FILE is closed only after that scope, so the whole output is flushed before it is read back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "events/ConsoleEvents.h"
#include "support/TestSupport.h"

namespace {
// Matches only the shape of the stamp: a four-digit year, then two digits each for month, day,
// hour, minute and second, since the time itself varies.
const char* const STAMP = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}";
}

TEST(ConsoleEvents, PrintsLinesUpToItsLevelAndLogsErrorsToTheFile) {
    TempDirectory directory;
    // error.log is written relative to the current directory, so the test moves into the temporary
    // one for its whole scope.
    InDirectory inside(directory.path());
    std::string outPath = directory.file("console.txt");
    FILE* out = std::fopen(outPath.c_str(), "w");
    ASSERT_NE(out, nullptr);
    {
        ConsoleEvents sink(2, out);
        // Registering at getMaxLevel makes the global filter the same as the sink's, so the
        // level-3 call below is dropped before it reaches the sink.
        setServerEvents(&sink, sink.getMaxLevel());
        logMessage("Create HTTP server: Host=127.0.0.1, Port=8080", 0);
        logMessage("Webserver starting ...", 1);
        logMessage("Client connected: 127.0.0.1", 2);
        logMessage("--- READ HTTP-Header ---", 3);
        // Level 3 is above the sink's 2, so even a direct call on the sink prints nothing: the
        // sink filters by itself, not only through the global filter.
        sink.logMessage("trace given to the sink directly", 3);
        // A level -1 line is printed with "ERROR: " after the stamp, and is also appended to
        // error.log with ": " after the stamp.
        logMessage("Cannot send file: /x, gone", -1);
        // Start and stop are printed as "Webserver running ..." and "Webserver stopped", after the
        // lines logged before them.
        notifyServerStarted();
        notifyServerStopped();
        // Cleared before the sink is destroyed at the closing brace, so no later call can reach
        // it.
        setServerEvents(nullptr);
    }
    std::fclose(out);
    std::string s = STAMP;
    std::regex expected(s + " Create HTTP server: Host=127\\.0\\.0\\.1, Port=8080\n" +
                        s + " Webserver starting \\.\\.\\.\n" +
                        s + " Client connected: 127\\.0\\.0\\.1\n" +
                        s + " ERROR: Cannot send file: /x, gone\n" +
                        s + " Webserver running \\.\\.\\.\n" +
                        s + " Webserver stopped\n");
    std::string printed = readFile(outPath);
    EXPECT_TRUE(std::regex_match(printed, expected)) << printed;
    std::string logged = readFile(directory.file("error.log"));
    EXPECT_TRUE(std::regex_match(logged, std::regex(s + ": Cannot send file: /x, gone\n"))) << logged;
}

TEST(ConsoleEvents, VerboseSinkPrintsTheTrace) {
    TempDirectory directory;
    InDirectory inside(directory.path());
    std::string outPath = directory.file("console.txt");
    FILE* out = std::fopen(outPath.c_str(), "w");
    ASSERT_NE(out, nullptr);
    {
        ConsoleEvents sink(3, out);
        setServerEvents(&sink, sink.getMaxLevel());
        logMessage("--- WRITE HTTP-Header ---", 3);
        setServerEvents(nullptr);
    }
    std::fclose(out);
    std::string printed = readFile(outPath);
    EXPECT_TRUE(std::regex_match(printed, std::regex(std::string(STAMP) + " --- WRITE HTTP-Header ---\n"))) << printed;
    // A run without any error line leaves no error.log behind at all.
    EXPECT_FALSE(std::filesystem::exists(directory.file("error.log")));
}

TEST(ConsoleEvents, StartAndStopCallbacksFollowTheReports) {
    TempDirectory directory;
    FILE* out = std::fopen(directory.file("console.txt").c_str(), "w");
    ASSERT_NE(out, nullptr);
    int started = 0, stopped = 0;
    {
        ConsoleEvents sink(2, out);
        sink.onStarted = [&] { ++started; };
        sink.onStopped = [&] { ++stopped; };
        setServerEvents(&sink, sink.getMaxLevel());
        notifyServerStarted();
        notifyServerStopped();
        // The second stop report calls onStopped again: the callbacks count reports, not changes
        // of state, which gives 1 and 2.
        notifyServerStopped();
        setServerEvents(nullptr);
    }
    std::fclose(out);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(stopped, 2);
}

// A script's messages follow its request line, two blanks in; the further lines of one message
// (an uncaught exception's stack trace) four.
TEST(ConsoleEvents, PrintsScriptMessagesUnderTheRequestLine) {
    TempDirectory directory;
    std::string outPath = directory.file("console.txt");
    FILE* out = std::fopen(outPath.c_str(), "w");
    ASSERT_NE(out, nullptr);
    RequestRecord record;
    record.time = std::chrono::system_clock::now();
    record.client = "127.0.0.1";
    record.method = "GET";
    record.target = "/a.php";
    record.status = 500;
    record.bytes = 120;
    record.milliseconds = 1.5;
    record.messages = {"PHP Warning:  Undefined variable $x in /s/a.php on line 2",
                       "PHP Fatal error:  Uncaught Exception: boom in /s/a.php:3\nStack trace:\n#0 {main}"};
    {
        // Level 1 is enough for the request line. requestDone is called on the sink directly, so
        // no registration is needed.
        ConsoleEvents sink(1, out);
        sink.requestDone(record);
    }
    std::fclose(out);
    // First the record's own line, then each message indented by two blanks. The later lines of a
    // message that contains "\n" are indented by four.
    EXPECT_EQ(readFile(outPath), record.toLine().str() + "\n"
                                 "  PHP Warning:  Undefined variable $x in /s/a.php on line 2\n"
                                 "  PHP Fatal error:  Uncaught Exception: boom in /s/a.php:3\n"
                                 "    Stack trace:\n"
                                 "    #0 {main}\n");
}
