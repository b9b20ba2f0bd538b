/*
 * Counts client errors per 60-second window behind one process-wide lock. Each admitted line is
 * logged, and the first line of a new window is preceded by the count of lines left out.
 */
#include "events/ClientErrorLog.h"

#include <mutex>

#include "core/YString.h"
#include "events/ServerEvents.h"

bool ClientErrorLimiter::admit(Clock::time_point now, std::string& leftOut) {
    leftOut.clear();
    // Ten lines in a window pass and the 11th to 15th are dropped; the first line after the window
    // is then preceded by "5 more lines ...".
    if (!started || now - windowStart >= WINDOW) {
        if (dropped > 0)
            leftOut = YFormattedString("%llu more lines about failed requests were left out in the last minute.",
                                       static_cast<unsigned long long>(dropped)).str();
        started = true;
        windowStart = now;
        admitted = 0;
        dropped = 0;
    }
    if (admitted >= LIMIT) {
        ++dropped;
        return false;
    }
    ++admitted;
    return true;
}

namespace {
std::mutex lock;
ClientErrorLimiter limiter;
}

void resetClientErrorLog() {
    std::lock_guard<std::mutex> hold(lock);
    limiter = ClientErrorLimiter();
}

void logClientError(const char* text) {
    if (!isLogged(-1)) return;
    std::string leftOut;
    bool admitted;
    {
        std::lock_guard<std::mutex> hold(lock);
        admitted = limiter.admit(ClientErrorLimiter::Clock::now(), leftOut);
    }
    if (!leftOut.empty()) logMessage(leftOut.c_str(), -1);
    if (admitted) logMessage(text, -1);
}
