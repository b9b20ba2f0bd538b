/*
 * Finds the lines of the site tables that cannot be used and lists the folder rules that decide
 * what can be reached. checkTables hands each of four table files to checkFile with its own line
 * checker; the checker only appends problem texts, and checkFile tags each with the file name and
 * line number. listFolderRules lists the front scripts of the table, then walks the document root
 * and each virtual directory in turn, all of them drawing on one folder budget.
 */
#include "content/TableCheck.h"

#include <filesystem>
#include <functional>

#include "content/Site.h"
#include "core/YException.h"
#include "core/YFile.h"
#include "core/YProcess.h"
#include "core/YSystem.h"

namespace {
using LineCheck = std::function<void(const YString& line, std::vector<YString>& problems)>;

// Runs `check` on every line that is no comment; the table loaders skip the same lines.
void checkFile(const YString& fileName, const LineCheck& check, std::vector<TableWarning>& warnings) {
    // Only a missing file is passed over; any other failure to open it propagates to the caller.
    YFile file;
    try {
        file.open(fileName.c_str());
    } catch (const YFileNotFoundException&) {
        return;
    }
    YString line;
    int number = 0;
    while (file.readln(line)) {
        // Counted before the skip below, so a warning names the line as it stands in the file,
        // blank and comment lines included.
        ++number;
        // Trimming first means an indented "#" line also counts as a comment.
        line.trim();
        if (line.isEmpty() || line.startsWith("#")) continue;
        std::vector<YString> problems;
        check(line, problems);
        for (const YString& problem : problems) warnings.push_back({fileName, number, problem});
    }
}

void checkVirtualDirectory(const YString& line, std::vector<YString>& problems) {
    YString name, target;
    // A line without ';' gets this one warning and no folder check.
    if (!line.split(";", name, target)) {
        problems.push_back("no ';' between the name and the folder: line skipped");
        return;
    }
    // Backslashes become slashes before the check, so "C:\site" is looked up as "C:/site".
    target.replace('\\', '/');
    if (!YSystem::isDirectory(target.c_str())) problems.push_back(YFormattedString("folder not found: %s", target.c_str()));
}

void checkMimeType(const YString& line, std::vector<YString>& problems) {
    // With no space or tab the line holds only the type, such as "text/plain", and names no
    // extension.
    if (line.str().find_first_of(" \t") == std::string::npos)
        problems.push_back(YFormattedString("MIME type without extensions: %s", line.c_str()));
}

void checkScriptHandler(const YString& line, std::vector<YString>& problems) {
    YString keys, handler;
    if (!line.split(";", keys, handler)) {
        problems.push_back("no ';' between the keys and the handler: line skipped");
        return;
    }
    keys.trim();
    handler.trim();
    // No return here: a line with empty keys can still get a second warning about its handler.
    if (keys.isEmpty()) problems.push_back("no script keys before ';'");
    // This handler needs no interpreter in PATH.
    if (handler == PHP_HANDLER) return;
    // The program is the handler's first word: "python3 -u" gives "python3", and a handler of one
    // word gives the whole of it.
    std::string program = handler.str().substr(0, handler.str().find_first_of(" \t"));
    if (program.empty())
        problems.push_back("no handler after ';'");
    else if (YProcess::findInPath(program.c_str()).empty())
        problems.push_back(YFormattedString("interpreter not found in PATH: %s", program.c_str()));
}

void checkFrontScript(const YString& line, std::vector<YString>& problems) {
    YString prefix, script;
    if (!line.split(";", prefix, script)) {
        problems.push_back("no ';' between the prefix and the front script: line skipped");
        return;
    }
    script.trim();
    if (!SiteTables::isFrontScriptPath(script))
        problems.push_back(YFormattedString("the front script must be a path from the site's root, such as "
                                            "/blog/index.php: %s: line skipped", script.c_str()));
}

// The folders below `root` (served at `rootUrl`) whose access files have a say, at most `budget`
// folders looked at.
void listRulesBelow(const Site& site, const std::string& root, const std::string& rootUrl, size_t& budget,
                    std::vector<YString>& lines) {
    namespace fs = std::filesystem;
    // One error code serves the iterator's construction, its steps and the directory test, so any
    // error ends the walk without a warning.
    std::error_code error;
    auto describe = [&](const fs::path& folder) {
        auto rules = site.folderRules.of(folder.string());
        if (!rules) return;
        // The folder's path relative to `root`: for root "/srv/www" and folder "/srv/www/blog",
        // `below` is "/blog" and the URL is rootUrl + "/blog/"; the root itself gives rootUrl +
        // "/".
        std::string below = folder.string().substr(root.size());
        std::string url = rootUrl + below + "/";
        if (rules->closed)
            lines.push_back(YFormattedString("closed by %s/%s: %s and everything below it (403)", folder.c_str(),
                                             FolderRules::FILE_NAME, url.c_str()));
        else if (!rules->frontScript.isEmpty())
            lines.push_back(YFormattedString("front script named in %s/%s: paths below %s that name nothing go to %s",
                                             folder.c_str(), FolderRules::FILE_NAME, url.c_str(),
                                             rules->frontScriptUrl(YString(url)).c_str()));
    };
    // The root is described before the walk and costs nothing from the budget.
    describe(fs::path(root));
    fs::recursive_directory_iterator walk(root, fs::directory_options::follow_directory_symlink |
                                                    fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        // Entries that are not folders cost nothing from the budget.
        if (!walk->is_directory(error)) continue;
        // `budget` is shared by reference across roots, so once it runs out, each later root still
        // has its own folder described and then gets this line at its first subfolder.
        if (budget == 0) {
            lines.push_back(YFormattedString("(stopped looking below %s: too many folders)", root.c_str()));
            return;
        }
        --budget;
        auto rules = site.folderRules.of(walk->path().string());
        describe(walk->path());
        // Nothing below a closed folder can be reached.
        if (rules && rules->closed) walk.disable_recursion_pending();
    }
}
}

std::vector<YString> listFolderRules(const Site& site, size_t limit) {
    std::vector<YString> lines;
    for (const auto& entry : site.tables.frontScripts)
        lines.push_back(YFormattedString("front script named in cfg/front.txt: paths below %s that name nothing go to %s",
                                         entry.key.c_str(), entry.value.c_str()));
    // For example, with a limit of 20000 and 19990 folders below the document root, only 10 are
    // left for all the virtual directories.
    size_t budget = limit;
    listRulesBelow(site, site.documentRoot.str(), "", budget, lines);
    for (const auto& entry : site.tables.virtualDirectories) {
        std::string url = entry.key.str();
        // The trailing slash is dropped so that "/docs/" plus "/sub/" gives "/docs/sub/" rather
        // than "/docs//sub/".
        if (!url.empty() && url.back() == '/') url.pop_back();
        listRulesBelow(site, entry.value.str(), url, budget, lines);
    }
    return lines;
}

std::vector<TableWarning> checkTables(const char* directory) {
    std::vector<TableWarning> warnings;
    YString base(directory);
    // The warnings come file by file in this order, and by line within each file; the file name is
    // `directory` joined with the table's name.
    checkFile(base + "/vdir.txt", checkVirtualDirectory, warnings);
    checkFile(base + "/mime.txt", checkMimeType, warnings);
    checkFile(base + "/cgi.txt", checkScriptHandler, warnings);
    checkFile(base + "/front.txt", checkFrontScript, warnings);
    return warnings;
}
