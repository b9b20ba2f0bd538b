/*
 * Reads the text tables of a config directory into property maps and a MIME table. A table file
 * that cannot be found leaves its table empty, and other open errors still throw. The MIME file
 * lists a type and then its extensions on each line, separated by blanks. The other tables are
 * "name;value" lines read through readPairs, and each loader normalises its own side. After
 * reading, load keeps a note of the roots that may hold the program's files, so isProgramFile only
 * asks the costlier question for those roots.
 */
#include "content/SiteTables.h"

#include "core/YFile.h"

namespace {
// Opens a table file; false when it cannot be opened, which is no error.
bool openTable(YFile& file, const char* fileName) {
    // Only YFileNotFoundException is caught, so any other failure to open reaches the caller.
    try {
        file.open(fileName);
        return true;
    } catch (const YFileNotFoundException&) {
        return false;
    }
}

bool isComment(const YString& line) { return line.isEmpty() || line.startsWith("#"); }
}

void MimeTable::load(const char* fileName) {
    // Emptied first, so reading the file again replaces the old types instead of merging with
    // them.
    types.clear();
    YFile file;
    if (!openTable(file, fileName)) return;
    YString line;
    while (file.readln(line)) {
        const std::string& text = line.str();
        // Lines that are blank or whose first non-blank character is "#" are skipped.
        size_t at = text.find_first_not_of(" \t");
        if (at == std::string::npos || text[at] == '#') continue;
        YString type;
        // The first token is the type, and each later token is an extension mapped to it:
        // "text/html htm html" maps both "htm" and "html"; a line with only a type adds nothing.
        while (at != std::string::npos) {
            size_t end = text.find_first_of(" \t", at);
            YString token(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (type.isEmpty())
                type = token;
            else
                types.put(token, type, true);
            // Skips the run of blanks; trailing blanks give npos and end the line.
            at = end == std::string::npos ? end : text.find_first_not_of(" \t", end);
        }
    }
}

const YString& MimeTable::getMimeType(const YString& extension) const {
    auto* entry = types.find(extension);
    return entry ? entry->value : defaultType;
}

namespace {
// Calls `take` with both sides of every line "name;value" of a table, trimmed; comments, empty
// lines and lines without ";" are skipped.
template <typename Take>
void readPairs(const char* fileName, Take take) {
    YFile file;
    if (!openTable(file, fileName)) return;
    YString line;
    while (file.readln(line)) {
        // Trimmed before the comment test, so an indented "#" line is still a comment.
        line.trim();
        YString name, value;
        // split() trims both sides.
        if (isComment(line) || !line.split(";", name, value)) continue;
        take(name, value);
    }
}

// A URL prefix as the tables keep it: with a leading "/", in lower case.
YString urlPrefix(const YString& name) {
    // "Docs" becomes "/docs" and "/API" becomes "/api".
    YString prefix = name.startsWith("/") ? name : YString("/") + name;
    prefix.toLower();
    return prefix;
}
}

void SiteTables::loadVirtualDirectories(const char* fileName, PropertyMap& table) {
    readPairs(fileName, [&](const YString& name, YString target) {
        // Targets use "/" so that they join with URL paths and equal the roots resolve() later
        // passes to isProgramFile.
        target.replace('\\', '/');
        table.put(urlPrefix(name), target, true);
    });
}

void SiteTables::loadScriptHandlers(const char* fileName, PropertyMap& table) {
    readPairs(fileName, [&](const YString& keys, const YString& handler) {
        size_t at = 0;
        const std::string& text = keys.str();
        // One line may give several keys separated by spaces: ".php .php5;X" enters both keys with
        // handler X; repeated spaces are skipped.
        while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
            size_t end = text.find(' ', at);
            table.put(YString(text.substr(at, end == std::string::npos ? std::string::npos : end - at)), handler, true);
            at = end;
        }
    });
}

bool SiteTables::isFrontScriptPath(const YString& script) {
    // "/app/index.php" passes; "app/x.php", "/a/../x" and "/a\\b" fail, and so does any ".." even
    // inside a name.
    return script.startsWith("/") && script.str().find("..") == std::string::npos &&
           script.str().find('\\') == std::string::npos;
}

void SiteTables::loadFrontScripts(const char* fileName, PropertyMap& table) {
    readPairs(fileName, [&](const YString& prefix, const YString& script) {
        if (isFrontScriptPath(script)) table.put(urlPrefix(prefix), script, true);
    });
}

void SiteTables::load(YString& documentPath, const char* directory, const ProgramFiles& own) {
    YString base(directory);
    loadVirtualDirectories((base + "/vdir.txt").c_str(), virtualDirectories);
    // Converted before the guard check below, so guardedRoots holds the same text resolve() uses
    // as a root.
    documentPath.replace('\\', '/');
    mimeTypes.load((base + "/mime.txt").c_str());
    loadScriptHandlers((base + "/cgi.txt").c_str(), scriptHandlers);
    loadFrontScripts((base + "/front.txt").c_str(), frontScripts);
    // Resolving every requested path costs system calls; only roots that hold program files pay.
    programFiles = &own;
    guardedRoots.clear();
    if (own.mayBeBelow(documentPath)) guardedRoots.push_back(documentPath);
    for (const auto& directory : virtualDirectories)
        if (own.mayBeBelow(directory.value)) guardedRoots.push_back(directory.value);
}

bool SiteTables::isProgramFile(const YString& root, const YString& path) const {
    // Before load there is nothing to compare against.
    if (!programFiles) return false;
    for (const YString& guarded : guardedRoots)
        if (guarded == root) return programFiles->contains(path);
    return false;
}
