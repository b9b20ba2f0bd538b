#include "http/HTTPExchange.h"

#include "events/RequestLog.h"

void HTTPExchange::begin() {
    begun = true;
    if (!isRequestLogged()) return;
    receivedAt = std::chrono::system_clock::now();
    startedAt = std::chrono::steady_clock::now();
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
    logRequest(record);
}
