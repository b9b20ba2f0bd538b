#pragma once
// Watches folder trees for changed files (inotify): every folder below the given ones, folders
// made later included. Folders whose name begins with "." (version control, editors) are left out.

#include <string>
#include <unordered_map>
#include <vector>

class YFolderWatch {
public:
    // At most `folderLimit` folders are watched (each costs the kernel memory). Throws YException
    // when the kernel gives no watch descriptor (too many instances).
    explicit YFolderWatch(size_t folderLimit);
    ~YFolderWatch();
    YFolderWatch(const YFolderWatch&) = delete;
    YFolderWatch& operator=(const YFolderWatch&) = delete;

    // Watches `folder` and every folder below it. Returns the folders that could not be watched
    // because the system's limit of watches or the folder limit was reached (0 when all are).
    size_t addTree(const std::string& folder);
    // Readable when changes are waiting.
    int descriptor() const { return fd; }
    // The paths of files written, moved or deleted since the last call (without waiting); new
    // folders are watched from now on, and their files count as changed. `unwatched` grows by the
    // folders the limit kept out.
    std::vector<std::string> takeChanges(size_t& unwatched);
    size_t watchedFolders() const { return folders.size(); }

private:
    // Returns whether the limit was reached.
    bool watchOne(const std::string& folder);
    size_t addBelow(const std::string& folder, std::vector<std::string>* filesFound);

    int fd = -1;
    size_t folderLimit;
    std::unordered_map<int, std::string> folders;
};
