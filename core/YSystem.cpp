/*
 * Wraps POSIX calls for the working directory, the program's own path, file tests and the
 * descriptor limit, plus path splitting done on strings alone. The file tests call stat, which
 * follows symbolic links, and report a failed call as absence rather than as an error.
 */
#include "core/YSystem.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

YString YSystem::getCurrentDirectory() {
    char path[PATH_MAX];
    // Any getcwd failure falls back to ".".
    if (!getcwd(path, sizeof path)) return YString(".");
    return YString(path);
}

bool YSystem::setCurrentDirectory(const char* path) { return chdir(path) == 0; }

YString YSystem::getProgramPath() {
    char path[PATH_MAX];
    // readlink adds no terminating NUL, so the string is built from the length it returns.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return YString();
    return YString(path, static_cast<size_t>(length));
}

YString YSystem::getProgramDirectory() {
    YString directory = extractPath(getProgramPath());
    // The final "/" goes unless the directory is the root: "/opt/srv/app" gives "/opt/srv", and
    // "/app" gives "/".
    if (directory.length() > 1 && directory.endsWith("/")) directory.str().pop_back();
    return directory;
}

bool YSystem::existsFile(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool YSystem::existsPath(const char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}

bool YSystem::isDirectory(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

YString YSystem::realPath(const char* path) {
    char resolved[PATH_MAX];
    if (!::realpath(path, resolved)) return YString();
    return YString(resolved);
}

YFileKind YSystem::fileKind(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return YFileKind::None;
    return S_ISREG(info.st_mode) ? YFileKind::File : YFileKind::Other;
}

bool YSystem::fileStamp(const char* path, YFileStamp& stamp) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    // Seconds and nanoseconds are joined in one count: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

YString YSystem::extractPath(const YString& path) {
    int slash = static_cast<int>(path.str().rfind('/'));
    return slash < 0 ? YString() : path.substring(0, static_cast<size_t>(slash) + 1);
}

YString YSystem::extractFileName(const YString& path) {
    size_t slash = path.str().rfind('/');
    return slash == std::string::npos ? path : path.substring(slash + 1);
}

YString YSystem::extractFileExtension(const YString& fileName) {
    YString name = extractFileName(fileName);
    size_t dot = name.str().rfind('.');
    // Looks only in the file name, so "v1.2/readme" gives "" rather than "2/readme".
    return dot == std::string::npos ? YString() : name.substring(dot + 1);
}

void YSystem::sleepMs(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void YSystem::ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

unsigned long YSystem::raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    // Only a soft limit below the hard one is raised. If setrlimit fails, the old soft limit is
    // reported; 0 comes back only when the limits cannot be read.
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised{limit.rlim_max, limit.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return static_cast<unsigned long>(limit.rlim_cur);
}
