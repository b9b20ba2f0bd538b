#include "http/HTTPResponse.h"

#include "events/ServerEvents.h"

void HTTPResponse::addHeader(const char* name, const char* value) {
    YString line(name);
    line.append(": ").append(value);
    headerLines.push_back(std::move(line));
}

void HTTPResponse::writeHeaders(bool connectionClose) {
    YFormattedString block("HTTP/1.1 %u %s\r\nServer: Zorvane V0.9\r\n", status.code, status.reason);
    block.resize(1024);
    for (const YString& line : headerLines) block.append(line).append("\r\n");
    if (connectionClose) block.append("Connection: close\r\n");
    if (isLogged(3)) {
        logMessage("--- WRITE HTTP-Header ---", 3);
        logMessage(block.c_str(), 3);
        logMessage("-------------------------", 3);
    }
    if (!contentEndsHeaders) block.append("\r\n");
    if (bodyFollows)
        connection.writeMore(block);
    else
        connection.write(block);
    headersSent = true;
}

void HTTPResponse::write(const void* data, unsigned long length) {
    if ((contentEndsHeaders || sendHeadersFirst) && !headersSent) writeHeaders(true);
    if (headOnly || length == 0) return;
    connection.write(data, length);
}

YString escapeHtml(const char* text) {
    YString escaped;
    for (const char* at = text; *at; ++at) {
        switch (*at) {
            case '<': escaped.append("&lt;"); break;
            case '>': escaped.append("&gt;"); break;
            case '&': escaped.append("&amp;"); break;
            case '"': escaped.append("&quot;"); break;
            default: escaped.append(*at);
        }
    }
    return escaped;
}

void HTTPResponse::sendError(const HTTPStatus& errorStatus, const char* description, bool ignoreSocketErrors) {
    try {
        headerLines.clear();
        addHeader("Content-Type", "text/html");
        status = errorStatus;
        bool endsHeaders = contentEndsHeaders;
        contentEndsHeaders = false;
        writeHeaders(true);
        contentEndsHeaders = endsHeaders;
        if (!headOnly) {
            YFormattedString page(
                "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n"
                "<html><head>\n"
                "<title>%u %s</title>\n"
                "</head><body>\n"
                "<h1>%s</h1>\n"
                "<p>%s</p>\n"
                "</body></html>\n",
                status.code, status.reason, status.reason, escapeHtml(description).c_str());
            connection.write(page);
        }
        headersSent = true;
    } catch (const YSocketException&) {
        if (!ignoreSocketErrors) throw;
    }
}

void HTTPResponse::redirect(const char* location) {
    headerLines.clear();
    addHeader("Location", location);
    status = HTTPStatus::MOVED_PERMANENTLY;
    writeHeaders(true);
}
