#include "content/Route.h"

#include <algorithm>
#include <cctype>

#include "core/YSystem.h"
#include "http/HTTPRequest.h"

Target Target::of(const HTTPRequest& request) {
    return Target{request.scriptName, request.getRawPath(), request.methodIndex, request.queryString};
}

void Route::moveInto(HTTPRequest& request) && {
    request.scriptName = std::move(scriptName);
    request.scriptFileName = std::move(scriptFileName);
    request.pathInfo = std::move(pathInfo);
    request.pathTranslated = std::move(pathTranslated);
    request.fileName = std::move(fileName);
    request.fileExtension = std::move(fileExtension);
    request.scriptExtension = std::move(scriptExtension);
    request.mimeType = std::move(mimeType);
    request.documentRoot = std::move(documentRoot);
    request.withLiveScript = withLiveScript;
}

namespace {
// The first handler key that counts in the path, in table order; the path is cut after it.
void findScriptKey(Route& route, const PropertyMap& handlers) {
    for (const auto& entry : handlers) {
        size_t end = scriptKeyEnd(route.scriptName, entry.key);
        if (end == std::string::npos) continue;
        route.pathInfo = route.scriptName.substring(end);
        route.scriptName = route.scriptName.substring(0, end);
        route.scriptExtension = entry.key;
        return;
    }
}

// Applies the first matching virtual directory; gives the path below the chosen root, in the
// letter case the client sent, and the URL of that root ("" for the document root).
YString applyVirtualDirectory(Route& route, const PropertyMap& directories, YString& rootUrl) {
    for (const auto& entry : directories) {
        if (!matchesVirtualDirectory(route.scriptName, entry.key)) continue;
        route.documentRoot = entry.value;
        // The name without its final "/"; the rest then begins with "/" or is empty.
        size_t length = entry.key.length();
        if (entry.key.endsWith("/")) --length;
        rootUrl = route.scriptName.substring(0, length);
        return route.scriptName.substring(length);
    }
    return route.scriptName;
}

// What the access files of the folders on the way to a target say.
struct FolderVerdict {
    YString closedBy;     // the file that closes the target's folder or one above it
    YString frontScript;  // the deepest folder's front script, as a URL path
    YString frontFrom;
};

// Looks at the root and every folder below it on the way to `rest`; the target itself counts
// when it is a folder.
FolderVerdict readFolderRules(const Site& site, const YString& root, const YString& rootUrl, const YString& rest,
                              bool targetIsFolder) {
    FolderVerdict verdict;
    std::string path = rest.str();
    if (!path.empty() && path.back() == '/') path.pop_back();
    size_t end = 0;
    for (;;) {
        std::string folder = root.str() + path.substr(0, end);
        if (auto rules = site.folderRules.of(folder)) {
            YString file(folder + "/" + FolderRules::FILE_NAME);
            if (rules->closed) {
                verdict.closedBy = file;
                return verdict;
            }
            if (!rules->frontScript.isEmpty()) {
                verdict.frontScript = rules->frontScriptUrl(rootUrl + YString(path.substr(0, end)) + "/");
                verdict.frontFrom = file;
            }
        }
        if (end >= path.size()) return verdict;
        end = path.find('/', end + 1);
        if (end == std::string::npos) {
            if (!targetIsFolder) return verdict;
            end = path.size();
        }
    }
}

YString firstKeyIn(const YString& path, const PropertyMap& handlers, const YString& otherwise) {
    for (const auto& entry : handlers)
        if (scriptKeyEnd(path, entry.key) != std::string::npos) return entry.key;
    return otherwise;
}

// A directory with its final "/": the first index file there, if any.
void findIndexFile(Route& route, const YString& rest, const Site& site, YFileKind& kind) {
    for (const char* index : INDEX_FILES) {
        YString candidate = route.documentRoot + rest + index;
        if (!YSystem::existsFile(candidate.c_str())) continue;
        route.scriptName.append(index);
        route.fileName = index;
        route.scriptExtension = firstKeyIn(route.scriptName, site.tables.scriptHandlers, route.scriptExtension);
        route.scriptFileName = candidate;
        kind = YFileKind::File;
        return;
    }
}

// The user's table first, then the applications' access files.
bool findFrontScript(const Site& site, const Target& target, const FolderVerdict& verdict, YString& script,
                     YString& from) {
    for (const auto& entry : site.tables.frontScripts) {
        if (!matchesVirtualDirectory(target.path, entry.key)) continue;
        script = entry.value;
        from = "cfg/front.txt";
        return true;
    }
    script = verdict.frontScript;
    from = verdict.frontFrom;
    return !script.isEmpty();
}

Route resolveTarget(const Site& site, const Target& target, bool mayUseFrontScript);

// A path that names nothing, answered by its application's front script: the script sees the
// request as sent (its URI and query), with its own name and no path info.
bool answerByFrontScript(const Site& site, const Target& target, const FolderVerdict& verdict, Route& route) {
    YString script, from;
    if (!findFrontScript(site, target, verdict, script, from)) return false;
    Route front = resolveTarget(site, Target{script, script, target.methodIndex, target.query}, false);
    if (front.kind != Route::Kind::SCRIPT && front.kind != Route::Kind::STATIC_FILE) return false;
    front.pathInfo.clear();
    front.pathTranslated.clear();
    front.rulesFile = from;
    front.viaFrontScript = true;
    route = std::move(front);
    return true;
}

Route resolveTarget(const Site& site, const Target& target, bool mayUseFrontScript) {
    Route route;
    route.withLiveScript = site.liveReload;
    route.documentRoot = site.documentRoot;
    route.scriptName = target.path;
    findScriptKey(route, site.tables.scriptHandlers);
    YString rootUrl;
    YString rest = applyVirtualDirectory(route, site.tables.virtualDirectories, rootUrl);
    route.fileName = YSystem::extractFileName(route.scriptName);
    route.scriptFileName = route.documentRoot + rest;
    YFileKind kind = YSystem::fileKind(route.scriptFileName.c_str());
    if (kind != YFileKind::None && site.tables.isProgramFile(route.documentRoot, route.scriptFileName)) {
        route.kind = Route::Kind::NOT_FOUND;
        return route;
    }
    // Access files and password files are never sent: they describe what is private.
    if (route.fileName.startsWith(".ht")) {
        route.kind = Route::Kind::FORBIDDEN;
        return route;
    }
    FolderVerdict verdict = readFolderRules(site, route.documentRoot, rootUrl, rest, kind == YFileKind::Other);
    if (!verdict.closedBy.isEmpty()) {
        route.kind = Route::Kind::FORBIDDEN;
        route.rulesFile = verdict.closedBy;
        return route;
    }
    if (kind == YFileKind::Other) {
        if (route.scriptName.isEmpty() || !route.scriptName.endsWith("/")) {
            route.kind = Route::Kind::REDIRECT;
            route.location = target.rawPath + "/";
            // "/wiki?title=X" must land on that page, not on the folder's start page.
            if (!target.query.isEmpty()) route.location.append('?').append(target.query);
            return route;
        }
        findIndexFile(route, rest, site, kind);
    }
    if (!route.scriptExtension.isEmpty()) {
        YString directory = YSystem::extractPath(route.scriptFileName);
        if (directory.length() > 1 && directory.endsWith("/")) directory.str().pop_back();
        route.pathTranslated = directory + route.pathInfo;
    }
    route.fileExtension = YSystem::extractFileExtension(route.fileName).toLower();
    route.mimeType = site.tables.mimeTypes.getMimeType(route.fileExtension);
    if (target.methodIndex > HTTPRequest::METHOD_POST) {
        route.kind = Route::Kind::REFUSED;
        return route;
    }
    // A script that is not there starts no interpreter either.
    if (kind != YFileKind::File) {
        if (kind == YFileKind::None && mayUseFrontScript && answerByFrontScript(site, target, verdict, route)) return route;
        route.kind = Route::Kind::NOT_FOUND;
        return route;
    }
    if (const auto* handler = site.tables.scriptHandlers.find(route.scriptExtension)) {
        route.kind = Route::Kind::SCRIPT;
        route.handler = handler->value;
        return route;
    }
    route.kind = Route::Kind::STATIC_FILE;
    return route;
}
}

Route resolve(const Site& site, const Target& target) { return resolveTarget(site, target, true); }

namespace {
bool sameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}
}

size_t scriptKeyEnd(const YString& path, const YString& key) {
    const std::string& text = path.str();
    const std::string& wanted = key.str();
    if (wanted.empty()) return std::string::npos;
    auto from = text.begin();
    for (;;) {
        auto at = std::search(from, text.end(), wanted.begin(), wanted.end(), sameLetter);
        if (at == text.end()) return std::string::npos;
        size_t end = static_cast<size_t>(at - text.begin()) + wanted.size();
        // "/a.php5" and "/a.phpx" hold ".php" but are no PHP scripts; a later ".php" may be.
        if (end == text.size() || text[end] == '/') return end;
        from = at + 1;
    }
}

bool matchesVirtualDirectory(const YString& path, const YString& name) {
    size_t i = 0;
    while (i < path.length() && i < name.length() && sameLetter(path[i], name[i])) ++i;
    // Whole segments only: "/docs" applies to "/docs" and "/docs/a", never to "/docsx",
    // which would reach beside the target directory.
    if (i == name.length()) return name.endsWith("/") || i == path.length() || path[i] == '/';
    return i == path.length() && name[i] == '/';
}
