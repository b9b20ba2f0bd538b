#include "content/SiteWatcher.h"

#include <algorithm>
#include <chrono>

#include "core/YException.h"
#include "events/ServerEvents.h"
#include "http/LiveFeed.h"

namespace {
using Clock = std::chrono::steady_clock;

bool endsWith(const std::string& text, const char* end) {
    size_t length = std::char_traits<char>::length(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// Backups and swap files that editors write beside the file being saved.
bool isScratchName(const std::string& name) {
    return name.empty() || endsWith(name, "~") || endsWith(name, ".swp") || endsWith(name, ".swx") ||
           endsWith(name, ".swo") || name == "4913";
}

bool isStylesheet(const std::string& url) {
    return url.size() > 4 && std::equal(url.end() - 4, url.end(), ".css", [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// What applications write while they answer: a reload for it would start the next write, and so
// on without end.
bool isWorkFile(const std::string& relative) {
    static const char* const FOLDERS[] = {"cache", "logs", "tmp", "temp", "sessions", "node_modules"};
    if (endsWith(relative, ".log")) return true;
    for (size_t start = 0, end; (end = relative.find('/', start)) != std::string::npos; start = end + 1)
        for (const char* folder : FOLDERS)
            if (relative.compare(start, end - start, folder) == 0) return true;
    return false;
}

std::string withoutFinalSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}
}

SiteWatcher::SiteWatcher(std::shared_ptr<const Site> site, LiveFeed& feed, size_t folderLimit)
    : site(std::move(site)), feed(feed), folderLimit(folderLimit) {
    const Site& watched = *this->site;
    roots.push_back({watched.documentRoot, withoutFinalSlash(watched.documentRoot.str()), "/"});
    for (const auto& entry : watched.tables.virtualDirectories) {
        std::string prefix = entry.key.str();
        if (prefix.empty() || prefix.back() != '/') prefix += '/';
        roots.push_back({entry.value, withoutFinalSlash(entry.value.str()), prefix});
    }
    // The folders are watched before the server answers its first page, so that no change
    // after that is missed.
    try {
        watch = std::make_unique<YFolderWatch>(folderLimit);
        epoll.add(watch->descriptor(), EPOLLIN, watch.get());
    } catch (const YException& e) {
        logMessage(YFormattedString("Live reload cannot watch the site's files: %s", e.toString().c_str()).c_str(), -1);
        watch.reset();
        return;
    }
    watchRoots();
    thread.start(*this);
}

SiteWatcher::~SiteWatcher() {
    stopRequested = true;
    epoll.wake();
    thread.join();
}

void SiteWatcher::run() {
    epoll_event events[4];
    while (!stopRequested) {
        int ready = 0;
        try {
            ready = epoll.wait(events, 4, -1);
        } catch (const YException& e) {
            logException(e);
            return;
        }
        for (int i = 0; i < ready && !stopRequested; ++i)
            if (events[i].data.ptr == watch.get()) publishBurst();
    }
}

void SiteWatcher::watchRoots() {
    size_t unwatched = 0;
    for (const Root& root : roots) unwatched += watch->addTree(root.folder);
    reportUnwatched(unwatched);
}

// Said once: a tree larger than the system allows is served all the same, only partly watched.
void SiteWatcher::reportUnwatched(size_t unwatched) {
    if (unwatched == 0 || limitReported) return;
    limitReported = true;
    logMessage(YFormattedString("Live reload: the site has more folders than can be watched (%zu, or the system's "
                                "fs.inotify.max_user_watches); changes in %zu of them reload nothing",
                                folderLimit, unwatched).c_str(), -1);
}

// Takes changes until the files have been quiet for a moment: saving one file is often several
// changes, and a build writes many.
void SiteWatcher::publishBurst() {
    std::vector<std::string> urls;
    size_t unwatched = 0;
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(BURST_LIMIT_MS);
    for (;;) {
        for (const std::string& path : watch->takeChanges(unwatched)) {
            std::string url = urlOf(path);
            if (!url.empty()) urls.push_back(std::move(url));
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || stopRequested) break;
        epoll_event event;
        int ready = epoll.wait(&event, 1, static_cast<int>(std::min<long long>(left, QUIET_MS)));
        if (ready == 0 || event.data.ptr != watch.get()) break;
    }
    reportUnwatched(unwatched);
    for (const std::string& url : toPublish(urls)) feed.publish(url);
}

std::string SiteWatcher::urlOf(const std::string& path) const {
    std::string name = path.substr(path.rfind('/') + 1);
    if (isScratchName(name)) return {};
    for (const Root& root : roots) {
        const std::string& folder = root.folder;
        if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/')
            continue;
        std::string relative = path.substr(folder.size() + 1);
        // The program's logs and sessions, and applications' private data, change while pages run.
        if (isWorkFile(relative) || site->tables.isProgramFile(root.asGiven, YString(path)) || isInClosedFolder(folder, relative))
            return {};
        return root.prefix + relative;
    }
    return {};
}

// A folder an access file closes holds what no page can load.
bool SiteWatcher::isInClosedFolder(const std::string& root, const std::string& relative) const {
    for (size_t end = 0; end != std::string::npos; end = relative.find('/', end + 1)) {
        auto rules = site->folderRules.of(root + (end == 0 ? "" : "/" + relative.substr(0, end)));
        if (rules && rules->closed) return true;
    }
    return false;
}

std::vector<std::string> SiteWatcher::toPublish(const std::vector<std::string>& urls) {
    std::vector<std::string> out;
    for (const std::string& url : urls) {
        // One reload is enough, whatever else changed.
        if (!isStylesheet(url)) return {url};
        if (std::find(out.begin(), out.end(), url) == out.end()) out.push_back(url);
    }
    return out;
}
