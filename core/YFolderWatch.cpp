/*
 * Keeps a map from inotify watch descriptors to folder paths, so that each event's name can be
 * turned into a full path. addTree() fills the map by walking folders depth first. takeChanges()
 * drains pending events without blocking, drops folders the kernel stopped watching and extends
 * the walk to folders that appear. Both count the folders that the folder limit or the kernel's
 * watch limit kept out.
 */
#include "core/YFolderWatch.h"

#include <cerrno>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/YException.h"

namespace {
// IN_ONLYDIR makes a watch on anything but a folder fail, and IN_DONT_FOLLOW keeps a symbolic link
// from being watched as its target.
constexpr uint32_t FOLDER_EVENTS = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE |
                                   IN_ONLYDIR | IN_DONT_FOLLOW;

bool isHiddenName(const char* name) { return name[0] == '.'; }
}

YFolderWatch::YFolderWatch(size_t folderLimit) : folderLimit(folderLimit) {
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) throw YException(systemErrorText("inotify_init1", errno));
}

YFolderWatch::~YFolderWatch() { ::close(fd); }

size_t YFolderWatch::addTree(const std::string& folder) {
    // When the root itself hits a limit, nothing below it is tried and it counts as one unwatched
    // folder.
    if (watchOne(folder)) return 1;
    return addBelow(folder, nullptr);
}

bool YFolderWatch::watchOne(const std::string& folder) {
    if (folders.size() >= folderLimit) return true;
    int watch = ::inotify_add_watch(fd, folder.c_str(), FOLDER_EVENTS);
    if (watch >= 0) {
        // The kernel gives the same descriptor for a folder watched twice, so this entry is
        // replaced rather than added.
        folders[watch] = folder;
        return false;
    }
    // Other failures, such as a folder removed in the meantime, return false and are not counted
    // as unwatched.
    return errno == ENOSPC;
}

// Every folder below `folder`, depth first; symbolic links are not followed, so a link to a parent
// cannot make the walk endless.
size_t YFolderWatch::addBelow(const std::string& folder, std::vector<std::string>* filesFound) {
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return 0;
    std::vector<std::string> below;
    while (dirent* entry = ::readdir(directory)) {
        // This also skips "." and "..".
        if (isHiddenName(entry->d_name)) continue;
        std::string path = folder + "/" + entry->d_name;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            // lstat is used rather than stat, so a link to a folder is not taken for a folder.
            isFolder = ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (isFolder)
            below.push_back(std::move(path));
        else if (filesFound)
            filesFound->push_back(std::move(path));
    }
    ::closedir(directory);
    // Subfolders are walked only after the directory is closed, so at most one directory handle is
    // open at a time; a folder that hits the limit counts as one, and nothing below it is counted.
    size_t unwatched = 0;
    for (const std::string& path : below) {
        if (watchOne(path)) {
            ++unwatched;
            continue;
        }
        unwatched += addBelow(path, filesFound);
    }
    return unwatched;
}

std::vector<std::string> YFolderWatch::takeChanges(size_t& unwatched) {
    std::vector<std::string> changed;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        long got = ::read(fd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so a failed read means no events are left.
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is the fixed header followed by len bytes of padded name.
            at += static_cast<long>(sizeof(inotify_event) + event->len);
            // IN_IGNORED comes when a watch ends, for example when its folder is deleted, so the
            // map entry is erased.
            if (event->mask & IN_IGNORED) {
                folders.erase(event->wd);
                continue;
            }
            auto folder = folders.find(event->wd);
            // len is 0 for events about the watched folder itself, and those carry no name.
            if (folder == folders.end() || event->len == 0 || isHiddenName(event->name)) continue;
            std::string path = folder->second + "/" + event->name;
            if (event->mask & IN_ISDIR) {
                // A folder made or moved in is watched from now on, and what it holds counts as
                // new; an empty new folder changes no page.
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    if (watchOne(path))
                        ++unwatched;
                    else
                        unwatched += addBelow(path, &changed);
                }
                // A folder moved in, moved away or deleted is also reported by its own path; the
                // list may hold the same path more than once.
                if (!(event->mask & IN_CREATE)) changed.push_back(std::move(path));
                continue;
            }
            // A file made empty is followed by its close after writing.
            if (event->mask & IN_CREATE) continue;
            changed.push_back(std::move(path));
        }
    }
    return changed;
}
