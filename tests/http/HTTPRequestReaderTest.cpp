/*
 * Tests how a raw request head becomes an HTTPRequest. readHead writes the bytes into one end of a
 * socket pair and collects the head's lines from the server end with readHeadFrom under a
 * deadline; parseHead then passes those lines to HTTPRequestReader::parse. Limit refusals surface
 * from reading, malformed content from parsing, and both reach the tests as exceptions. The tables
 * cover method and protocol folding, refusal messages, header fields, host and port, body length
 * and type, target normalisation, paths above the root, head limits, the deadline and the level-3
 * trace.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/HTTPRequestReader.h"
#include "http/HTTPResponse.h"
#include "support/HeadReading.h"
#include "support/TestSupport.h"

namespace {
// One connection's worth of parsing: the head goes in through a socket pair, as a client sends it.
namespace {
// Members initialise in declaration order: the response is built on pair.server and the request on
// the response, so pair must come first. The object is handed out through unique_ptr, so it is
// never moved after these members are built on each other.
struct Parsed {
    SocketPair pair;
    HTTPResponse response{pair.server};
    HTTPRequest request{response};
    std::vector<YString> lines;
};
}  // namespace

std::unique_ptr<Parsed> readHead(const std::string& raw, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    auto parsed = std::make_unique<Parsed>();
    parsed->pair.send(raw, true);
    // Only the head's lines are taken; bytes after the empty line stay in the socket, where the
    // bare-line-feed test reads them through the response.
    parsed->lines = readHeadFrom(parsed->pair.server, deadline);
    return parsed;
}

// A refusal propagates as an exception, so a caller receives either a fully parsed object or
// nothing.
std::unique_ptr<Parsed> parseHead(const std::string& raw) {
    auto parsed = readHead(raw);
    HTTPRequestReader::parse(parsed->lines, parsed->request);
    return parsed;
}

// The message of the HTTPHeaderException that parsing `raw` throws, or "" when none is thrown.
std::string refusal(const std::string& raw) {
    // Only HTTPHeaderException counts as a refusal here; any other exception escapes and fails the
    // test.
    try {
        parseHead(raw);
    } catch (const HTTPHeaderException& e) {
        return e.toString().str();
    }
    return "";
}
}

namespace {
// The expected methodIndex values are GET 0, HEAD 1, POST 2, PUT 3 and DELETE 4.
struct MethodCase {
    const char* name;
    const char* requestLine;
    const char* method;
    int methodIndex;
    const char* protocol;
};
}  // namespace

// The "no protocol" row shows that a request line of only a method and a target is accepted, with
// an empty protocol.
TEST(HTTPRequestReader, FoldsTheCaseOfMethodAndProtocol) {
    const MethodCase cases[] = {
        {"GET", "GET / HTTP/1.1", "GET", 0, "HTTP/1.1"},
        {"lower-case GET and protocol", "get /index.html http/1.0", "GET", 0, "HTTP/1.0"},
        {"HEAD", "HEAD / HTTP/1.1", "HEAD", 1, "HTTP/1.1"},
        {"mixed-case POST", "pOsT / HTTP/1.1", "POST", 2, "HTTP/1.1"},
        {"PUT", "PUT / HTTP/1.1", "PUT", 3, "HTTP/1.1"},
        {"DELETE", "delete / HTTP/1.1", "DELETE", 4, "HTTP/1.1"},
        {"no protocol", "GET /", "GET", 0, ""},
    };
    for (const MethodCase& row : cases) {
        SCOPED_TRACE(row.name);
        auto parsed = parseHead(std::string(row.requestLine) + "\r\n\r\n");
        EXPECT_EQ(parsed->request.method, row.method);
        EXPECT_EQ(parsed->request.methodIndex, row.methodIndex);
        EXPECT_EQ(parsed->request.protocol, row.protocol);
    }
}

namespace {
struct RefusalCase {
    const char* name;
    std::string raw;
    const char* message;
};
}  // namespace

// An unknown method is shown upper-cased, with control bytes, backslash and bytes above 0x7F
// written as \x and two upper-case hex digits, and a long method is cut short with "...". A folded
// continuation line is refused as a field without a colon. Content-Length and Transfer-Encoding
// together are refused in either order and in any letter case.
TEST(HTTPRequestReader, RefusesMalformedHeadsWithTheirMessages) {
    const RefusalCase cases[] = {
        {"unknown method", "OPTIONS / HTTP/1.1\r\n\r\n", "Unknown HTTP method 'OPTIONS'"},
        {"unknown method is upper-cased", "patch / HTTP/1.1\r\n\r\n", "Unknown HTTP method 'PATCH'"},
        {"bytes of a method shown escaped", "G\x16\x03\\\xff / HTTP/1.1\r\n\r\n",
         "Unknown HTTP method 'G\\x16\\x03\\x5C\\xFF'"},
        {"a long method cut", std::string(100, 'X') + " / HTTP/1.1\r\n\r\n",
         "Unknown HTTP method 'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX...'"},
        {"header without colon", "GET / HTTP/1.1\r\nX-Test yes\r\n\r\n",
         "Bad HTTP request. Header delimer ':' not found."},
        {"folded continuation line", "GET / HTTP/1.1\r\nX-Test: a\r\n  continued\r\n\r\n",
         "Bad HTTP request. Header delimer ':' not found."},
        {"invalid query escape", "GET /s?a=%G1 HTTP/1.1\r\n\r\n", "Invalid URL-Encoding format."},
        {"half an escape in the query", "GET /s?a=%4x&b HTTP/1.1\r\n\r\n", "Invalid URL-Encoding format."},
        {"length and transfer coding together",
         "POST /s HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
         "Content-Length together with Transfer-Encoding."},
        {"transfer coding and length together",
         "POST /s HTTP/1.1\r\ntransfer-encoding: chunked\r\ncontent-length: 5\r\n\r\n",
         "Content-Length together with Transfer-Encoding."},
    };
    for (const RefusalCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refusal(row.raw), row.message);
    }
}

// Fields are split at the first colon only, so "a:b" stays whole, and the blanks around a value
// are trimmed ("  curl/8  " becomes "curl/8"). Names are upper-cased, so Cookie and cookie are the
// same field and the later value, b=2, wins. That leaves four fields: X-TEST, USER-AGENT, COOKIE
// and EMPTY.
TEST(HTTPRequestReader, SplitsHeaderFieldsAtTheFirstColonAndUpperCasesNames) {
    auto parsed = parseHead(
        "GET / HTTP/1.1\r\n"
        "X-Test: a:b\r\n"
        "user-agent:  curl/8  \r\n"
        "Cookie: a=1\r\n"
        "cookie: b=2\r\n"
        "Empty:\r\n"
        "\r\n");
    const HTTPRequest& request = parsed->request;
    EXPECT_EQ(request.getHeader("X-TEST"), "a:b");
    EXPECT_EQ(request.userAgent, "curl/8");
    EXPECT_EQ(request.getHeader("USER-AGENT"), "curl/8");
    EXPECT_EQ(request.getHeader("COOKIE"), "b=2");
    EXPECT_EQ(request.headers.size(), 4u);
    EXPECT_EQ(request.getHeader("EMPTY"), "");
    // A non-null find tells a present but empty field apart from an absent one, which getHeader's
    // empty result cannot do.
    EXPECT_NE(request.headers.find("EMPTY"), nullptr);
}

namespace {
struct HostCase {
    const char* name;
    const char* value;
    const char* host;
    const char* hostWithPort;
};
}  // namespace

// The colons inside an IPv6 literal's brackets are not taken as the port separator: "[::1]:8080"
// gives host "[::1]", and "[::1]" alone keeps its brackets.
TEST(HTTPRequestReader, HostDropsThePortButHostWithPortKeepsIt) {
    const HostCase cases[] = {
        {"name and port", "127.0.0.1:8080", "127.0.0.1", "127.0.0.1:8080"},
        {"name alone", "example.test", "example.test", "example.test"},
        {"IPv6 literal with port", "[::1]:8080", "[::1]", "[::1]:8080"},
        {"IPv6 literal alone", "[::1]", "[::1]", "[::1]"},
    };
    for (const HostCase& row : cases) {
        SCOPED_TRACE(row.name);
        auto parsed = parseHead(std::string("GET / HTTP/1.1\r\nHost: ") + row.value + "\r\n\r\n");
        EXPECT_EQ(parsed->request.host, row.host);
        // The stored HOST field holds the port-less form as well, so parsing rewrites the field
        // rather than only filling the host member.
        EXPECT_EQ(parsed->request.getHeader("HOST"), row.host);
        EXPECT_EQ(parsed->request.hostWithPort, row.hostWithPort);
    }
}

// An absolute-form target wins over the Host field: "other" is discarded, and the HOST field takes
// the target's host without its port.
TEST(HTTPRequestReader, AbsoluteFormTargetNamesTheHost) {
    auto parsed = parseHead("GET http://example.test:8080/a.html HTTP/1.1\r\nHost: other\r\n\r\n");
    EXPECT_EQ(parsed->request.host, "example.test");
    EXPECT_EQ(parsed->request.hostWithPort, "example.test:8080");
    EXPECT_EQ(parsed->request.getHeader("HOST"), "example.test");
}

namespace {
struct LengthCase {
    const char* name;
    const char* fields;
    bool refused;
    int32_t contentLength;
};
}  // namespace

// Only plain decimal digits up to 2147483647, the largest 32-bit signed value, are accepted.
// Repeated fields pass only when they agree; a sign, an empty value, trailing letters and
// 2147483648 are all refused.
TEST(HTTPRequestReader, ContentLengthMustBePlainDecimalWithin32Bits) {
    const LengthCase cases[] = {
        {"absent", "", false, 0},
        {"mixed case name", "Content-Length: 12\r\n", false, 12},
        {"lower case name", "content-length: 12\r\n", false, 12},
        {"zero", "Content-Length: 0\r\n", false, 0},
        {"largest", "Content-Length: 2147483647\r\n", false, 2147483647},
        {"two that agree", "Content-Length: 5\r\nContent-Length: 5\r\n", false, 5},
        {"letters", "Content-Length: abc\r\n", true, 0},
        {"negative", "Content-Length: -1\r\n", true, 0},
        {"too big", "Content-Length: 2147483648\r\n", true, 0},
        {"far too big", "Content-Length: 99999999999999999999\r\n", true, 0},
        {"digits then letters", "Content-Length: 12abc\r\n", true, 0},
        {"plus sign", "Content-Length: +5\r\n", true, 0},
        {"empty", "Content-Length:\r\n", true, 0},
        {"two that disagree", "Content-Length: 5\r\nContent-Length: 6\r\n", true, 0},
    };
    for (const LengthCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::string raw = std::string("POST /form HTTP/1.1\r\n") + row.fields + "\r\n";
        if (row.refused) {
            EXPECT_THROW(parseHead(raw), HTTPHeaderException);
            continue;
        }
        EXPECT_EQ(parseHead(raw)->request.contentLength, row.contentLength);
    }
}

// contentType ends before the first semicolon, while contentTypeFull keeps the parameters; without
// a semicolon the two are equal.
TEST(HTTPRequestReader, ContentTypeIsSplitAtItsFirstSemicolon) {
    auto parsed = parseHead("POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=----xyz\r\n\r\n");
    EXPECT_EQ(parsed->request.contentType, "multipart/form-data");
    EXPECT_EQ(parsed->request.contentTypeFull, "multipart/form-data; boundary=----xyz");
    auto plain = parseHead("POST / HTTP/1.1\r\nContent-Type: text/plain\r\n\r\n");
    EXPECT_EQ(plain->request.contentType, "text/plain");
    EXPECT_EQ(plain->request.contentTypeFull, "text/plain");
}

namespace {
struct TargetCase {
    const char* name;
    const char* target;
    const char* requestUri;
    const char* scriptName;
    const char* queryString;
};
}  // namespace

// requestUri keeps the target as sent, except that a leading slash is added, runs of slashes and
// backslashes in the path fold to one slash, and an absolute-form target loses its scheme and
// authority. scriptName is further percent-decoded with dot segments resolved, and there an
// encoded slash or backslash separates segments. Invalid or trailing escapes stay literal, and the
// query is never folded or decoded.
TEST(HTTPRequestReader, NormalisesTheTargetAndDecodesThePath) {
    const TargetCase cases[] = {
        {"adds a leading slash", "a.html", "/a.html", "/a.html", ""},
        {"folds slash runs", "a//b", "/a/b", "/a/b", ""},
        {"folds backslashes", "/a/\\\\b\\c", "/a/b/c", "/a/b/c", ""},
        {"splits the query raw", "/cgi/test.php?x=1&y=a+b", "/cgi/test.php?x=1&y=a+b", "/cgi/test.php", "x=1&y=a+b"},
        {"only the first ? splits", "/s?a=1?b=2", "/s?a=1?b=2", "/s", "a=1?b=2"},
        {"escapes in the query stay", "/s?q=%41%4a", "/s?q=%41%4a", "/s", "q=%41%4a"},
        {"decodes the path", "/my%20page.html", "/my%20page.html", "/my page.html", ""},
        {"lower-case hex in the path", "/%7euser/", "/%7euser/", "/~user/", ""},
        {"an invalid escape stays", "/100%zz", "/100%zz", "/100%zz", ""},
        {"a trailing percent stays", "/a%", "/a%", "/a%", ""},
        {"resolves dot", "/a/./b", "/a/./b", "/a/b", ""},
        {"resolves dot dot", "/a/b/../c", "/a/b/../c", "/a/c", ""},
        {"dot dot at the end keeps a directory", "/a/b/..", "/a/b/..", "/a/", ""},
        {"dot at the end keeps a directory", "/a/.", "/a/.", "/a/", ""},
        {"encoded dots resolve too", "/a/%2e%2E/b", "/a/%2e%2E/b", "/b", ""},
        {"encoded slash separates", "/a%2fb", "/a%2fb", "/a/b", ""},
        {"encoded backslash separates", "/a%5cb", "/a%5cb", "/a/b", ""},
        {"dots inside names stay", "/a..b/...", "/a..b/...", "/a..b/...", ""},
        {"root", "/", "/", "/", ""},
        {"keeps the final slash", "/dir/", "/dir/", "/dir/", ""},
        {"climb back to the root", "/a/..", "/a/..", "/", ""},
        {"slashes in the query stay", "/s.php?next=http://h//a\\b", "/s.php?next=http://h//a\\b", "/s.php",
         "next=http://h//a\\b"},
        {"absolute form", "http://localhost:8080/a//index.html?x=1", "/a/index.html?x=1", "/a/index.html", "x=1"},
        {"absolute form, scheme in capitals", "HTTPS://h/b", "/b", "/b", ""},
        {"absolute form without a path", "http://h:1?q=1", "/?q=1", "/", "q=1"},
        {"a scheme later in the path is a path", "/http://x", "/http:/x", "/http:/x", ""},
    };
    for (const TargetCase& row : cases) {
        SCOPED_TRACE(row.name);
        auto parsed = parseHead(std::string("GET ") + row.target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(parsed->request.requestUri, row.requestUri);
        EXPECT_EQ(parsed->request.scriptName, row.scriptName);
        EXPECT_EQ(parsed->request.queryString, row.queryString);
        std::string uri = row.requestUri;
        // The raw path is requestUri up to the first '?'; for "/cgi/test.php?x=1&y=a+b" it is
        // "/cgi/test.php".
        EXPECT_EQ(parsed->request.getRawPath(), uri.substr(0, uri.find('?')));
    }
}

// Decoding happens before dot segments are resolved, so encoded dots and encoded slash or
// backslash separators can climb too, and each such climb above the root is refused. An encoded
// NUL anywhere in the path is refused as well.
TEST(HTTPRequestReader, RefusesPathsThatClimbAboveTheRootOrHoldNul) {
    const char* targets[] = {
        "/../etc/passwd",
        "/a/%2e%2e/%2e%2e/x",
        "/a/../../x",
        "/..",
        "..",
        "/%2E%2E/x",
        "/a%2f..%2f..%2fx",
        "/..%5cx",
        "/a%00.html",
        "/%00",
    };
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        EXPECT_THROW(parseHead(std::string("GET ") + target + " HTTP/1.1\r\n\r\n"), HTTPHeaderException);
    }
}

// The last line, which lacks a line end, still counts as a line, so the Host field is parsed from
// it.
TEST(HTTPRequestReader, EndOfStreamBeforeTheEmptyLineParsesWhatCame) {
    auto parsed = parseHead("GET /a.html HTTP/1.1\r\nHost: example.test");
    EXPECT_EQ(parsed->lines.size(), 2u);
    EXPECT_EQ(parsed->request.scriptName, "/a.html");
    EXPECT_EQ(parsed->request.host, "example.test");
}

// The inputs holding only empty lines are read but not parsed, since they give no request line at
// all.
TEST(HTTPRequestReader, EmptyLinesBeforeTheRequestLineAreSkipped) {
    const std::string nothing[] = {"", "\r\n", "\n", "\r\n\n\r\n"};
    for (const std::string& raw : nothing) {
        SCOPED_TRACE(raw);
        EXPECT_TRUE(readHead(raw)->lines.empty());
    }
    auto parsed = parseHead("\r\n\nGET /other HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(parsed->lines.size(), 2u);
    EXPECT_EQ(parsed->request.method, "GET");
    EXPECT_EQ(parsed->request.scriptName, "/other");
    EXPECT_EQ(parsed->request.host, "a");
}

// Bare line feeds end the lines and the head. The reader stops exactly after the empty line, so
// all 4 body bytes are still there for response.read.
TEST(HTTPRequestReader, AcceptsBareLineFeedsAndLeavesTheBodyUnread) {
    auto parsed = parseHead("POST /form HTTP/1.1\nContent-Length: 4\n\nbody");
    EXPECT_EQ(parsed->request.contentLength, 4);
    char body[16] = {};
    EXPECT_EQ(parsed->response.read(body, sizeof body), 4u);
    EXPECT_EQ(std::string(body, 4), "body");
}

// 8192 bytes passes, while 8193 is refused already during reading, before parse runs. 20000 bytes
// with no line end are refused too, so the limit applies without waiting for a line end.
TEST(HTTPRequestReader, RequestLineLongerThan8KiBIsTooLong) {
    std::string atLimit = "GET /" + std::string(8192 - 14, 'a') + " HTTP/1.1";
    ASSERT_EQ(atLimit.size(), 8192u);
    EXPECT_NO_THROW(parseHead(atLimit + "\r\n\r\n"));
    std::string over = "GET /" + std::string(8192 - 13, 'a') + " HTTP/1.1";
    EXPECT_THROW(readHead(over + "\r\n\r\n"), HTTPURITooLongException);
    EXPECT_THROW(readHead(std::string(20000, 'a')), HTTPURITooLongException);
}

namespace {
struct LimitCase {
    const char* name;
    std::string raw;
    bool refused;
};
}  // namespace

// The limits are 8192 bytes per header line, 100 header lines and 65536 bytes per head. With the
// 16-byte request line and the closing CRLF, 9 fields of 7007 bytes come to 63081 and are
// accepted, while 10 come to 70088 and are refused.
TEST(HTTPRequestReader, HeaderLimitsGive400) {
    auto fields = [](int count, size_t valueLength) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "X-" + std::to_string(i) + ": " + std::string(valueLength, 'v') + "\r\n";
        return text;
    };
    std::string longField = "X-Long: " + std::string(8192 - 8, 'v');
    const LimitCase cases[] = {
        {"8 KiB header line", "GET / HTTP/1.1\r\n" + longField + "\r\n\r\n", false},
        {"header line over 8 KiB", "GET / HTTP/1.1\r\n" + longField + "v\r\n\r\n", true},
        {"100 header lines", "GET / HTTP/1.1\r\n" + fields(100, 1) + "\r\n", false},
        {"101 header lines", "GET / HTTP/1.1\r\n" + fields(101, 1) + "\r\n", true},
        {"head just under 64 KiB", "GET / HTTP/1.1\r\n" + fields(9, 7000) + "\r\n", false},
        {"head over 64 KiB", "GET / HTTP/1.1\r\n" + fields(10, 7000) + "\r\n", true},
    };
    for (const LimitCase& row : cases) {
        SCOPED_TRACE(row.name);
        if (!row.refused) {
            EXPECT_NO_THROW(parseHead(row.raw));
            continue;
        }
        // Header-limit refusals must come from reading alone and as plain HTTPHeaderException, not
        // as the long-request-line exception.
        try {
            readHead(row.raw);
            ADD_FAILURE() << "not refused";
        } catch (const HTTPURITooLongException&) {
            ADD_FAILURE() << "a header limit is not a long request line";
        } catch (const HTTPHeaderException&) {
        }
    }
}

// The request line is sent but no empty line follows, so once the 200 ms deadline passes, reading
// must fail with a receive timeout.
TEST(HTTPRequestReader, SilentClientRunsIntoTheHeadDeadline) {
    SocketPair pair;
    pair.send("GET / HTTP/1.1\r\n");
    try {
        readHeadFrom(pair.server, std::chrono::milliseconds(200));
        FAIL() << "no timeout";
    } catch (const YSocketException& e) {
        EXPECT_EQ(e.getCode(), YSocketException::RECEIVE_TIMEOUT);
    }
}

// At level 3 each line is traced as it is read, followed by one block that frames the whole head
// with its lines joined by line feeds.
TEST(HTTPRequestReader, TracesTheHeadAtLevel3) {
    RecordingEvents events;
    auto parsed = readHead("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    std::vector<std::string> expected = {"GET / HTTP/1.1", "Host: a", "--- READ HTTP-Header ---",
                                         "GET / HTTP/1.1\nHost: a\n", "------------------------"};
    EXPECT_EQ(events.lines(3), expected);
}
