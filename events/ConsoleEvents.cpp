/*
 * Formats log and request lines and hands them to one writer thread, which writes them to the
 * stream in batches. Status lines and errors wake the writer at once, while other lines wait for
 * the interval, so producers never wait on the stream's I/O.
 */
#include "events/ConsoleEvents.h"

#include <chrono>

#include "core/YDate.h"
#include "events/ErrorLog.h"

namespace {
// Per-request lines may wait this long; status lines and errors go out at once.
constexpr auto FLUSH_INTERVAL = std::chrono::milliseconds(100);
}

ConsoleEvents::ConsoleEvents(int maxLevel, FILE* out) : maxLevel(maxLevel), out(out) {
    writer = std::thread([this] { writeLoop(); });
}

ConsoleEvents::~ConsoleEvents() {
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.notify_one();
    // Joining waits for the writer to write what is still pending.
    writer.join();
}

void ConsoleEvents::serverStarted() {
    ::logMessage("Webserver running ...", 1);
    if (onStarted) onStarted();
}

void ConsoleEvents::serverStopped() {
    ::logMessage("Webserver stopped", 1);
    if (onStopped) onStopped();
}

void ConsoleEvents::logMessage(const char* text, int level) {
    if (level > maxLevel) return;
    // Errors (level -1) also go to the error log.
    if (level == -1) appendErrorLog(text);
    std::string line = YDate::stampOf(std::time(nullptr)).str();
    line += level == -1 ? " ERROR: " : " ";
    line += text;
    line += '\n';
    queue(std::move(line), level <= 1);
}

// The script's messages under the request line, indented; the further lines of one (a stack
// trace) a little more.
void ConsoleEvents::requestDone(const RequestRecord& record) {
    std::string line = record.toLine().str();
    line += '\n';
    for (const YString& message : record.messages) {
        line += "  ";
        for (char c : message.str()) {
            line += c;
            // A message "boom\nat f" becomes "  boom\n    at f".
            if (c == '\n') line += "    ";
        }
        line += '\n';
    }
    queue(std::move(line), false);
}

void ConsoleEvents::queue(std::string line, bool now) {
    {
        std::lock_guard<std::mutex> hold(lock);
        pending += line;
        urgent = urgent || now;
    }
    if (now) wake.notify_one();
}

void ConsoleEvents::writeLoop() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        // Wakes on an urgent line or on stop, or after the interval with whatever has gathered.
        wake.wait_for(hold, FLUSH_INTERVAL, [this] { return urgent || stopping; });
        std::string batch;
        batch.swap(pending);
        urgent = false;
        bool last = stopping;
        // The lock is released while writing, so queue does not block on the stream.
        hold.unlock();
        if (!batch.empty()) {
            fwrite(batch.data(), 1, batch.size(), out);
            fflush(out);
        }
        hold.lock();
        // Stops only after a pass that saw stopping and left nothing queued, so lines added during
        // the last write are still written.
        if (last && pending.empty()) return;
    }
}
