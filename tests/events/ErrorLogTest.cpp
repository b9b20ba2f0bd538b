/*
 * Checks appendErrorLog. Each call appends one line to the named file, after whatever the file
 * already holds: the date-and-time stamp, ": ", then the message. A path that cannot be opened
 * passes silently, and lines written from many threads at once stay whole.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "events/ErrorLog.h"
#include "support/TestSupport.h"

TEST(ErrorLog, AppendsOneDatedLinePerError) {
    TempDirectory directory;
    std::string path = directory.file("error.log");
    // The content that is already there must stay first: the log is appended to, not rewritten.
    directory.write("error.log", "earlier line\n");
    appendErrorLog("Cannot bind to 127.0.0.1 port 80", path.c_str());
    appendErrorLog("second", path.c_str());
    std::string content = readFile(path);
    std::regex expected(
        "earlier line\n"
        "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}: Cannot bind to 127\\.0\\.0\\.1 port 80\n"
        "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}: second\n");
    EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

TEST(ErrorLog, FileThatCannotBeOpenedIsNoError) {
    TempDirectory directory;
    EXPECT_NO_THROW(appendErrorLog("lost", directory.file("missing/error.log").c_str()));
    // The temporary directory itself is a path that exists but cannot be opened as a file.
    EXPECT_NO_THROW(appendErrorLog("lost", directory.path().c_str()));
}

TEST(ErrorLog, LinesFromManyThreadsStayWhole) {
    TempDirectory directory;
    std::string path = directory.file("error.log");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) appendErrorLog(("thread " + std::to_string(t) + " line " + std::to_string(i)).c_str(), path.c_str());
        });
    for (std::thread& thread : threads) thread.join();
    std::string content = readFile(path);
    std::regex line("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}: thread \\d line \\d+");
    int count = 0;
    size_t start = 0;
    // Walks the content one line at a time. Each line must match the pattern whole, so lines from
    // two threads mixed together would fail.
    for (size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1, ++count)
        EXPECT_TRUE(std::regex_match(content.substr(start, end - start), line)) << content.substr(start, end - start);
    // 8 threads times 50 calls gives 400 lines. start equal to the size afterwards means the
    // content ends on a newline, with no partial line left over.
    EXPECT_EQ(count, 400);
    EXPECT_EQ(start, content.size());
}
