#pragma once
// The sink of console mode: every line with a time stamp on standard error, errors also
// appended to error.log.

#include <cstdio>
#include <functional>
#include <mutex>

#include "events/ServerEvents.h"

class ConsoleEvents : public ServerEvents {
public:
    // Lines up to `maxLevel` are printed (2 without -v, 3 with it).
    explicit ConsoleEvents(int maxLevel, FILE* out = stderr) : maxLevel(maxLevel), out(out) {}

    void serverStarted() override;
    void serverStopped() override;
    void logMessage(const char* text, int level) override;
    int getMaxLevel() const { return maxLevel; }

    // Called after serverStarted/serverStopped, on the listener thread.
    std::function<void()> onStarted;
    std::function<void()> onStopped;

private:
    int maxLevel;
    FILE* out;
    std::mutex printLock;
};
