/*
 * Byte-exact tests of HTTPResponse on one end of a socket pair: the header block, the status
 * table, error pages, redirects, and how the content flags shape what write sends. Most tests go
 * through bytesOf, which runs a lambda on a fresh response and returns every byte the client end
 * received. Other tests cover the state that decides whether an error page can still be sent,
 * tracing at level 3, handling of socket errors, and reading the request body.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

#include "http/HTTPResponse.h"
#include "support/TestSupport.h"

namespace {
// Everything a response writes when `use` has worked on it and the connection is closed.
std::string bytesOf(const std::function<void(HTTPResponse&)>& use) {
    // The response lives in its own scope and is destroyed before the server end closes, so
    // receiveAll reads up to end of stream and sees everything the response wrote.
    SocketPair pair;
    {
        HTTPResponse response(pair.server);
        use(response);
    }
    pair.server.close();
    return pair.receiveAll();
}

// The expected HTML page: the title is code plus reason, the heading the reason, and the paragraph
// the description exactly as passed, so callers pass text that is already escaped.
std::string errorPage(const char* title, const char* reason, const char* description) {
    return std::string(
               "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n"
               "<html><head>\n"
               "<title>") +
           title + "</title>\n</head><body>\n<h1>" + reason + "</h1>\n<p>" + description + "</p>\n</body></html>\n";
}
}

// With nothing set, the block is the status line, the Server line, Connection: close and an empty
// line, each ended by CRLF.
TEST(HTTPResponse, FreshResponseIsFourLinesWithCrLf) {
    EXPECT_EQ(bytesOf([](HTTPResponse& r) { r.writeHeaders(true); }),
              "HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\nConnection: close\r\n\r\n");
}

// Headers keep the order they were added in, duplicates are not merged, and addHeaderLine takes a
// finished 'Name: value' line; all of them sit after Server and before Connection.
TEST(HTTPResponse, HeaderLinesGoOutInOrderBetweenServerAndConnection) {
    std::string bytes = bytesOf([](HTTPResponse& r) {
        r.setStatus(404);
        r.addHeader("Content-Type", "text/html");
        r.addHeaderLine("X-Ready: made");
        r.addHeader("X-Twice", "same");
        r.addHeader("X-Twice", "same");
        r.writeHeaders(true);
    });
    EXPECT_EQ(bytes,
              "HTTP/1.1 404 Not Found\r\n"
              "Server: Zorvane V0.9\r\n"
              "Content-Type: text/html\r\n"
              "X-Ready: made\r\n"
              "X-Twice: same\r\n"
              "X-Twice: same\r\n"
              "Connection: close\r\n"
              "\r\n");
}

TEST(HTTPResponse, WriteHeadersWithoutConnectionClose) {
    EXPECT_EQ(bytesOf([](HTTPResponse& r) { r.writeHeaders(false); }),
              "HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\n\r\n");
}

namespace {
struct StatusCase {
    const char* name;
    unsigned code;
    const char* statusLine;
};
}  // namespace

// A code missing from the table keeps its number and gets 'Unknown status' as its reason, so 299
// and 0 still produce a status line.
TEST(HTTPResponse, StatusLineComesFromTheTable) {
    const StatusCase cases[] = {
        {"first row", 100, "HTTP/1.1 100 Continue"},
        {"moved", 302, "HTTP/1.1 302 Moved Temporarily"},
        {"timeout", 408, "HTTP/1.1 408 Request Timeout"},
        {"too long", 414, "HTTP/1.1 414 Request-URI Too Long"},
        {"last row", 505, "HTTP/1.1 505 HTTP Version Not Supported"},
        {"not in the table", 299, "HTTP/1.1 299 Unknown status"},
        {"zero", 0, "HTTP/1.1 0 Unknown status"},
    };
    for (const StatusCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::string bytes = bytesOf([&](HTTPResponse& r) {
            r.setStatus(row.code);
            r.writeHeaders(true);
        });
        EXPECT_EQ(bytes, std::string(row.statusLine) + "\r\nServer: Zorvane V0.9\r\nConnection: close\r\n\r\n");
    }
}

// lookupStatus writes back the code it was given for every input; among codes 0 to 999, exactly 37
// get a reason other than 'Unknown status'.
TEST(HTTPResponse, StatusTableHas37Rows) {
    int known = 0;
    for (unsigned code = 0; code < 1000; ++code) {
        HTTPStatus status{0, nullptr};
        lookupStatus(code, status);
        EXPECT_EQ(status.code, code);
        if (std::string(status.reason) != "Unknown status") ++known;
    }
    EXPECT_EQ(known, 37);
}

// sendError discards headers added earlier (X-Prepared is absent), adds its own Content-Type:
// text/html, and ends the block before the page.
TEST(HTTPResponse, ErrorPageByteForByte) {
    std::string bytes = bytesOf([](HTTPResponse& r) {
        r.addHeader("X-Prepared", "dropped");
        r.sendError(HTTPStatus::NOT_FOUND, "/missing.html");
    });
    EXPECT_EQ(bytes, "HTTP/1.1 404 Not Found\r\n"
                     "Server: Zorvane V0.9\r\n"
                     "Content-Type: text/html\r\n"
                     "Connection: close\r\n"
                     "\r\n" +
                         errorPage("404 Not Found", "Not Found", "/missing.html"));
}

// The description is HTML-escaped without looking for existing entities, so '&amp;' becomes
// '&amp;amp;'.
TEST(HTTPResponse, ErrorPageEscapesTheDescription) {
    std::string bytes = bytesOf([](HTTPResponse& r) {
        r.sendError(HTTPStatus::NOT_FOUND, "/<script>alert(\"x\")</script>&amp;");
    });
    EXPECT_EQ(responseBody(bytes),
              errorPage("404 Not Found", "Not Found", "/&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;amp;"));
}

// Each row reaches a state before sendError: nothing written, header block written, or part of the
// body written. Only the first still allows an error page.
TEST(HTTPResponse, ErrorPageOnlyWhileNothingWasSent) {
    struct Row {
        const char* name;
        std::function<void(HTTPResponse&)> before;
        const char* sent;
        HTTPResponse::State state;
    };
    const Row rows[] = {
        {"nothing sent", [](HTTPResponse&) {}, "", HTTPResponse::State::NOTHING_SENT},
        {"head sent", [](HTTPResponse& r) { r.writeHeaders(true); },
         "HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\nConnection: close\r\n\r\n", HTTPResponse::State::HEAD_SENT},
        {"body under way",
         [](HTTPResponse& r) {
             // With send-headers-first, the first write sends the block ahead of its data, which
             // moves the state to BODY_UNDER_WAY.
             r.setSendHeadersFirst(true);
             r.write("partial", 7);
         },
         "HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\nConnection: close\r\n\r\npartial", HTTPResponse::State::BODY_UNDER_WAY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SocketPair pair;
        HTTPResponse response(pair.server);
        row.before(response);
        EXPECT_EQ(response.getState(), row.state);
        response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, "Disk gone");
        pair.server.close();
        std::string bytes = pair.receiveAll();
        // From NOTHING_SENT the full 500 page goes out; 36 is the length of the expected status
        // line including its CRLF.
        if (row.state == HTTPResponse::State::NOTHING_SENT) {
            EXPECT_EQ(bytes.substr(0, 36), "HTTP/1.1 500 Internal Server Error\r\n");
            EXPECT_FALSE(response.isAbandoned());
            continue;
        }
        // After a part of the answer the connection is reset instead: no page is appended.
        EXPECT_EQ(bytes, row.sent);
        EXPECT_TRUE(response.isAbandoned());
    }
}

// Even with content-ends-headers set, sendError writes the complete block, including its empty
// line, before the page.
TEST(HTTPResponse, ErrorPageAfterContentEndsHeadersStillEndsItsOwnBlock) {
    std::string bytes = bytesOf([](HTTPResponse& r) {
        r.setContentEndsHeaders(true);
        r.sendError(HTTPStatus::BAD_REQUEST, "x");
    });
    EXPECT_EQ(bytes.substr(0, bytes.find("<!DOCTYPE")),
              "HTTP/1.1 400 Bad Request\r\nServer: Zorvane V0.9\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
}

// redirect drops earlier headers such as Content-Type, answers 301 with a Location line, and sends
// no body.
TEST(HTTPResponse, RedirectIs301WithLocationAndNoBody) {
    std::string bytes = bytesOf([](HTTPResponse& r) {
        r.addHeader("Content-Type", "text/html");
        r.redirect("/dir/");
    });
    EXPECT_EQ(bytes, "HTTP/1.1 301 Moved Permanently\r\nServer: Zorvane V0.9\r\nLocation: /dir/\r\n"
                     "Connection: close\r\n\r\n");
}

// With content-ends-headers, the block stops after Connection: close with no empty line. The first
// write's own header lines and empty line complete it, and later writes append to the body.
TEST(HTTPResponse, ContentEndsHeadersLeavesTheEmptyLineToTheContent) {
    std::string bytes = bytesOf([](HTTPResponse& r) {
        r.setContentEndsHeaders(true);
        r.addHeader("X-A", "1");
        std::string content = "Content-Type: text/plain\r\n\r\nhello";
        r.write(content.data(), content.size());
        r.write(" world", 6);
    });
    EXPECT_EQ(bytes, "HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\nX-A: 1\r\nConnection: close\r\n"
                     "Content-Type: text/plain\r\n\r\nhello world");
}

TEST(HTTPResponse, SendHeadersFirstWithEmptyWriteSendsOnlyTheBlock) {
    std::string bytes = bytesOf([](HTTPResponse& r) {
        r.setSendHeadersFirst(true);
        r.write("", 0);
    });
    EXPECT_EQ(bytes, "HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\nConnection: close\r\n\r\n");
}

// Under send-headers-first, the block goes out with the first write only, even an empty one; the
// second write adds just its data.
TEST(HTTPResponse, SendHeadersFirstSendsTheBlockOnce) {
    std::string bytes = bytesOf([](HTTPResponse& r) {
        r.setSendHeadersFirst(true);
        r.write("ab", 2);
        r.write("cd", 2);
    });
    EXPECT_EQ(bytes, "HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\nConnection: close\r\n\r\nabcd");
}

// Without either flag, write puts the data on the socket unchanged, with no header block at all.
TEST(HTTPResponse, WithoutFlagsWriteSendsOnlyTheData) {
    EXPECT_EQ(bytesOf([](HTTPResponse& r) { r.write("raw", 3); }), "raw");
}

// In head-only mode, write still sends the pending block but drops the data, and sendError sends
// its block without the page. Content-Length: 3 stays even though no body follows.
TEST(HTTPResponse, HeadOnlySuppressesBodiesAndPagesButNotBlocks) {
    EXPECT_EQ(bytesOf([](HTTPResponse& r) {
                  r.setHeadOnly(true);
                  r.setSendHeadersFirst(true);
                  r.addHeader("Content-Length", "3");
                  r.write("abc", 3);
              }),
              "HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\nContent-Length: 3\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(bytesOf([](HTTPResponse& r) {
                  r.setHeadOnly(true);
                  r.sendError(HTTPStatus::NOT_FOUND, "/x");
              }),
              "HTTP/1.1 404 Not Found\r\nServer: Zorvane V0.9\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
}

// RecordingEvents captures trace lines. At level 3 the block is logged between two marker lines,
// without its final empty line.
TEST(HTTPResponse, TracesTheBlockAtLevel3) {
    RecordingEvents events;
    bytesOf([](HTTPResponse& r) { r.writeHeaders(true); });
    std::vector<std::string> expected = {"--- WRITE HTTP-Header ---",
                                         "HTTP/1.1 200 OK\r\nServer: Zorvane V0.9\r\nConnection: close\r\n",
                                         "-------------------------"};
    EXPECT_EQ(events.lines(3), expected);
}

// With the client end closed, every write fails. IGNORE makes sendError swallow the
// YSocketException, while the default sendError, redirect and writeHeaders let it through.
TEST(HTTPResponse, SocketErrorsAreSwallowedOnlyWhenAskedTo) {
    SocketPair pair;
    ::close(pair.client);
    pair.client = -1;
    HTTPResponse response(pair.server);
    EXPECT_NO_THROW(response.sendError(HTTPStatus::BAD_REQUEST, "x", HTTPResponse::OnSocketError::IGNORE));
    EXPECT_THROW(response.sendError(HTTPStatus::BAD_REQUEST, "x"), YSocketException);
    EXPECT_THROW(response.redirect("/x/"), YSocketException);
    EXPECT_THROW(response.writeHeaders(true), YSocketException);
}

TEST(HTTPResponse, ReadDeliversTheBodyAfterTheHead) {
    SocketPair pair;
    pair.send("0123456789", true);
    HTTPResponse response(pair.server);
    std::string body;
    // The 4-byte buffer takes the ten bytes as 4, 4 and 2, and a read returning 0 ends the loop.
    char buffer[4];
    while (unsigned long got = response.read(buffer, sizeof buffer)) body.append(buffer, got);
    EXPECT_EQ(body, "0123456789");
}
