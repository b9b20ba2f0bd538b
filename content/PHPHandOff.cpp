/*
 * Turns a request into the bytes a worker sends to an engine and back, and builds and checks the
 * engine's report. encodeRequest and decodeRequest walk TEXT_FIELDS and the numbers in the same
 * order, so a field added on one side must be added on the other. The report's one text array
 * holds the header block, then the script's NUL-ended messages, then the engine's own message.
 * placeHead, wireLength, readWire and scriptMessages all rely on that order and on the two
 * lengths.
 */
#include "content/PHPHandOff.h"

#include <algorithm>
#include <cstring>

#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

namespace {
// Every text field a script can see, in one fixed order on both sides.
YString HTTPRequest::* const TEXT_FIELDS[] = {
    &HTTPRequest::protocol,       &HTTPRequest::method,         &HTTPRequest::requestUri,
    &HTTPRequest::queryString,    &HTTPRequest::host,           &HTTPRequest::hostWithPort,
    &HTTPRequest::userAgent,      &HTTPRequest::contentType,    &HTTPRequest::contentTypeFull,
    &HTTPRequest::scriptName,     &HTTPRequest::scriptFileName, &HTTPRequest::pathInfo,
    &HTTPRequest::pathTranslated, &HTTPRequest::fileName,       &HTTPRequest::fileExtension,
    &HTTPRequest::scriptExtension, &HTTPRequest::mimeType,      &HTTPRequest::serverAddr,
    &HTTPRequest::serverPort,     &HTTPRequest::serverHost,     &HTTPRequest::remoteAddr,
    &HTTPRequest::remotePort,     &HTTPRequest::remoteHost,     &HTTPRequest::documentRoot,
};

void putNumber(std::string& out, uint32_t number) { out.append(reinterpret_cast<const char*>(&number), sizeof number); }

// Length first, then the bytes: an empty string costs four zero bytes.
void putText(std::string& out, const std::string& text) {
    putNumber(out, static_cast<uint32_t>(text.size()));
    out.append(text);
}

struct Reader {
    const std::string& in;
    // Starts at 1 to skip the kind byte, so the message must not be empty.
    size_t at = 1;
    // Stays false once a read runs short; later number() calls may still return values, so callers
    // check it at the end.
    bool ok = true;

    uint32_t number() {
        uint32_t value = 0;
        // Subtracting instead of adding keeps the check from overflowing, since `at` only moves
        // after a check.
        if (in.size() - at < sizeof value) {
            ok = false;
            return 0;
        }
        std::memcpy(&value, in.data() + at, sizeof value);
        at += sizeof value;
        return value;
    }
    std::string text() {
        uint32_t length = number();
        if (!ok || in.size() - at < length) {
            ok = false;
            return {};
        }
        std::string value = in.substr(at, length);
        at += length;
        return value;
    }
};
}

std::string PHPHandOff::encodeRequest(const HTTPRequest& request, const std::string& bodyStart, unsigned receiveTimeoutMs) {
    // Layout: the kind byte, the 24 text fields, six numbers, the header count, each name and
    // value, then the body bytes already read.
    std::string out(1, REQUEST);
    out.reserve(1024 + bodyStart.size());
    for (auto field : TEXT_FIELDS) putText(out, (request.*field).str());
    putNumber(out, static_cast<uint32_t>(request.methodIndex));
    putNumber(out, static_cast<uint32_t>(request.contentLength));
    putNumber(out, request.response.isHeadOnly() ? 1 : 0);
    putNumber(out, request.withLiveScript ? 1 : 0);
    putNumber(out, request.response.isKeepingSentHead() ? 1 : 0);
    putNumber(out, receiveTimeoutMs);
    putNumber(out, request.headers.size());
    for (const auto& header : request.headers) {
        putText(out, header.key.str());
        putText(out, header.value.str());
    }
    putText(out, bodyStart);
    return out;
}

bool PHPHandOff::decodeRequest(const std::string& message, HTTPRequest& request, std::string& bodyStart,
                               unsigned& receiveTimeoutMs) {
    if (message.empty() || message[0] != REQUEST) return false;
    Reader reader{message};
    for (auto field : TEXT_FIELDS) request.*field = YString(reader.text());
    request.methodIndex = static_cast<int32_t>(reader.number());
    request.contentLength = static_cast<int32_t>(reader.number());
    request.response.setHeadOnly(reader.number() != 0);
    request.withLiveScript = reader.number() != 0;
    request.response.setKeepSentHead(reader.number() != 0);
    receiveTimeoutMs = reader.number();
    uint32_t count = reader.number();
    // Stopping at the first short read keeps a bogus count near 2^32 from looping that many times.
    for (uint32_t i = 0; i < count && reader.ok; ++i) {
        std::string name = reader.text();
        std::string value = reader.text();
        request.headers.put(YString(name), YString(value), true);
    }
    bodyStart = reader.text();
    // Trailing bytes fail too: the message must end exactly after the body.
    return reader.ok && reader.at == message.size();
}

// Plain loops and memmove: the engine's fault handler calls this.
void PHPHandOff::Report::placeHead(const char* block, size_t length) {
    if (headLength > 0) return;
    if (length > HEAD_SIZE) {
        headCut = true;
        length = HEAD_SIZE;
        while (length >= 2 && !(block[length - 2] == '\r' && block[length - 1] == '\n')) --length;
        if (length < 2) length = 0;
    }
    size_t behind = scriptMessagesLength;
    while (behind < sizeof text - HEAD_SIZE - 1 && text[behind]) ++behind;
    std::memmove(text + length, text, behind + 1);
    std::memcpy(text, block, length);
    headLength = static_cast<uint32_t>(length);
}

// A plain loop: the engine's fault handler calls this.
size_t PHPHandOff::Report::wireLength() const {
    size_t length = headLength + scriptMessagesLength;
    while (length < sizeof text - 1 && text[length]) ++length;
    // Example: head 100, messages 50 and engine message "abc" give the fixed part plus 154 bytes,
    // NUL included.
    return offsetof(Report, text) + length + 1;
}

bool PHPHandOff::Report::readWire(const std::string& wire) {
    if (wire.size() <= offsetof(Report, text) || wire[0] != REPORT) return false;
    // Only the received bytes are copied, so bytes of `text` past them keep older content until
    // ended below.
    std::memcpy(static_cast<void*>(this), wire.data(), std::min(sizeof(Report), wire.size()));
    size_t textLength = std::min(wire.size(), sizeof(Report)) - offsetof(Report, text);
    // The lengths come from the peer: each must fit its room and together lie within the text
    // received.
    if (headLength > HEAD_SIZE || scriptMessagesLength > SCRIPT_MESSAGES_SIZE ||
        headLength + scriptMessagesLength > textLength)
        return false;
    // A full-size wire carries no NUL for sure, so the last byte is forced to one; a shorter wire
    // is ended where its bytes stop.
    text[sizeof text - 1] = '\0';
    if (textLength < sizeof text) text[textLength] = '\0';
    return true;
}

std::vector<std::string> PHPHandOff::Report::scriptMessages() const {
    std::vector<std::string> messages;
    const char* start = text + headLength;
    for (size_t at = 0; at < scriptMessagesLength;) {
        // strnlen stops at scriptMessagesLength, so a last message missing its NUL ends there;
        // `at` then steps over the NUL.
        size_t length = strnlen(start + at, scriptMessagesLength - at);
        messages.emplace_back(start + at, length);
        at += length + 1;
    }
    return messages;
}
