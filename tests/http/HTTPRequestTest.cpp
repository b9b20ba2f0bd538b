/*
 * Unit tests for HTTPRequest: the static query-string check, the raw path cut from requestUri, and
 * the fields of a request freshly built around a response on a socket pair. Table rows are tagged
 * with SCOPED_TRACE so a failure names its row.
 */
#include <gtest/gtest.h>

#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "support/TestSupport.h"

namespace {
struct QueryCase {
    const char* text;
    bool valid;
};
}  // namespace

// The rows pin down the rule: each '%' must be followed by hex digits in either case, but a string
// that ends right after '%' or '%4' still passes; '%4%41' fails because the character after '%4'
// is '%'.
TEST(HTTPRequest, CheckQueryStringAcceptsOnlyHexEscapes) {
    const QueryCase cases[] = {
        {"", true},          {"a=1&b=2+3", true}, {"a=%41", true},  {"a=%4", true},  {"a=%", true},
        {"%", true},         {"a=%4a", true},     {"a=%fF", true},  {"a=%G1", false}, {"a=%4G", false},
        {"a=%%41", false},   {"%41%4", true},     {"%4%41", false}, {"a=%x", false}, {"%20%20", true},
    };
    for (const QueryCase& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(HTTPRequest::checkQueryString(row.text), row.valid);
    }
}

TEST(HTTPRequest, RawPathIsTheUriBeforeItsQuery) {
    SocketPair pair;
    HTTPResponse response(pair.server);
    HTTPRequest request(response);
    // Only the first '?' splits, escapes such as %20 stay undecoded, and a bare trailing '?'
    // leaves just the path.
    const std::pair<const char*, const char*> rows[] = {
        {"/my%20dir?x=1", "/my%20dir"}, {"/a?b?c", "/a"}, {"/plain", "/plain"}, {"/?", "/"}};
    for (const auto& [uri, rawPath] : rows) {
        SCOPED_TRACE(uri);
        request.requestUri = uri;
        EXPECT_EQ(request.getRawPath(), rawPath);
    }
}

TEST(HTTPRequest, StartsEmptyWithMethodIndexZero) {
    SocketPair pair;
    HTTPResponse response(pair.server);
    HTTPRequest request(response);
    EXPECT_EQ(request.methodIndex, 0);
    EXPECT_EQ(request.contentLength, 0);
    EXPECT_TRUE(request.method.isEmpty());
    EXPECT_TRUE(request.scriptFileName.isEmpty());
    EXPECT_EQ(request.headers.size(), 0u);
    EXPECT_EQ(&request.response, &response);
}
