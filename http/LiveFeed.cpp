/*
 * Change paths are kept in a ring of at most KEPT entries, numbered by published. Each reader
 * keeps its own count and asks for what came after it.
 */
#include "http/LiveFeed.h"

#include <algorithm>

#include "core/YEpoll.h"

void LiveFeed::publish(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    changes.push_back(path);
    if (changes.size() > KEPT) changes.pop_front();
    published.fetch_add(1);
    for (YEpoll* loop : loops) loop->wake();
}

std::vector<std::string> LiveFeed::changesAfter(uint64_t& seen) const {
    std::lock_guard<std::mutex> guard(lock);
    uint64_t last = published.load();
    // Only the kept tail can be returned: with published at 300 and seen at 40, all 256 kept
    // changes come back and the 4 oldest are lost; with seen at 298, the last two come back.
    uint64_t missing = std::min<uint64_t>(last - seen, changes.size());
    std::vector<std::string> out(changes.end() - static_cast<long>(missing), changes.end());
    seen = last;
    return out;
}

void LiveFeed::attach(YEpoll& loop) {
    std::lock_guard<std::mutex> guard(lock);
    loops.push_back(&loop);
}

void LiveFeed::detach(YEpoll& loop) {
    std::lock_guard<std::mutex> guard(lock);
    loops.erase(std::remove(loops.begin(), loops.end(), &loop), loops.end());
}

std::string liveEventOf(const std::string& path) {
    std::string event = "event: change\ndata: ";
    // A line break would end the field early; paths with one are sent without it.
    for (char c : path)
        if (c != '\n' && c != '\r') event += c;
    event += "\n\n";
    return event;
}
