/*
 * Turns the lines of a request head into an HTTPRequest. parse() reads the request line, then each
 * header field, then checks how the body is framed and splits the target into its query string and
 * decoded script path. Malformed input throws HTTPHeaderException, which answerFailure answers
 * with 400. traceHead() writes the head to the log only when level 3 is on.
 */
#include "http/HTTPRequestReader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "events/ServerEvents.h"

void HTTPRequestReader::traceHead(const std::vector<YString>& lines) {
    if (!isLogged(3)) return;
    YString headText;
    for (const YString& line : lines) {
        logMessage(line.c_str(), 3);
        headText.append(line).append('\n');
    }
    logMessage("--- READ HTTP-Header ---", 3);
    logMessage(headText.c_str(), 3);
    logMessage("------------------------", 3);
}

namespace {
// An absolute-form target ("http://host:port/path?query") gives its authority and leaves the
// path and query; any other target is returned as it is.
YString takeAuthority(const YString& target, YString& authority) {
    const std::string& text = target.str();
    size_t scheme = text.find("://");
    if (scheme == std::string::npos || scheme == 0 || text[0] == '/') return target;
    YString name(text.substr(0, scheme));
    name.toLower();
    if (!(name == "http") && !(name == "https")) return target;
    size_t start = scheme + 3;
    size_t end = text.find_first_of("/?", start);
    if (end == std::string::npos) end = text.size();
    authority = YString(text.substr(start, end - start));
    std::string rest = text.substr(end);
    return YString(rest.empty() || rest[0] != '/' ? "/" + rest : rest);
}

// The method as the error log and the error page may show it: printable characters as they are,
// other bytes as \xNN, and no more than the start of a long one. A client's bytes never reach
// the log raw.
YString printableMethod(const YString& method) {
    constexpr size_t SHOWN = 40;
    YString shown;
    for (size_t i = 0; i < method.length() && i < SHOWN; ++i) {
        auto c = static_cast<unsigned char>(method[i]);
        // Space, control bytes, bytes from 0x7F up and the backslash itself are escaped, so any
        // "\" in the result begins an escape.
        if (c > 0x20 && c < 0x7F && c != '\\')
            shown.append(static_cast<char>(c));
        else
            shown.append(YFormattedString("\\x%02X", c).c_str());
    }
    if (method.length() > SHOWN) shown.append("...");
    return shown;
}

void parseRequestLine(const YString& line, HTTPRequest& request, YString& authority) {
    YString method, rest, target, protocol;
    line.split(" ", method, rest);
    // The method is uppercased first, so "get" is taken as GET, and methodIndex is its position in
    // METHODS.
    method.toUpper();
    int index = -1;
    for (int i = 0; i < 5; ++i)
        if (method == HTTPRequest::METHODS[i]) {
            index = i;
            break;
        }
    if (index < 0) throw HTTPHeaderException(YFormattedString("Unknown HTTP method '%s'", printableMethod(method).c_str()));
    rest.split(" ", target, protocol);
    protocol.toUpper();
    request.method = method;
    request.methodIndex = index;
    request.protocol = protocol;
    request.requestUri = HTTPRequestReader::normaliseTarget(takeAuthority(target, authority));
}

// A plain decimal number that fits the signed 32-bit field; anything else would make a
// handler wait for a body that never comes.
int32_t parseContentLength(const YString& value) {
    // Eleven digits or more are refused before conversion, so strtoll sees at most 9999999999 and
    // cannot overflow. "2147483648" is still refused below, and "007" gives 7.
    if (value.isEmpty() || value.length() > 10) throw HTTPHeaderException("Invalid Content-Length.");
    for (size_t i = 0; i < value.length(); ++i)
        if (value[i] < '0' || value[i] > '9') throw HTTPHeaderException("Invalid Content-Length.");
    long long number = std::strtoll(value.c_str(), nullptr, 10);
    if (number > INT32_MAX) throw HTTPHeaderException("Invalid Content-Length.");
    return static_cast<int32_t>(number);
}

void setHost(HTTPRequest& request, YString& value) {
    request.hostWithPort = value;
    YString hostName, port;
    value.split(":", hostName, port);
    // An IPv6 literal keeps its brackets and colons.
    if (value.startsWith("[")) {
        // Whatever the split gave, the name runs up to and including "]": "[::1]:8080" gives
        // "[::1]". Without a "]" the whole value is kept.
        int close = value.indexOf(']');
        hostName = close < 0 ? value : value.substring(0, static_cast<size_t>(close) + 1);
    }
    request.host = hostName;
    // hostWithPort keeps what was sent, while the caller's value is cut to the host name, so the
    // HOST field stored afterwards has no port.
    value = hostName;
}

void parseHeaderLine(const YString& line, HTTPRequest& request, bool& lengthSeen) {
    YString name, value;
    if (!line.split(":", name, value)) throw HTTPHeaderException("Bad HTTP request. Header delimer ':' not found.");
    name.toUpper();
    if (name == "HOST") {
        setHost(request, value);
    } else if (name == "USER-AGENT") {
        request.userAgent = value;
    } else if (name == "CONTENT-LENGTH") {
        int32_t length = parseContentLength(value);
        // Repeated Content-Length fields are accepted only with equal values.
        if (lengthSeen && length != request.contentLength) throw HTTPHeaderException("Conflicting Content-Length fields.");
        lengthSeen = true;
        request.contentLength = length;
    } else if (name == "CONTENT-TYPE") {
        request.contentTypeFull = value;
        YString type, parameters;
        value.split(";", type, parameters);
        request.contentType = type;
    }
    request.headers.put(name, value, true);
}
}

void HTTPRequestReader::parse(const std::vector<YString>& lines, HTTPRequest& request) {
    // Stays "/" when no line came at all.
    request.requestUri = "/";
    bool lengthSeen = false;
    YString authority;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 0)
            parseRequestLine(lines[0], request, authority);
        else
            parseHeaderLine(lines[i], request, lengthSeen);
    }
    // The authority of an absolute-form target overrides the Host field.
    if (!authority.isEmpty()) {
        // As with a Host field, setHost cuts the port from the authority before it is stored as
        // HOST, and hostWithPort keeps it.
        setHost(request, authority);
        request.headers.put("HOST", authority, true);
    }
    // With both, a proxy in front and this server could frame the body differently: a
    // smuggled request.
    if (lengthSeen && request.headers.find("TRANSFER-ENCODING"))
        throw HTTPHeaderException("Content-Length together with Transfer-Encoding.");
    // Only the single coding "chunked" is accepted, in any case; "gzip, chunked" is refused.
    if (request.isChunked()) {
        YString coding = request.getHeader("TRANSFER-ENCODING");
        if (!(coding.toLower() == "chunked")) throw HTTPHeaderException("Unsupported Transfer-Encoding.");
    }
    int query = request.requestUri.indexOf('?');
    YString rawPath = request.requestUri;
    if (query >= 0) {
        rawPath = request.requestUri.substring(0, static_cast<size_t>(query));
        request.queryString = request.requestUri.substring(static_cast<size_t>(query) + 1);
        if (!HTTPRequest::checkQueryString(request.queryString)) throw HTTPHeaderException("Invalid URL-Encoding format.");
    }
    // scriptName is decoded from the part before "?" only; the query string stays encoded.
    request.scriptName = decodePath(rawPath);
}

YString HTTPRequestReader::normaliseTarget(const YString& target) {
    YString uri;
    uri.reserve(4096);
    // A target without a leading "/" gets one, and runs of "/" and "\" collapse: "a//b\c?x=//y"
    // becomes "/a/b/c?x=//y".
    if (!target.startsWith("/")) uri.append('/');
    bool afterSlash = false;
    for (size_t i = 0; i < target.length(); ++i) {
        char c = target[i];
        // The query goes to scripts as sent: "next=http://h//a" keeps its two slashes.
        if (c == '?') {
            uri.append(target.str().c_str() + i, target.length() - i);
            break;
        }
        bool slash = c == '/' || c == '\\';
        if (slash && afterSlash) continue;
        uri.append(slash ? '/' : c);
        afterSlash = slash;
    }
    return uri;
}

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}

YString HTTPRequestReader::decodePath(const YString& path) {
    std::string decoded;
    decoded.reserve(path.length());
    for (size_t i = 0; i < path.length(); ++i) {
        char c = path[i];
        // Only "%" followed by two hex digits is decoded. "%2F" becomes "/" and so splits
        // segments, "%5C" becomes "\" and then "/", and "%2e%2e" counts as "..". A lone "%" or
        // "%zz" stays as it is.
        if (c == '%' && i + 2 < path.length() && hexValue(path[i + 1]) >= 0 && hexValue(path[i + 2]) >= 0) {
            c = static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            i += 2;
        }
        // A NUL byte, whether sent raw or as "%00", is refused.
        if (c == '\0') throw HTTPHeaderException("Bad HTTP request. Invalid path.");
        decoded += c == '\\' ? '/' : c;
    }
    // Resolve the segments: "." is dropped, ".." removes the one before it.
    std::vector<std::string> segments;
    size_t start = 0;
    bool endsAsDirectory = false;
    // The <= makes a trailing "/" yield one last empty segment, which marks the path as a
    // directory.
    while (start <= decoded.size()) {
        size_t slash = decoded.find('/', start);
        if (slash == std::string::npos) slash = decoded.size();
        std::string segment = decoded.substr(start, slash - start);
        endsAsDirectory = false;
        if (segment == "..") {
            // A ".." with nothing left to remove is refused. "/.." and "/a/../.." throw, while
            // "/a/.." gives "/".
            if (segments.empty()) throw HTTPHeaderException("Bad HTTP request. Path above the document root.");
            segments.pop_back();
            endsAsDirectory = true;
        } else if (segment == ".") {
            endsAsDirectory = true;
        } else if (!segment.empty()) {
            segments.push_back(segment);
        } else if (slash == decoded.size() && start > 0) {
            // The empty segment after a final "/" marks a directory: "/a/b/" gives "/a/b/", and
            // "/a/b" gives "/a/b".
            endsAsDirectory = true;
        }
        start = slash + 1;
    }
    std::string resolved;
    for (const std::string& segment : segments) resolved += "/" + segment;
    // An empty result is the root, so "" and "/a/.." both give "/".
    if (resolved.empty() || endsAsDirectory) resolved += "/";
    return YString(resolved);
}
