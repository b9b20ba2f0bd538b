/*
 * Starts a real server on a temporary document root for each test and talks HTTP to it over
 * loopback, checking the exact bytes of the answer and what reaches the recorded event lines.
 * Table-driven tests pair each request with its expected answer. The error-log tests count lines
 * at level -1 before and after each exchange and call resetClientErrorLog first. That matters
 * because error-log entries are rate limited, so leftover state would change the counts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "events/ClientErrorLog.h"
#include "support/TestSupport.h"

namespace {
using namespace std::chrono_literals;

// Keeps everything before the first CRLF; a response without one comes back whole, so an empty
// reply compares as "".
std::string statusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }

// Builds the full error page; statusLine + 9 skips "HTTP/1.1 " so the title becomes e.g. "400 Bad
// Request" while the h1 carries only the reason.
std::string errorResponse(const char* statusLine, const char* reason, const std::string& description) {
    return std::string(statusLine) + "\r\nServer: Zorvane V0.9\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
           "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>" +
           (statusLine + 9) + "</title>\n</head><body>\n<h1>" + reason + "</h1>\n<p>" + description +
           "</p>\n</body></html>\n";
}
}

namespace {
// One malformed or failing request, the exact bytes expected back, and whether it adds one
// error-log line.
struct FailureCase {
    const char* name;
    std::string request;
    std::string response;
    bool logged;
};
}  // namespace

TEST(HTTPWorker, AnswersFailedRequestsWithTheirPages) {
    // Eight rows expect a log line; the log takes ten a minute, so the allowance must start fresh
    // or later rows would see no line.
    resetClientErrorLog();
    TempDirectory site;
    site.write("a.txt", "A");
    RecordingEvents events;
    RunningServer server(site.path());
    const FailureCase cases[] = {
        {"unknown method", "OPTIONS / HTTP/1.1\r\n\r\n",
         errorResponse("HTTP/1.1 400 Bad Request", "Bad Request", "Unknown HTTP method 'OPTIONS'"), true},
        {"header without colon", "GET / HTTP/1.1\r\nbroken\r\n\r\n",
         errorResponse("HTTP/1.1 400 Bad Request", "Bad Request", "Bad HTTP request. Header delimer ':' not found."),
         true},
        {"invalid query", "GET /a.txt?x=%zz HTTP/1.1\r\n\r\n",
         errorResponse("HTTP/1.1 400 Bad Request", "Bad Request", "Invalid URL-Encoding format."), true},
        {"negative length", "POST /a.txt HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
         errorResponse("HTTP/1.1 400 Bad Request", "Bad Request", "Invalid Content-Length."), true},
        {"climbs above the root", "GET /../etc/passwd HTTP/1.1\r\n\r\n",
         errorResponse("HTTP/1.1 400 Bad Request", "Bad Request", "Bad HTTP request. Path above the document root."),
         true},
        {"request line over 8 KiB", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",
         errorResponse("HTTP/1.1 414 Request-URI Too Long", "Request-URI Too Long",
                       "Request line longer than 8192 bytes."),
         true},
        {"HEAD of a bad request gets no page", "HEAD /%00 HTTP/1.1\r\nX: 1\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nServer: Zorvane V0.9\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n", true},
        {"missing file", "GET /none.txt HTTP/1.1\r\n\r\n",
         errorResponse("HTTP/1.1 404 Not Found", "Not Found", "/none.txt"), false},
        {"HEAD with a bad header line gets no page", "HEAD / HTTP/1.1\r\nbroken\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nServer: Zorvane V0.9\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n", true},
    };
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Counting per row rather than in total ties each expected log line to the request that
        // caused it.
        size_t errorsBefore = events.lines(-1).size();
        // HEAD rows expect the head alone; the missing-file row answers 404 but logs nothing.
        EXPECT_EQ(httpExchange(server.port(), row.request), row.response);
        EXPECT_EQ(events.lines(-1).size(), errorsBefore + (row.logged ? 1 : 0));
    }
}

// A client sending garbage in a loop must not grow error.log without bound.
TEST(HTTPWorker, MalformedRequestsReachTheErrorLogAtMostTenTimesAMinute) {
    // Without the reset, earlier tests' entries would eat into the ten allowed here.
    resetClientErrorLog();
    TempDirectory site;
    RecordingEvents events;
    RunningServer server(site.path());
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        // Every request is still answered with 400; only the logging is capped.
        EXPECT_EQ(statusLine(httpExchange(server.port(), "GET / HTTP/1.1\r\nbroken\r\n\r\n")), "HTTP/1.1 400 Bad Request");
    }
    // 30 malformed requests sent, only 10 logged.
    EXPECT_EQ(events.lines(-1).size(), 10u);
}

TEST(HTTPWorker, ServesARequestAndLogsTheClient) {
    TempDirectory site;
    site.write("a.txt", "A");
    RecordingEvents events;
    RunningServer server(site.path());
    std::string response = httpExchange(server.port(), "GET /a.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(statusLine(response), "HTTP/1.1 200 OK");
    EXPECT_EQ(responseBody(response), "A");
    // A served request logs the client at level 2.
    EXPECT_TRUE(events.contains(2, "Client connected: 127.0.0.1"));
}

TEST(HTTPWorker, ConnectionWithoutAByteIsClosedUnanswered) {
    TempDirectory site;
    site.write("index.htm", "INDEX");
    RecordingEvents events;
    // A 1000 ms head deadline keeps the silent cases short.
    RunningServer server(site.path(), 1000ms);
    // Silent past the head deadline: closed without an answer.
    TestClient silent(server.port());
    EXPECT_EQ(silent.receiveAll(), "");
    // Empty lines only, then silence: as if nothing had come.
    TestClient blank(server.port());
    blank.send("\r\n\r\n");
    // Blank lines before any request line count as nothing received, so no 400 either.
    EXPECT_EQ(blank.receiveAll(), "");
    // Closed at once, as browsers do with connections opened in advance: nothing is dispatched.
    TestClient unused(server.port());
    unused.close();
    // Waits up to 5 s (500 × 10 ms) for the server to drop all three connections before checking
    // counts.
    for (int i = 0; i < 500 && server.get().getConnectionCount() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.get().getConnectionCount(), 0u);
    EXPECT_FALSE(events.contains(2, "Client connected: 127.0.0.1"));
    // None of the three connections may produce an error-log line.
    EXPECT_TRUE(events.lines(-1).empty());
}

TEST(HTTPWorker, TricklingClientCannotOutlastTheHeadDeadline) {
    TempDirectory site;
    RunningServer server(site.path(), 1000ms);
    TestClient trickler(server.port());
    trickler.send("GET / HTTP/1.1\r\nX-Slow: ");
    // A byte every 300 ms keeps each single receive well inside its 1000 ms; only the deadline
    // for the whole head can end this. The loop gives up after 40 bytes (12 s).
    int sent = 0;
    // Stops as soon as the server sends anything; each pass takes about 300 ms.
    while (sent < 40 && !trickler.answers(300ms)) {
        trickler.send("a");
        ++sent;
    }
    // Reaching 40 would mean the head deadline never fired within about 12 s.
    EXPECT_LT(sent, 40);
    EXPECT_EQ(statusLine(trickler.receiveAll()), "HTTP/1.1 408 Request Timeout");
}

TEST(HTTPWorker, AnUnreadBodyIsDrainedSoTheClientReadsTheAnswer) {
    TempDirectory site;
    site.write("a.txt", "A");
    RunningServer server(site.path());
    struct Row {
        const char* name;
        const char* requestLine;
        const char* statusLine;
    };
    const Row rows[] = {
        {"static file", "POST /a.txt HTTP/1.1", "HTTP/1.1 200 OK"},
        {"missing file", "POST /none.txt HTTP/1.1", "HTTP/1.1 404 Not Found"},
        {"refused method", "PUT /a.txt HTTP/1.1", "HTTP/1.1 501 Not Implemented"},
    };
    // Sent whole before the answer is read, as common clients do; more than the socket
    // buffers hold, so the server answers while the body is still coming.
    const std::string body(16u << 20, 'b');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestClient client(server.port());
        // Content-Length is 16777216 (16 << 20).
        std::string head = std::string(row.requestLine) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        // If the server closed with body bytes unread, the client could be reset before reading;
        // draining prevents that.
        EXPECT_TRUE(client.trySend(head + body)) << "reset while sending";
        EXPECT_EQ(statusLine(client.receiveAll()), row.statusLine);
    }
}

TEST(HTTPWorker, ChunkedBodiesReachScriptsDecoded) {
    TempDirectory site;
    // The script prints the CONTENT_LENGTH it received, a colon, then that many body bytes, so
    // decoded chunks 5 + 6 show as "11:hello world".
    site.write("echo.sh", "printf 'Content-Type: text/plain\\r\\n\\r\\n'; printf '%s:' \"$CONTENT_LENGTH\"; head -c \"$CONTENT_LENGTH\"\n");
    // Maps the .sh extension to the sh interpreter.
    site.write("cfg/cgi.txt", ".sh;sh\n");
    // The third argument points the server at the cfg directory holding cgi.txt.
    RunningServer server(site.path(), 30000ms, site.file("cfg"));
    struct Row {
        const char* name;
        std::string body;
        const char* statusLine;
        const char* answer;
    };
    const Row rows[] = {
        {"two chunks, an extension and a trailer", "5\r\nhello\r\n6;x=1\r\n world\r\n0\r\nX-T: 1\r\n\r\n", "HTTP/1.1 200 OK",
         "11:hello world"},
        {"empty", "0\r\n\r\n", "HTTP/1.1 200 OK", "0:"},
        {"size that is no number", "zz\r\nhello\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr},
        {"chunk longer than its size", "2\r\nhello\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string response = httpExchange(
            server.port(), "POST /echo.sh HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + row.body);
        EXPECT_EQ(statusLine(response), row.statusLine);
        // Rows with a 400 have no body to compare.
        if (row.answer) {
            EXPECT_EQ(responseBody(response), row.answer);
        }
    }
}
