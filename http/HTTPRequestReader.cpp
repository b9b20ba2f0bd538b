#include "http/HTTPRequestReader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "events/ServerEvents.h"

std::vector<YString> HTTPRequestReader::readHead(YSocket& connection, std::chrono::milliseconds deadline) {
    connection.setReadDeadline(YSocket::Clock::now() + deadline);
    std::vector<YString> lines;
    YString headText;
    size_t headSize = 0;
    YString line;
    line.resize(1024);
    for (;;) {
        try {
            if (!connection.readLine(line, MAX_LINE)) break;
        } catch (const YLineTooLongException&) {
            if (lines.empty()) throw HTTPURITooLongException("Request line longer than 8192 bytes.");
            throw HTTPHeaderException("Header line longer than 8192 bytes.");
        }
        if (line.isEmpty()) break;
        headSize += line.length() + 2;
        if (lines.size() > MAX_HEADER_LINES) throw HTTPHeaderException("More than 100 header lines.");
        if (headSize > MAX_HEAD) throw HTTPHeaderException("Request head longer than 65536 bytes.");
        if (isLogged(3)) {
            logMessage(line.c_str(), 3);
            headText.append(line).append('\n');
        }
        lines.push_back(line);
    }
    connection.clearReadDeadline();
    if (isLogged(3)) {
        logMessage("--- READ HTTP-Header ---", 3);
        logMessage(headText.c_str(), 3);
        logMessage("------------------------", 3);
    }
    return lines;
}

namespace {
void parseRequestLine(const YString& line, HTTPRequest& request) {
    YString method, rest, target, protocol;
    line.split(" ", method, rest);
    method.toUpper();
    int index = -1;
    for (int i = 0; i < 5; ++i)
        if (method == HTTPRequest::METHODS[i]) {
            index = i;
            break;
        }
    if (index < 0) throw HTTPHeaderException(YFormattedString("Unknown HTTP method '%s'", method.c_str()));
    rest.split(" ", target, protocol);
    protocol.toUpper();
    request.method = method;
    request.methodIndex = index;
    request.protocol = protocol;
    request.requestUri = HTTPRequestReader::normaliseTarget(target);
}

// A plain decimal number that fits the signed 32-bit field; anything else would make a
// handler wait for a body that never comes.
int32_t parseContentLength(const YString& value) {
    if (value.isEmpty() || value.length() > 10) throw HTTPHeaderException("Invalid Content-Length.");
    for (size_t i = 0; i < value.length(); ++i)
        if (value[i] < '0' || value[i] > '9') throw HTTPHeaderException("Invalid Content-Length.");
    long long number = std::strtoll(value.c_str(), nullptr, 10);
    if (number > INT32_MAX) throw HTTPHeaderException("Invalid Content-Length.");
    return static_cast<int32_t>(number);
}

void parseHeaderLine(const YString& line, HTTPRequest& request, bool& lengthSeen) {
    YString name, value;
    if (!line.split(":", name, value)) throw HTTPHeaderException("Bad HTTP request. Header delimer ':' not found.");
    name.toUpper();
    if (name == "HOST") {
        request.hostWithPort = value;
        YString hostName, port;
        value.split(":", hostName, port);
        // An IPv6 literal keeps its brackets and colons.
        if (value.startsWith("[")) {
            int close = value.indexOf(']');
            hostName = close < 0 ? value : value.substring(0, static_cast<size_t>(close) + 1);
        }
        request.host = hostName;
        value = hostName;
    } else if (name == "USER-AGENT") {
        request.userAgent = value;
    } else if (name == "CONTENT-LENGTH") {
        int32_t length = parseContentLength(value);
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
    request.requestUri = "/";
    bool lengthSeen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 0)
            parseRequestLine(lines[0], request);
        else
            parseHeaderLine(lines[i], request, lengthSeen);
    }
    int query = request.requestUri.indexOf('?');
    YString rawPath = request.requestUri;
    if (query >= 0) {
        rawPath = request.requestUri.substring(0, static_cast<size_t>(query));
        request.queryString = request.requestUri.substring(static_cast<size_t>(query) + 1);
        if (!HTTPRequest::checkQueryString(request.queryString)) throw HTTPHeaderException("Invalid URL-Encoding format.");
    }
    request.scriptName = decodePath(rawPath);
}

YString HTTPRequestReader::normaliseTarget(const YString& target) {
    YString uri;
    uri.resize(4096);
    if (!target.startsWith("/")) uri.append('/');
    bool afterSlash = false;
    for (size_t i = 0; i < target.length(); ++i) {
        char c = target[i];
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
        if (c == '%' && i + 2 < path.length() && hexValue(path[i + 1]) >= 0 && hexValue(path[i + 2]) >= 0) {
            c = static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            i += 2;
        }
        if (c == '\0') throw HTTPHeaderException("Bad HTTP request. Invalid path.");
        decoded += c == '\\' ? '/' : c;
    }
    // Resolve the segments: "." is dropped, ".." removes the one before it.
    std::vector<std::string> segments;
    size_t start = 0;
    bool endsAsDirectory = false;
    while (start <= decoded.size()) {
        size_t slash = decoded.find('/', start);
        if (slash == std::string::npos) slash = decoded.size();
        std::string segment = decoded.substr(start, slash - start);
        endsAsDirectory = false;
        if (segment == "..") {
            if (segments.empty()) throw HTTPHeaderException("Bad HTTP request. Path above the document root.");
            segments.pop_back();
            endsAsDirectory = true;
        } else if (segment == ".") {
            endsAsDirectory = true;
        } else if (!segment.empty()) {
            segments.push_back(segment);
        } else if (slash == decoded.size() && start > 0) {
            endsAsDirectory = true;
        }
        start = slash + 1;
    }
    std::string resolved;
    for (const std::string& segment : segments) resolved += "/" + segment;
    if (resolved.empty() || endsAsDirectory) resolved += "/";
    return YString(resolved);
}
