#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "events/ClientErrorLog.h"
#include "support/TestSupport.h"

namespace {
using namespace std::chrono_literals;

size_t countContaining(const std::vector<std::string>& lines, const std::string& text) {
    size_t count = 0;
    for (const std::string& line : lines) count += line.find(text) != std::string::npos;
    return count;
}

struct StartCase {
    const char* name;
    std::string bytes;
    // The client ends its sending direction after the bytes.
    bool thenEnd;
    const char* statusLine;
    const char* errorLine;
};
}  // namespace

// The server's head deadline is 30 s; every answer here must come long before it.
TEST(HTTPConnection, AnswersBytesBeforeARequestAsSoonAsTheyCome) {
    resetClientErrorLog();
    TempDirectory site;
    site.write("a.txt", "A");
    site.write("index.htm", "INDEX");
    RecordingEvents events;
    RunningServer server(site.path(), 30000ms);
    // The first bytes of a TLS ClientHello, as a browser sends them to a plain port.
    const std::string hello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\x8a\x1f\xe0\x00\x7f", 16);
    std::string hundredAndOne = "GET /a.txt HTTP/1.1\r\n";
    for (int i = 0; i < 101; ++i) hundredAndOne += "X-" + std::to_string(i) + ": v\r\n";
    const StartCase cases[] = {
        {"an empty line, then the end", "\r\n", true, "", ""},
        {"two empty lines, then the end", "\r\n\r\n", true, "", ""},
        {"bare line feeds, then the end", "\n\n", true, "", ""},
        {"empty lines before a request", "\r\n\r\nGET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false,
         "HTTP/1.1 200 OK", ""},
        {"a TLS handshake", hello, false, "HTTP/1.1 400 Bad Request",
         "Bad HTTP request. A request cannot begin with byte 0x16."},
        {"a blank after an empty line", "\r\n GET /a.txt HTTP/1.1\r\n", false, "HTTP/1.1 400 Bad Request",
         "Bad HTTP request. A request cannot begin with byte 0x20."},
        {"101 header lines", hundredAndOne, false, "HTTP/1.1 400 Bad Request", "More than 100 header lines."},
    };
    for (const StartCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> errorsBefore = events.lines(-1);
        size_t connectedBefore = countContaining(events.lines(2), "Client connected");
        TestClient client(server.port());
        client.send(row.bytes);
        if (row.thenEnd) client.endSending();
        // An answer or the close, well before the head deadline.
        ASSERT_TRUE(client.answers(5000ms));
        std::string response = client.receiveAll();
        EXPECT_EQ(statusLineOf(response), row.statusLine);
        if (*row.statusLine == '\0') {
            EXPECT_EQ(response, "");
        } else if (std::string(row.statusLine) == "HTTP/1.1 200 OK") {
            EXPECT_EQ(responseBody(response), "A");
        }
        // Only an answered request was dispatched.
        EXPECT_EQ(countContaining(events.lines(2), "Client connected"), connectedBefore + (*row.statusLine ? 1 : 0));
        std::vector<std::string> errors = events.lines(-1);
        errors.erase(errors.begin(), errors.begin() + static_cast<long>(errorsBefore.size()));
        if (*row.errorLine == '\0') {
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_EQ(errors, std::vector<std::string>{row.errorLine});
        }
    }
}

// Each byte read on its own: the head is found as if it had come at once.
TEST(HTTPConnection, AHeadSentAByteAtATimeIsAnsweredAsAWholeOne) {
    TempDirectory site;
    site.write("a.txt", "A");
    RunningServer server(site.path());
    const std::string head = "\r\nGET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\n\r\n";
    std::string whole = httpExchange(server.port(), head);
    ASSERT_EQ(statusLineOf(whole), "HTTP/1.1 200 OK");
    TestClient client(server.port());
    for (char c : head) {
        client.send(std::string(1, c));
        // The trickle is what is tested: each byte its own segment.
        std::this_thread::sleep_for(2ms);
    }
    std::string trickled = client.receiveAll();
    EXPECT_EQ(maskDate(trickled), maskDate(whole));
    EXPECT_EQ(responseBody(trickled), "A");
}
