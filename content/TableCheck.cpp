#include "content/TableCheck.h"

#include <functional>

#include "content/SiteTables.h"
#include "core/YException.h"
#include "core/YFile.h"
#include "core/YProcess.h"
#include "core/YSystem.h"

namespace {
using LineCheck = std::function<void(const YString& line, std::vector<YString>& problems)>;

// Runs `check` on every line that is no comment; the table loaders skip the same lines.
void checkFile(const YString& fileName, const LineCheck& check, std::vector<TableWarning>& warnings) {
    YFile file;
    try {
        file.open(fileName.c_str());
    } catch (const YFileNotFoundException&) {
        return;
    }
    YString line;
    int number = 0;
    while (file.readln(line)) {
        ++number;
        line.trim();
        if (line.isEmpty() || line.startsWith("#")) continue;
        std::vector<YString> problems;
        check(line, problems);
        for (const YString& problem : problems) warnings.push_back({fileName, number, problem});
    }
}

void checkVirtualDirectory(const YString& line, std::vector<YString>& problems) {
    YString name, target;
    if (!line.split(";", name, target)) {
        problems.push_back("no ';' between the name and the folder: line skipped");
        return;
    }
    target.replace('\\', '/');
    if (!YSystem::isDirectory(target.c_str())) problems.push_back(YFormattedString("folder not found: %s", target.c_str()));
}

void checkMimeType(const YString& line, std::vector<YString>& problems) {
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
    if (keys.isEmpty()) problems.push_back("no script keys before ';'");
    if (handler == PHP_HANDLER) return;
    std::string program = handler.str().substr(0, handler.str().find_first_of(" \t"));
    if (program.empty())
        problems.push_back("no handler after ';'");
    else if (YProcess::findInPath(program.c_str()).empty())
        problems.push_back(YFormattedString("interpreter not found in PATH: %s", program.c_str()));
}
}

std::vector<TableWarning> checkTables(const char* directory) {
    std::vector<TableWarning> warnings;
    YString base(directory);
    checkFile(base + "/vdir.txt", checkVirtualDirectory, warnings);
    checkFile(base + "/mime.txt", checkMimeType, warnings);
    checkFile(base + "/cgi.txt", checkScriptHandler, warnings);
    return warnings;
}
