#pragma once
// Errors that clients cause (malformed requests, heads too long) reach the error log at a
// bounded rate, so that nothing a client sends can grow error.log without bound.

#include <chrono>
#include <cstdint>
#include <string>

// Admits at most `limit` lines per window; the first line of a later window is preceded by a
// line that says how many were left out.
class ClientErrorLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned LIMIT = 10;
    static constexpr std::chrono::seconds WINDOW{60};

    // Whether a line at `now` may be logged; `leftOut` is set to the line that must go before
    // it, or emptied.
    bool admit(Clock::time_point now, std::string& leftOut);

private:
    Clock::time_point windowStart{};
    unsigned admitted = 0;
    uint64_t dropped = 0;
    bool started = false;
};

// Logs `text` as an error through the registered sink, within the limit; safe from any thread.
void logClientError(const char* text);
// Starts a fresh window (tests that count lines in one process).
void resetClientErrorLog();
