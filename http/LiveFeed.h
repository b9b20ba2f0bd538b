#pragma once
// Live reload's side of the server: open pages hold a connection to PATH, an event stream the
// event loops keep; a watcher of the site's files publishes each change here and every loop
// passes it to the pages it holds.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class YEpoll;

class LiveFeed {
public:
    // The event stream's path; reserved while live reload is on.
    static constexpr const char* PATH = "/__zorvane/live";
    // Changes kept for a loop that has not yet passed them on.
    static constexpr size_t KEPT = 256;

    // Any thread: `path` (a URL path) changed; pages reload, or swap a changed stylesheet.
    void publish(const std::string& path);
    // The number of the last change published.
    uint64_t lastChange() const { return published.load(); }
    // The changes after `seen`, oldest first; moves `seen` to the last of them.
    std::vector<std::string> changesAfter(uint64_t& seen) const;

    // Loops are woken when a change arrives (attach on their thread, detach before they end).
    void attach(YEpoll& loop);
    void detach(YEpoll& loop);

private:
    mutable std::mutex lock;
    std::deque<std::string> changes;
    std::atomic<uint64_t> published{0};
    std::vector<YEpoll*> loops;
};

// One change as the page's script reads it: "event: change" with the path.
std::string liveEventOf(const std::string& path);
