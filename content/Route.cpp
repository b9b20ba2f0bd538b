#include "content/Route.h"

#include "content/RequestDispatcher.h"
#include "core/YSystem.h"
#include "http/HTTPRequest.h"

Target Target::of(const HTTPRequest& request) { return Target{request.scriptName, request.getRawPath(), request.methodIndex}; }

void Route::applyTo(HTTPRequest& request) const {
    request.scriptName = scriptName;
    request.scriptFileName = scriptFileName;
    request.pathInfo = pathInfo;
    request.pathTranslated = pathTranslated;
    request.fileName = fileName;
    request.fileExtension = fileExtension;
    request.scriptExtension = scriptExtension;
    request.mimeType = mimeType;
    request.documentRoot = documentRoot;
}

namespace {
// The first handler key that counts in the path, in table order; the path is cut after it.
void findScriptKey(Route& route, const PropertyMap& handlers) {
    for (const auto& entry : handlers) {
        size_t end = RequestDispatcher::scriptKeyEnd(route.scriptName, entry.key);
        if (end == std::string::npos) continue;
        route.pathInfo = route.scriptName.substring(end);
        route.scriptName = route.scriptName.substring(0, end);
        route.scriptExtension = entry.key;
        return;
    }
}

// Applies the first matching virtual directory; gives the path below the chosen root, in the
// letter case the client sent.
YString applyVirtualDirectory(Route& route, const PropertyMap& directories) {
    for (const auto& entry : directories) {
        if (!RequestDispatcher::matchesVirtualDirectory(route.scriptName, entry.key)) continue;
        route.documentRoot = entry.value;
        // The name without its final "/"; the rest then begins with "/" or is empty.
        size_t length = entry.key.length();
        if (entry.key.endsWith("/")) --length;
        return route.scriptName.substring(length);
    }
    return route.scriptName;
}

YString firstKeyIn(const YString& path, const PropertyMap& handlers, const YString& otherwise) {
    for (const auto& entry : handlers)
        if (RequestDispatcher::scriptKeyEnd(path, entry.key) != std::string::npos) return entry.key;
    return otherwise;
}

// A directory with its final "/": the first index file there, if any.
void findIndexFile(Route& route, const YString& rest, const Site& site, YFileKind& kind) {
    for (const char* index : RequestDispatcher::INDEX_FILES) {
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
}

Route resolve(const Site& site, const Target& target) {
    Route route;
    route.documentRoot = site.documentRoot;
    route.scriptName = target.path;
    findScriptKey(route, site.tables.scriptHandlers);
    YString rest = applyVirtualDirectory(route, site.tables.virtualDirectories);
    route.fileName = YSystem::extractFileName(route.scriptName);
    route.scriptFileName = route.documentRoot + rest;
    YFileKind kind = YSystem::fileKind(route.scriptFileName.c_str());
    if (kind != YFileKind::None && site.tables.isProgramFile(route.documentRoot, route.scriptFileName)) {
        route.kind = Route::Kind::NOT_FOUND;
        return route;
    }
    if (kind == YFileKind::Other) {
        if (route.scriptName.isEmpty() || !route.scriptName.endsWith("/")) {
            route.kind = Route::Kind::REDIRECT;
            route.location = target.rawPath + "/";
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
