/*
 * Keeps one request sink in an atomic pointer and hands each record to it. Calls in progress are
 * counted, so setRequestSink can wait until no thread still uses a sink it replaced.
 */
#include "events/RequestLog.h"

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "core/YDate.h"

namespace {
std::atomic<RequestSink*> registered{nullptr};
std::atomic<int> callsInSink{0};
std::atomic<bool> headsWanted{false};
}

// Built by appending: the line is made for every request while someone watches.
YString RequestRecord::toLine() const {
    // The time is rounded to tenths once, so the line shows one decimal: 0.46 ms gives 5 tenths,
    // printed as 0.5.
    long long tenths = std::llround(milliseconds * 10);
    YString line = YDate::stampOf(std::chrono::system_clock::to_time_t(time));
    line.append(" ").append(client).append(" ").append(method).append(" ").append(target).append(" ");
    line.append(std::to_string(status).c_str()).append(" ").append(std::to_string(bytes).c_str()).append(" ");
    line.append(std::to_string(tenths / 10).c_str()).append(".").append(std::to_string(tenths % 10).c_str()).append(" ms");
    return line;
}

void setRequestSink(RequestSink* sink, bool withHeads) {
    headsWanted.store(sink && withHeads);
    registered.store(sink);
    while (callsInSink.load() > 0) std::this_thread::yield();
}

bool isRequestLogged() { return registered.load(std::memory_order_relaxed) != nullptr; }

bool areRequestHeadsLogged() { return headsWanted.load(std::memory_order_relaxed); }

void logRequest(const RequestRecord& record) {
    // The call is counted before the pointer is loaded, so a setRequestSink that sees zero after
    // its store knows no caller still holds the old sink.
    callsInSink.fetch_add(1);
    if (RequestSink* sink = registered.load()) sink->requestDone(record);
    callsInSink.fetch_sub(1);
}
