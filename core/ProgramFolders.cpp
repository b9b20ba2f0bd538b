/*
 * Decides where the program's folders lie, then makes them and fills them with the shipped
 * defaults. locate takes the layout from the program's path alone: a program folder named "bin"
 * whose sibling share folder exists means the installed layout with the XDG folders, anything else
 * puts everything beside the program. ofThisProgram locates once from the real environment.
 * prepare acts only in the installed layout and creates folders before it copies into them.
 */
#include "core/ProgramFolders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/YException.h"
#include "core/YSystem.h"

namespace fs = std::filesystem;

namespace {
// An XDG variable counts only when it holds an absolute path, as the base directory rules say.
YString xdgDirectory(const ProgramFolders::Environment& environment, const char* variable, const char* fallback) {
    const char* value = environment(variable);
    // A relative or empty value falls back: with the variable unset and HOME "/home/u",
    // "/home/u/.config"; with no HOME either, "/.config".
    if (value && value[0] == '/') return value;
    const char* home = environment("HOME");
    return YString(home ? home : "") + "/" + fallback;
}

void makeDirectory(const YString& path) {
    std::error_code error;
    fs::create_directories(path.str(), error);
    // Creating a folder that already exists is no error.
    if (error) throw YException(YString("Cannot create the folder ") + path + ": " + error.message().c_str());
}

void copyShipped(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // Without an overwrite option, copying onto an existing file fails, which is why prepare tests
    // for the target first.
    fs::copy(from, to, fs::copy_options::recursive, error);
    if (error) throw YException(YString("Cannot copy ") + from.c_str() + " to " + to.c_str() + ": " + error.message().c_str());
}
}

ProgramFolders ProgramFolders::locate(const YString& programPath, const Environment& environment) {
    ProgramFolders folders;
    folders.programPath = programPath;
    YString directory = YSystem::extractPath(programPath);
    // For "/usr/bin/" this gives "/usr/bin", whose path part "/usr/" is the prefix that
    // "share/..." is appended to; a lone "/" is kept.
    if (directory.length() > 1 && directory.endsWith("/")) directory.str().pop_back();
    YString prefix = YSystem::extractPath(directory);
    YString share = prefix + "share/zorvane";
    // Both are needed: a folder named bin without the share folder beside it still counts as
    // running from its own folder.
    folders.installed = YSystem::extractFileName(directory) == "bin" && YSystem::isDirectory(share.c_str());
    if (!folders.installed) {
        folders.moduleDirectory = directory;
        folders.configDirectory = directory + "/cfg";
        folders.logDirectory = directory;
        folders.temporaryDirectory = directory + "/tmp";
        folders.dataDirectory = directory;
        return folders;
    }
    folders.moduleDirectory = prefix + "lib/zorvane";
    folders.shareDirectory = share;
    folders.configDirectory = xdgDirectory(environment, "XDG_CONFIG_HOME", ".config") + "/zorvane";
    folders.logDirectory = xdgDirectory(environment, "XDG_STATE_HOME", ".local/state") + "/zorvane";
    folders.temporaryDirectory = xdgDirectory(environment, "XDG_CACHE_HOME", ".cache") + "/zorvane";
    folders.dataDirectory = xdgDirectory(environment, "XDG_DATA_HOME", ".local/share") + "/zorvane";
    return folders;
}

YString ProgramFolders::namedConfigDirectory() const {
    YString inside = dataDirectory + "/";
    // The slash keeps "/data2/cfg" from counting as inside "/data"; data "/home/u/app" with config
    // "/home/u/app/cfg" gives "cfg".
    if (configDirectory.startsWith(inside.str())) return configDirectory.substring(inside.length());
    return configDirectory;
}

const ProgramFolders& ProgramFolders::ofThisProgram() {
    // The static is initialised once, on the first call; environment changes made after that are
    // not seen.
    static const ProgramFolders folders = locate(YSystem::getProgramPath(), [](const char* name) { return std::getenv(name); });
    return folders;
}

void ProgramFolders::prepare() const {
    // Run from its own folder, the build has laid out everything beside the program.
    if (!installed) return;
    // The folders are made before anything is copied into them.
    for (const YString* path : {&configDirectory, &logDirectory, &temporaryDirectory, &dataDirectory}) makeDirectory(*path);
    makeDirectory(sessionDirectory());
    std::error_code error;
    // Table by table: a table added by a newer version arrives, an edited one stays.
    for (const fs::directory_entry& entry : fs::directory_iterator((shareDirectory + "/cfg").str(), error)) {
        fs::path target = fs::path(configDirectory.str()) / entry.path().filename();
        if (!fs::exists(target)) copyShipped(entry.path(), target);
    }
    fs::path site = fs::path(dataDirectory.str()) / "www";
    // The sample site is copied whole, only when no www folder exists at all.
    if (!fs::exists(site)) copyShipped((shareDirectory + "/www").str(), site);
}
