#include "events/RequestLog.h"

#include <atomic>
#include <thread>

#include "core/YDate.h"

namespace {
std::atomic<RequestSink*> registered{nullptr};
std::atomic<int> callsInSink{0};
}

YString RequestRecord::toLine() const {
    YString stamp = YDate(std::chrono::system_clock::to_time_t(time)).toString();
    return YFormattedString("%s %s %s %s %d %llu %.1f ms", stamp.c_str(), client.c_str(), method.c_str(), target.c_str(), status,
                            static_cast<unsigned long long>(bytes), milliseconds);
}

void setRequestSink(RequestSink* sink) {
    registered.store(sink);
    while (callsInSink.load() > 0) std::this_thread::yield();
}

bool isRequestLogged() { return registered.load(std::memory_order_relaxed) != nullptr; }

void logRequest(const RequestRecord& record) {
    callsInSink.fetch_add(1);
    if (RequestSink* sink = registered.load()) sink->requestDone(record);
    callsInSink.fetch_sub(1);
}
