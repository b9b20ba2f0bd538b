#pragma once
// The sink of console mode: every line with a time stamp on standard error, errors also
// appended to error.log. Lines are printed by a writer thread of the sink's own, so that
// fifteen workers logging every request never wait for the terminal.

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "events/RequestLog.h"
#include "events/ServerEvents.h"

class ConsoleEvents : public ServerEvents, public RequestSink {
public:
    // Lines up to `maxLevel` are printed (2 without -v, 3 with it).
    explicit ConsoleEvents(int maxLevel, FILE* out = stderr);
    // Prints every line still pending.
    ~ConsoleEvents();
    ConsoleEvents(const ConsoleEvents&) = delete;
    ConsoleEvents& operator=(const ConsoleEvents&) = delete;

    void serverStarted() override;
    void serverStopped() override;
    void logMessage(const char* text, int level) override;
    // One line per answered request, printed with the per-request lines.
    void requestDone(const RequestRecord& record) override;
    int getMaxLevel() const { return maxLevel; }

    // Called after serverStarted/serverStopped, on the listener thread.
    std::function<void()> onStarted;
    std::function<void()> onStopped;

private:
    void writeLoop();
    void queue(std::string line, bool now);

    int maxLevel;
    FILE* out;
    std::mutex lock;
    std::condition_variable wake;
    std::string pending;
    bool urgent = false;
    bool stopping = false;
    std::thread writer;
};
