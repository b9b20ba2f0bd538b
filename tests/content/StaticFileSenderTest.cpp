/*
 * Runs sendStaticFile on one end of a socket pair and compares the raw bytes returned for the
 * client side with the exact response expected. maskDate replaces the changing Date value so
 * header blocks can be compared with okHead's fixed text. Each file's modification time is set to
 * Y2K so Last-Modified is known. Other cases check formatHttpDate alone, plus empty, large and
 * sparse files over 4 GiB, If-Modified-Since and HEAD handling, the 500 reply and log line for a
 * file that cannot be opened, and a client that hangs up mid-body.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

#include "content/StaticFileSender.h"
#include "core/YSystem.h"
#include "http/HTTPResponse.h"
#include "support/TestSupport.h"

namespace {
constexpr time_t Y2K = 946684800;

std::string randomBytes(size_t count) {
    // A fixed seed makes the content the same on every run. Only the low byte of each draw is
    // kept.
    std::mt19937 generator(20261212);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

void setModificationTime(const std::string& path, time_t when) {
    // Sets both the access time and the modification time to the same value.
    utimbuf times{when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

std::string sendFile(const std::string& path, const char* mimeType, bool headRequest, const char* ifModifiedSince) {
    return serveOnSocketPair("", [&](YSocket& connection) {
        HTTPResponse response(connection);
        sendStaticFile(response, path.c_str(), mimeType, headRequest, ifModifiedSince);
    });
}

// The full 200 header block in the order the sender writes it, with Date masked and Last-Modified
// fixed to Y2K. The length comes from a uint64_t, so sizes over 4 GiB print in full.
std::string okHead(const char* mimeType, uint64_t length) {
    return std::string("HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\nDate: <date>\r\n"
                       "Last-Modified: Sat, 01 Jan 2000 00:00:00 GMT\r\nAccept-Ranges: bytes\r\nContent-Type: ") +
           mimeType + "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}
}

TEST(StaticFileSender, FormatsHttpDatesWithEnglishNamesInGmt) {
    struct Row {
        time_t when;
        const char* text;
    };
    // The rows cover the epoch itself, a leap day, 2^31-1 and a 2099 time past the signed 32-bit
    // range.
    const Row rows[] = {
        {Y2K, "Sat, 01 Jan 2000 00:00:00 GMT"},
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {1700000000, "Tue, 14 Nov 2023 22:13:20 GMT"},
        {1000000000, "Sun, 09 Sep 2001 01:46:40 GMT"},
        {2147483647, "Tue, 19 Jan 2038 03:14:07 GMT"},
        {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(formatHttpDate(row.when), row.text);
    }
}

TEST(StaticFileSender, SendsTheFileWithItsHeadersInOrder) {
    TempDirectory site;
    std::string path = site.write("a.html", "<p>hi</p>");
    setModificationTime(path, Y2K);
    std::string bytes = sendFile(path, "text/html", false, "");
    EXPECT_EQ(maskDate(bytes), okHead("text/html", 9) + "<p>hi</p>");
    // The Date value is the current time in the same form.
    std::string date = bytes.substr(bytes.find("Date: ") + 6, 29);
    EXPECT_EQ(date.substr(date.size() - 4), " GMT");
    EXPECT_EQ(date[3], ',');
}

TEST(StaticFileSender, EmptyFileHasContentLengthZeroAndNoBody) {
    TempDirectory site;
    std::string path = site.write("empty.txt", "");
    setModificationTime(path, Y2K);
    EXPECT_EQ(maskDate(sendFile(path, "text/plain", false, "")), okHead("text/plain", 0));
}

TEST(StaticFileSender, LargeFileArrivesIntact) {
    TempDirectory site;
    // Sizes sit on and just past multiples of 65535, plus 1 MiB.
    const size_t sizes[] = {2 * 65535 + 1, 65535, 3 * 65535, 1 << 20};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string content = randomBytes(size);
        std::string path = site.write("big.bin", content);
        setModificationTime(path, Y2K);
        std::string bytes = sendFile(path, "application/octet-stream", false, "");
        std::string head = okHead("application/octet-stream", size);
        EXPECT_EQ(maskDate(bytes.substr(0, bytes.find("\r\n\r\n") + 4)), head);
        // The comparison sits inside EXPECT_TRUE, so a mismatch prints only the received size and
        // not megabytes of random bytes.
        EXPECT_TRUE(responseBody(bytes) == content) << "body differs, " << responseBody(bytes).size() << " bytes";
    }
}

namespace {
struct ConditionalCase {
    const char* name;
    const char* ifModifiedSince;
    bool headRequest;
    bool notModified;
};
}  // namespace

// A 304 comes only when the header equals the Last-Modified text byte for byte, with HEAD or
// without. Lower case, another date format, a later or earlier date, a trailing blank and an empty
// header all get the full 200.
TEST(StaticFileSender, NotModifiedOnlyOnAnExactMatch) {
    const ConditionalCase cases[] = {
        {"exact match", "Sat, 01 Jan 2000 00:00:00 GMT", false, true},
        {"exact match with HEAD", "Sat, 01 Jan 2000 00:00:00 GMT", true, true},
        {"other case", "sat, 01 jan 2000 00:00:00 gmt", false, false},
        {"other format", "Saturday, 01-Jan-00 00:00:00 GMT", false, false},
        {"later date", "Sun, 02 Jan 2000 00:00:00 GMT", false, false},
        {"earlier date", "Fri, 31 Dec 1999 23:59:59 GMT", false, false},
        {"trailing blank", "Sat, 01 Jan 2000 00:00:00 GMT ", false, false},
        {"empty", "", false, false},
    };
    TempDirectory site;
    std::string path = site.write("a.html", "body");
    setModificationTime(path, Y2K);
    for (const ConditionalCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::string bytes = maskDate(sendFile(path, "text/html", row.headRequest, row.ifModifiedSince));
        if (row.notModified)
            EXPECT_EQ(bytes, "HTTP/1.1 304 Not Modified\r\nServer: Zorvane V0.9\r\nDate: <date>\r\nConnection: close\r\n\r\n");
        else
            EXPECT_EQ(bytes, okHead("text/html", 4) + "body");
    }
}

TEST(StaticFileSender, HeadGets200WithTheSameHeadersAndNoBody) {
    TempDirectory site;
    std::string path = site.write("a.html", "body");
    setModificationTime(path, Y2K);
    EXPECT_EQ(maskDate(sendFile(path, "text/html", true, "")), okHead("text/html", 4));
}

TEST(StaticFileSender, ContentLengthOfAFileOver4GiBIsNotTruncated) {
    TempDirectory site;
    std::string path = site.write("sparse.iso", "");
    // Sparse: no 5 GiB are written, and HEAD sends none of them.
    ASSERT_EQ(truncate(path.c_str(), 5LL << 30), 0);
    setModificationTime(path, Y2K);
    EXPECT_EQ(maskDate(sendFile(path, "application/octet-stream", true, "")),
              okHead("application/octet-stream", 5ULL << 30));
}

// Expects a 500 status, exactly one recorded error line "Cannot send file: <path>, <reason>" whose
// reason holds the system error text, and the same reason inside <p> in the body.
TEST(StaticFileSender, FileThatCannotBeOpenedGives500AndIsLogged) {
    RecordingEvents events;
    TempDirectory site;
    // The dispatcher saw the file; it vanished before the sender opened it.
    std::string path = site.write("gone.html", "x");
    std::remove(path.c_str());
    std::string bytes = sendFile(path, "text/html", false, "");
    EXPECT_EQ(bytes.substr(0, bytes.find("\r\n")), "HTTP/1.1 500 Internal Server Error");
    std::vector<std::string> errors = events.lines(-1);
    ASSERT_EQ(errors.size(), 1u);
    std::string prefix = "Cannot send file: " + path + ", ";
    ASSERT_EQ(errors[0].substr(0, prefix.size()), prefix);
    std::string reason = errors[0].substr(prefix.size());
    EXPECT_NE(reason.find("No such file or directory"), std::string::npos);
    EXPECT_NE(responseBody(bytes).find("<p>" + reason + "</p>"), std::string::npos);
}

TEST(StaticFileSender, ClientThatLeavesHalfwayEndsTheCopyQuietly) {
    // As every HTTPServer does when it is built.
    YSystem::ignoreBrokenPipes();
    RecordingEvents events;
    TempDirectory site;
    // 8 MiB is far more than the client reads, so the sender is still writing when the socket
    // closes.
    std::string path = site.write("big.bin", randomBytes(8 << 20));
    SocketPair pair;
    std::thread server([&] {
        HTTPResponse response(pair.server);
        sendStaticFile(response, path.c_str(), "application/octet-stream", false, "");
    });
    // Take the header block and the start of the body, then hang up.
    char buffer[4096];
    // MSG_WAITALL blocks until all 4096 bytes have arrived, so the hang-up comes mid-body.
    ssize_t got = ::recv(pair.client, buffer, sizeof buffer, MSG_WAITALL);
    EXPECT_EQ(got, static_cast<ssize_t>(sizeof buffer));
    ::close(pair.client);
    pair.client = -1;
    server.join();
    // No error line may be recorded for a client that leaves.
    EXPECT_TRUE(events.lines(-1).empty());
}

TEST(StaticFileSender, LogsTheFileItSends) {
    RecordingEvents events;
    TempDirectory site;
    std::string path = site.write("a.css", "body{}");
    sendFile(path, "text/css", false, "");
    // Size=6 is the length of "body{}". The line is looked for at level 2.
    EXPECT_TRUE(events.contains(2, "Send File: " + path + ", Size=6, MimeType=text/css"));
}
