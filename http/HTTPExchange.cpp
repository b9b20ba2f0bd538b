/*
 * Records one exchange for the request log. begin() notes when a request began to be answered and,
 * when heads are logged, the lines received; logAnswer() combines that with the response's status,
 * bytes sent and sent head into one RequestRecord when request logging is on. The begun flag lets
 * logAnswer() act once per begin().
 */
#include "http/HTTPExchange.h"

#include "events/RequestLog.h"

namespace {
// The lines of a header block as written, without their line ends.
std::vector<YString> linesOf(const YString& block) {
    std::vector<YString> lines;
    const std::string& text = block.str();
    // Splits on CRLF only, and a final CRLF adds no empty line because the loop stops at the
    // block's end: "A\r\nB\r\n" gives "A" and "B".
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text.data() + at, end - at);
        at = end + 2;
    }
    return lines;
}
}

void HTTPExchange::begin(const std::vector<YString>& head) {
    begun = true;
    if (!isRequestLogged()) return;
    receivedAt = std::chrono::system_clock::now();
    startedAt = std::chrono::steady_clock::now();
    if (!areRequestHeadsLogged()) return;
    requestHead = head;
    // Asks the response to keep the head it sends, which logAnswer() reads back through
    // getSentHead().
    response.setKeepSentHead(true);
}

void HTTPExchange::logAnswer() {
    if (!begun) return;
    begun = false;
    if (!isRequestLogged()) return;
    RequestRecord record;
    record.time = receivedAt;
    record.client = request.remoteAddr.isEmpty() ? YString("-") : request.remoteAddr;
    record.method = request.method.isEmpty() ? YString("-") : request.method;
    record.target = request.requestUri.isEmpty() ? YString("-") : request.requestUri;
    record.status = static_cast<int>(response.getStatus().code);
    record.bytes = response.getBytesSent();
    record.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startedAt).count();
    record.messages = response.getScriptMessages();
    record.requestHead = std::move(requestHead);
    record.responseHead = linesOf(response.getSentHead());
    logRequest(record);
}
