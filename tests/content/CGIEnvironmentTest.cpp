/*
 * Builds CGIEnvironment blocks from hand-filled HTTPRequest objects and compares them byte for
 * byte with the expected text. A block is a run of NAME=value strings, each ended by a NUL, with
 * one extra NUL closing the block. Variables appear in a fixed order whatever order the fields
 * were set in. HTTPRequest is built on an HTTPResponse, which is built on a YSocket, so each test
 * creates that chain first.
 */
#include <gtest/gtest.h>

#include <string>

#include "content/CGIEnvironment.h"
#include "core/YSocket.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

using namespace std::string_literals;

namespace {
// Copies size() bytes from data() so the embedded NULs survive; a copy stopping at the first NUL
// would keep only the first variable.
std::string blockOf(const HTTPRequest& request) {
    CGIEnvironment environment(request);
    return std::string(environment.data(), environment.size());
}
}

TEST(CGIEnvironment, HoldsEveryVariableInTableOrder) {
    YSocket socket;
    HTTPResponse response(socket);
    HTTPRequest request(response);
    request.contentLength = 12;
    request.contentTypeFull = "text/plain; charset=utf-8";
    request.documentRoot = "/srv/www";
    request.headers.put("ACCEPT", "text/html", true);
    request.headers.put("ACCEPT-CHARSET", "utf-8", true);
    request.headers.put("ACCEPT-ENCODING", "gzip", true);
    request.headers.put("ACCEPT-LANGUAGE", "de", true);
    request.headers.put("CONNECTION", "keep-alive", true);
    request.headers.put("COOKIE", "a=1; b=2", true);
    request.headers.put("REFERER", "http://localhost:8080/", true);
    // Set to show that a header outside the fixed list never reaches the block.
    request.headers.put("X-OTHER", "never passed", true);
    request.host = "localhost";
    // HTTP_HOST comes from hostWithPort, not host, as the expected block shows.
    request.hostWithPort = "localhost:8080";
    request.userAgent = "tester/1.0";
    request.pathInfo = "/x/y";
    request.pathTranslated = "/srv/www/x/y";
    request.queryString = "q=%20a&b";
    request.remoteAddr = "127.0.0.1";
    request.remotePort = "40000";
    request.method = "POST";
    request.requestUri = "/cgi/s.pl/x/y?q=%20a&b";
    request.scriptFileName = "/srv/www/cgi/s.pl";
    request.scriptName = "/cgi/s.pl";
    request.serverAddr = "127.0.0.1";
    request.serverPort = "8080";
    request.serverHost = "localhost";
    request.protocol = "HTTP/1.1";

    // The s suffix makes one std::string from the whole literal including its NULs.
    // GATEWAY_INTERFACE, SERVER_SOFTWARE and SERVER_ADMIN come from no request field, and the
    // REMOTE_IDENT, REMOTE_HOST, REMOTE_USER and SERVER_SIGNATURE entries stay empty.
    EXPECT_EQ(blockOf(request),
              "CONTENT_LENGTH=12\0"
              "CONTENT_TYPE=text/plain; charset=utf-8\0"
              "DOCUMENT_ROOT=/srv/www\0"
              "GATEWAY_INTERFACE=CGI/1.1\0"
              "HTTP_ACCEPT=text/html\0"
              "HTTP_ACCEPT_CHARSET=utf-8\0"
              "HTTP_ACCEPT_ENCODING=gzip\0"
              "HTTP_ACCEPT_LANGUAGE=de\0"
              "HTTP_CONNECTION=keep-alive\0"
              "HTTP_COOKIE=a=1; b=2\0"
              "HTTP_HOST=localhost:8080\0"
              "HTTP_REFERER=http://localhost:8080/\0"
              "HTTP_USER_AGENT=tester/1.0\0"
              "PATH_INFO=/x/y\0"
              "PATH_TRANSLATED=/srv/www/x/y\0"
              "QUERY_STRING=q=%20a&b\0"
              "REMOTE_IDENT=\0"
              "REMOTE_ADDR=127.0.0.1\0"
              "REMOTE_PORT=40000\0"
              "REMOTE_HOST=\0"
              "REMOTE_USER=\0"
              "REQUEST_METHOD=POST\0"
              "REQUEST_URI=/cgi/s.pl/x/y?q=%20a&b\0"
              "SCRIPT_FILENAME=/srv/www/cgi/s.pl\0"
              "SCRIPT_NAME=/cgi/s.pl\0"
              "SERVER_ADDR=127.0.0.1\0"
              "SERVER_PORT=8080\0"
              "SERVER_HOST=localhost\0"
              "SERVER_PROTOCOL=HTTP/1.1\0"
              "SERVER_SIGNATURE=\0"
              "SERVER_SOFTWARE=Zorvane V0.9\0"
              "SERVER_ADMIN=webmaster@localhost\0"
              "\0"s);
}

// Only four fields are set, yet every variable still appears; unset ones are empty, and
// CONTENT_LENGTH reads 0 rather than empty.
TEST(CGIEnvironment, KeepsAbsentFieldsAsEmptyVariables) {
    YSocket socket;
    HTTPResponse response(socket);
    HTTPRequest request(response);
    request.method = "GET";
    request.requestUri = "/a.sh";
    request.scriptName = "/a.sh";
    request.protocol = "HTTP/1.0";

    EXPECT_EQ(blockOf(request),
              "CONTENT_LENGTH=0\0CONTENT_TYPE=\0DOCUMENT_ROOT=\0GATEWAY_INTERFACE=CGI/1.1\0HTTP_ACCEPT=\0"
              "HTTP_ACCEPT_CHARSET=\0HTTP_ACCEPT_ENCODING=\0HTTP_ACCEPT_LANGUAGE=\0HTTP_CONNECTION=\0HTTP_COOKIE=\0"
              "HTTP_HOST=\0HTTP_REFERER=\0HTTP_USER_AGENT=\0PATH_INFO=\0PATH_TRANSLATED=\0QUERY_STRING=\0"
              "REMOTE_IDENT=\0REMOTE_ADDR=\0REMOTE_PORT=\0REMOTE_HOST=\0REMOTE_USER=\0REQUEST_METHOD=GET\0"
              "REQUEST_URI=/a.sh\0SCRIPT_FILENAME=\0SCRIPT_NAME=/a.sh\0SERVER_ADDR=\0SERVER_PORT=\0SERVER_HOST=\0"
              "SERVER_PROTOCOL=HTTP/1.0\0SERVER_SIGNATURE=\0SERVER_SOFTWARE=Zorvane V0.9\0"
              "SERVER_ADMIN=webmaster@localhost\0\0"s);
}
