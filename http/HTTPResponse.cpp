/*
 * Builds and sends one answer on a connection. Header lines collect in order, and writeHeaders
 * turns them and the status into one block. Every byte then goes through emit, which either
 * appends to the outbox for the event loop or writes to the socket and counts the bytes. state
 * moves forward from NOTHING_SENT as the head and body go out, and sendError relies on it to
 * choose between a full error page and abandoning the connection.
 */
#include "http/HTTPResponse.h"

#include <string>
#include <strings.h>

#include "core/YDate.h"
#include "events/ServerEvents.h"

void HTTPResponse::addHeader(const char* name, const char* value) {
    YString line(name);
    line.append(": ").append(value);
    headerLines.push_back(std::move(line));
}

// Matches only a line whose first five characters are "date:" in any case, so a header set as
// "DATE: ..." counts as already set.
void HTTPResponse::addDateUnlessSet() {
    for (const YString& line : headerLines)
        if (line.length() >= 5 && strncasecmp(line.c_str(), "date:", 5) == 0) return;
    addHeader("Date", YDate::httpNow().c_str());
}

void HTTPResponse::writeHeaders(bool connectionClose) {
    // Built by appending: formatting showed in the profile of small static answers.
    YString block;
    block.reserve(1024);
    block.append("HTTP/1.1 ").append(std::to_string(status.code).c_str()).append(' ').append(status.reason);
    block.append("\r\nServer: Zorvane V0.9\r\n");
    for (const YString& line : headerLines) block.append(line).append("\r\n");
    if (connectionClose) block.append("Connection: close\r\n");
    if (keepSentHead) sentHead = block;
    if (isLogged(3)) {
        logMessage("--- WRITE HTTP-Header ---", 3);
        logMessage(block.c_str(), 3);
        logMessage("-------------------------", 3);
    }
    // With contentEndsHeaders the empty line is left off, so the next bytes written continue the
    // header block and must end it themselves.
    if (!contentEndsHeaders) block.append("\r\n");
    emit(block.data(), block.length(), bodyFollows);
    // Only the first step is taken here, so a later header block never moves a body under way back
    // to HEAD_SENT.
    if (state == State::NOTHING_SENT) state = State::HEAD_SENT;
}

void HTTPResponse::write(const void* data, unsigned long length) {
    if ((contentEndsHeaders || sendHeadersFirst) && state == State::NOTHING_SENT) writeHeaders(true);
    // Returns before the state change, so an empty write or a HEAD answer never marks the body as
    // under way, yet a pending header block has still been sent.
    if (headOnly || length == 0) return;
    emit(data, length, false);
    state = State::BODY_UNDER_WAY;
}

void HTTPResponse::emit(const void* data, size_t length, bool more) {
    // bytesSent counts only bytes handed to the socket below; queued bytes are not counted at this
    // point.
    if (queued) {
        outbox.bytes.append(static_cast<const char*>(data), length);
        return;
    }
    if (more)
        connection.writeMore(YString(static_cast<const char*>(data), length));
    else
        connection.write(data, length);
    bytesSent += length;
}

void HTTPResponse::writeFile(YDescriptor file, uint64_t first, uint64_t length) {
    state = State::BODY_UNDER_WAY;
    if (queued) {
        // The event loop sends it as the client takes it.
        outbox.file = std::move(file);
        outbox.fileOffset = first;
        // fileEnd is an exclusive end: first 100 and length 50 give the range 100 to 150.
        outbox.fileEnd = first + length;
        return;
    }
    // The kernel copies the file to the socket in steps of one send buffer.
    constexpr uint64_t BLOCK = 65535;
    for (uint64_t offset = first, end = first + length; offset < end;) {
        uint64_t step = end - offset < BLOCK ? end - offset : BLOCK;
        long sent = connection.sendFileSome(file.get(), offset, step);
        if (sent <= 0) break;
        bytesSent += static_cast<uint64_t>(sent);
    }
}

void HTTPResponse::abandon() {
    abandoned = true;
    connection.setResetOnClose();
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

void HTTPResponse::sendError(const HTTPStatus& errorStatus, const char* description, OnSocketError onSocketError) {
    // A second header block inside a body would only corrupt it; the client learns of the
    // failure from the reset instead.
    if (state != State::NOTHING_SENT) {
        abandon();
        return;
    }
    try {
        headerLines.clear();
        addHeader("Content-Type", "text/html");
        status = errorStatus;
        // The error page's block must end with its own empty line, so the flag is cleared for this
        // one write and restored after it.
        bool endsHeaders = contentEndsHeaders;
        contentEndsHeaders = false;
        writeHeaders(true);
        contentEndsHeaders = endsHeaders;
        if (!headOnly) {
            // The description is escaped, while the title and heading use the status's constant
            // reason text as it is.
            YFormattedString page(
                "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n"
                "<html><head>\n"
                "<title>%u %s</title>\n"
                "</head><body>\n"
                "<h1>%s</h1>\n"
                "<p>%s</p>\n"
                "</body></html>\n",
                status.code, status.reason, status.reason, escapeHtml(description).c_str());
            emit(page.data(), page.length(), false);
        }
    } catch (const YSocketException&) {
        if (onSocketError == OnSocketError::THROW) throw;
    }
}

void HTTPResponse::redirect(const char* location) {
    headerLines.clear();
    addHeader("Location", location);
    status = HTTPStatus::MOVED_PERMANENTLY;
    writeHeaders(true);
}
