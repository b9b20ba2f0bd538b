/*
 * Collects the resolved paths of the program's own directories, logs and binary, and answers
 * whether a path or a root touches any of them. Both checks compare whole path components, with
 * links resolved where the path exists.
 */
#include "content/ProgramFiles.h"

#include "core/YSystem.h"

namespace {
constexpr const char* OWN_NAMES[] = {"cfg", "tmp", "error.log", "php_error.log"};
constexpr const char* LOG_NAMES[] = {"error.log", "php_error.log"};

// `inner` is `outer` or lies below it.
bool isWithin(const std::string& inner, const std::string& outer) {
    // Matches whole components: "/srv/www/a" lies within "/srv/www", "/srv/wwwx" does not, and
    // everything lies within "/".
    if (inner.compare(0, outer.size(), outer) != 0) return false;
    return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
}

// Resolved where it exists; a file the program has not made yet is still its own.
std::string canonical(const YString& path) {
    YString resolved = YSystem::realPath(path.c_str());
    // An empty result means the path did not resolve, so it is kept as given.
    return resolved.isEmpty() ? path.str() : resolved.str();
}
}

ProgramFiles::ProgramFiles(const YString& programDirectory, const YString& programPath) {
    std::string directory = canonical(programDirectory);
    for (const char* name : OWN_NAMES) paths.push_back(directory + "/" + name);
    if (!programPath.isEmpty()) paths.push_back(canonical(programPath));
}

ProgramFiles::ProgramFiles(const ProgramFolders& folders) {
    paths.push_back(canonical(folders.configDirectory));
    paths.push_back(canonical(folders.temporaryDirectory));
    for (const char* name : LOG_NAMES) paths.push_back(canonical(folders.logDirectory) + "/" + name);
    if (!folders.programPath.isEmpty()) paths.push_back(canonical(folders.programPath));
}

const ProgramFiles& ProgramFiles::ofThisProgram() {
    static const ProgramFiles files(ProgramFolders::ofThisProgram());
    return files;
}

bool ProgramFiles::mayBeBelow(const YString& root) const {
    std::string resolved = canonical(root);
    for (const std::string& path : paths)
        if (isWithin(path, resolved) || isWithin(resolved, path)) return true;
    return false;
}

bool ProgramFiles::contains(const YString& path) const {
    YString resolved = YSystem::realPath(path.c_str());
    // A path that does not resolve counts as no program file.
    if (resolved.isEmpty()) return false;
    for (const std::string& own : paths)
        if (isWithin(resolved.str(), own)) return true;
    return false;
}
