#include "events/ServerEvents.h"

#include <atomic>
#include <climits>
#include <thread>

#include "core/YException.h"

namespace {
std::atomic<ServerEvents*> registered{nullptr};
std::atomic<int> loggedUpTo{INT_MIN};
std::atomic<int> callsInSink{0};

// Counts the call so that clearing the registration can wait until no thread is inside the
// old sink; sinks may call back into the free operations.
template <typename Call>
void withSink(Call call) {
    callsInSink.fetch_add(1);
    if (ServerEvents* sink = registered.load()) call(*sink);
    callsInSink.fetch_sub(1);
}
}

void setServerEvents(ServerEvents* sink, int maxLevel) {
    loggedUpTo = sink ? maxLevel : INT_MIN;
    registered.store(sink);
    while (callsInSink.load() > 0) std::this_thread::yield();
}

bool isLogged(int level) { return level <= loggedUpTo.load(std::memory_order_relaxed); }

void logMessage(const char* text, int level) {
    if (!isLogged(level)) return;
    withSink([&](ServerEvents& sink) { sink.logMessage(text, level); });
}

void logException(const YException& e) { logMessage(e.toString().c_str(), -1); }

void notifyServerStarted() {
    withSink([](ServerEvents& sink) { sink.serverStarted(); });
}

void notifyServerStopped() {
    withSink([](ServerEvents& sink) { sink.serverStopped(); });
}
