/*
 * The child's environment is built once from the request, each variable appended through put into
 * one buffer that data() and size() hand to the process start. Values come from request fields,
 * from raw headers looked up by upper-case name, or are fixed text.
 */
#include "content/CGIEnvironment.h"

#include "core/ServerSettings.h"
#include "http/HTTPRequest.h"

namespace {
void put(YString& block, const char* name, const char* value) {
    // Each entry ends with its own NUL, so the entries lie back to back with no separator but that
    // byte.
    block.append(name).append('=').append(value).append('\0');
}
}

CGIEnvironment::CGIEnvironment(const HTTPRequest& request) {
    block.reserve(1024);
    // The length is formatted as decimal text into a temporary that lives until put has appended
    // it.
    put(block, "CONTENT_LENGTH", YFormattedString("%u", static_cast<unsigned>(request.contentLength)).c_str());
    put(block, "CONTENT_TYPE", request.contentTypeFull.c_str());
    put(block, "DOCUMENT_ROOT", request.documentRoot.c_str());
    put(block, "GATEWAY_INTERFACE", "CGI/1.1");
    // Every variable is put even when its value is empty, so the child always sees the same set of
    // names.
    put(block, "HTTP_ACCEPT", request.getHeader("ACCEPT").c_str());
    put(block, "HTTP_ACCEPT_CHARSET", request.getHeader("ACCEPT-CHARSET").c_str());
    put(block, "HTTP_ACCEPT_ENCODING", request.getHeader("ACCEPT-ENCODING").c_str());
    put(block, "HTTP_ACCEPT_LANGUAGE", request.getHeader("ACCEPT-LANGUAGE").c_str());
    put(block, "HTTP_CONNECTION", request.getHeader("CONNECTION").c_str());
    put(block, "HTTP_COOKIE", request.getHeader("COOKIE").c_str());
    // With its port: scripts build absolute URLs from it.
    put(block, "HTTP_HOST", request.hostWithPort.c_str());
    put(block, "HTTP_REFERER", request.getHeader("REFERER").c_str());
    put(block, "HTTP_USER_AGENT", request.userAgent.c_str());
    put(block, "PATH_INFO", request.pathInfo.c_str());
    put(block, "PATH_TRANSLATED", request.pathTranslated.c_str());
    put(block, "QUERY_STRING", request.queryString.c_str());
    // REMOTE_IDENT, REMOTE_USER and SERVER_SIGNATURE are always empty here.
    put(block, "REMOTE_IDENT", "");
    put(block, "REMOTE_ADDR", request.remoteAddr.c_str());
    put(block, "REMOTE_PORT", request.remotePort.c_str());
    put(block, "REMOTE_HOST", request.remoteHost.c_str());
    put(block, "REMOTE_USER", "");
    put(block, "REQUEST_METHOD", request.method.c_str());
    put(block, "REQUEST_URI", request.requestUri.c_str());
    put(block, "SCRIPT_FILENAME", request.scriptFileName.c_str());
    put(block, "SCRIPT_NAME", request.scriptName.c_str());
    put(block, "SERVER_ADDR", request.serverAddr.c_str());
    put(block, "SERVER_PORT", request.serverPort.c_str());
    put(block, "SERVER_HOST", request.serverHost.c_str());
    put(block, "SERVER_PROTOCOL", request.protocol.c_str());
    put(block, "SERVER_SIGNATURE", "");
    put(block, "SERVER_SOFTWARE", "Zorvane V0.9");
    put(block, "SERVER_ADMIN", DEFAULT_ADMIN_ADDRESS);
    // Empty values still leave "NAME=" before their NUL, so only this extra byte puts two NULs in
    // a row.
    block.append('\0');
}
