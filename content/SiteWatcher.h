#pragma once
// Live reload's eyes: watches the document root and the virtual directories' folders and
// publishes each burst of changes as URL paths: every changed stylesheet, or one path for a
// reload. The program's own files (logs, sessions) and editors' scratch files do not count.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "content/Site.h"
#include "core/YEpoll.h"
#include "core/YFolderWatch.h"
#include "core/YThread.h"

class LiveFeed;

class SiteWatcher : public YRunable {
public:
    // Changes closer together than this make one burst, which ends at the latest after BURST_LIMIT.
    static constexpr int QUIET_MS = 80;
    static constexpr int BURST_LIMIT_MS = 400;
    // Folders watched at most: a document path such as a whole home folder would cost the kernel
    // much memory for changes nobody is waiting for.
    static constexpr size_t FOLDER_LIMIT = 50000;

    // Watches the site's folders from now on, and reports their changes from a thread of its own;
    // `site` and `feed` must outlive the watcher.
    SiteWatcher(std::shared_ptr<const Site> site, LiveFeed& feed, size_t folderLimit = FOLDER_LIMIT);
    ~SiteWatcher() override;
    SiteWatcher(const SiteWatcher&) = delete;
    SiteWatcher& operator=(const SiteWatcher&) = delete;

    void run() override;
    // The URL path of a file, or "" for one that does not count: outside the roots, the program's
    // own, an editor's scratch file, a log, in a cache or temporary folder, in a folder an access
    // file closes.
    std::string urlOf(const std::string& path) const;
    // What a burst of changed URL paths publishes: each stylesheet when all are, else one path.
    static std::vector<std::string> toPublish(const std::vector<std::string>& urls);

private:
    void watchRoots();
    void publishBurst();
    void reportUnwatched(size_t unwatched);
    bool isInClosedFolder(const std::string& root, const std::string& relative) const;

    std::shared_ptr<const Site> site;
    LiveFeed& feed;
    struct Root {
        YString asGiven;     // as the site tables hold it
        std::string folder;  // without a final "/"
        std::string prefix;  // its URL prefix: "/" or "/name/"
    };
    std::vector<Root> roots;
    std::unique_ptr<YFolderWatch> watch;
    YEpoll epoll;
    std::atomic<bool> stopRequested{false};
    size_t folderLimit;
    bool limitReported = false;
    YThread thread;
};
