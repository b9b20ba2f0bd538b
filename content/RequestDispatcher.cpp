#include "content/RequestDispatcher.h"

#include "content/CGIRunner.h"
#include "content/PHPBridge.h"
#include "core/YSystem.h"
#include "events/ServerEvents.h"
#include "http/HTTPResponse.h"

namespace {
// The first handler key in the path; a key counts only where the path ends or "/" follows.
void findScriptKey(HTTPRequest& request, PropertyMap& handlers) {
    PropertyMap& table = handlers;
    bool found = false;
    while (table.hasMoreElements()) {
        if (found) continue;
        const YString& key = table.key();
        int position = request.scriptName.indexOf(key.str());
        if (position < 0) continue;
        found = true;
        size_t end = static_cast<size_t>(position) + key.length();
        YString rest = request.scriptName.substring(end);
        if (!rest.isEmpty() && !rest.startsWith("/")) continue;
        request.pathInfo = rest;
        request.scriptName = request.scriptName.substring(0, end);
        request.scriptExtension = key;
    }
}

// Applies the first matching virtual directory; gives the path below the chosen root.
YString applyVirtualDirectory(HTTPRequest& request, PropertyMap& directories) {
    PropertyMap& table = directories;
    YString lower = request.scriptName;
    lower.toLower();
    YString rest = request.scriptName;
    bool found = false;
    while (table.hasMoreElements()) {
        if (found || !RequestDispatcher::matchesVirtualDirectory(lower, table.key())) continue;
        found = true;
        request.documentRoot = table.value();
        // The name without its final "/"; the rest then begins with "/" or is empty.
        YString prefix = table.key();
        if (prefix.endsWith("/")) prefix.str().pop_back();
        int at = lower.indexOf(prefix.str());
        rest = lower.substring(static_cast<size_t>(at) + prefix.length());
    }
    return rest;
}

YString firstKeyIn(const YString& path, PropertyMap& handlers, const YString& otherwise) {
    PropertyMap& table = handlers;
    YString found = otherwise;
    bool done = false;
    while (table.hasMoreElements())
        if (!done && path.indexOf(table.key().str()) >= 0) {
            found = table.key();
            done = true;
        }
    return found;
}

// A directory: redirects to its "/" form or picks the first index file. False when the
// request has been answered.
bool resolveDirectory(HTTPRequest& request, const YString& rest, SiteTables& tables, YFileKind& kind) {
    if (request.scriptName.isEmpty() || !request.scriptName.endsWith("/")) {
        YString location = request.getRawPath() + "/";
        request.response.redirect(location.c_str());
        request.response.getConnection().close();
        return false;
    }
    for (const char* index : RequestDispatcher::INDEX_FILES) {
        YString candidate = request.documentRoot + rest + index;
        if (!YSystem::existsFile(candidate.c_str())) continue;
        request.scriptName.append(index);
        request.fileName = index;
        request.scriptExtension = firstKeyIn(request.scriptName, tables.scriptHandlers, request.scriptExtension);
        request.scriptFileName = candidate;
        kind = YFileKind::File;
        break;
    }
    return true;
}

void runHandler(HTTPRequest& request, SiteTables& tables, YFileKind kind) {
    const auto* handler = tables.scriptHandlers.find(request.scriptExtension);
    if (handler && handler->value == PHP_HANDLER) {
        if (isLogged(2)) logMessage(YFormattedString("Execute PHP script: %s", request.scriptFileName.c_str()).c_str(), 2);
        PHPBridge::execute(request);
        return;
    }
    if (handler) {
        CGIRunner runner;
        runner.run(YFormattedString("%s %s", handler->value.c_str(), request.scriptFileName.c_str()).c_str(), request);
        return;
    }
    if (kind == YFileKind::File) {
        request.response.sendFile(request.scriptFileName.c_str(), request.mimeType.c_str(),
                                  request.methodIndex == HTTPRequest::METHOD_HEAD,
                                  request.getHeader("IF-MODIFIED-SINCE").c_str());
        return;
    }
    if (isLogged(2))
        logMessage(YFormattedString("File not found: %s, MimeType=%s", request.scriptFileName.c_str(),
                                    request.mimeType.c_str()).c_str(), 2);
    request.response.sendError(HTTPStatus::NOT_FOUND, request.scriptName.c_str(), false);
}
}

bool RequestDispatcher::matchesVirtualDirectory(const YString& path, const YString& name) {
    size_t i = 0;
    while (i < path.length() && i < name.length() && path[i] == name[i]) ++i;
    // Whole segments only: "/docs" applies to "/docs" and "/docs/a", never to "/docsx",
    // which would reach beside the target directory.
    if (i == name.length()) return name.endsWith("/") || i == path.length() || path[i] == '/';
    return i == path.length() && name[i] == '/';
}

void RequestDispatcher::dispatch(HTTPRequest& request, SiteTables& tables) {
    findScriptKey(request, tables.scriptHandlers);
    YString rest = applyVirtualDirectory(request, tables.virtualDirectories);
    request.fileName = YSystem::extractFileName(request.scriptName);
    request.scriptFileName = request.documentRoot + rest;
    YFileKind kind = YSystem::fileKind(request.scriptFileName.c_str());
    if (kind == YFileKind::Other && !resolveDirectory(request, rest, tables, kind)) return;
    if (!request.scriptExtension.isEmpty()) {
        YString directory = YSystem::extractPath(request.scriptFileName);
        if (directory.length() > 1 && directory.endsWith("/")) directory.str().pop_back();
        request.pathTranslated = directory + request.pathInfo;
    }
    request.fileExtension = YSystem::extractFileExtension(request.fileName).toLower();
    request.mimeType = tables.mimeTypes.getMimeType(request.fileExtension);
    if (request.methodIndex > HTTPRequest::METHOD_POST) {
        request.response.sendError(HTTPStatus::NOT_IMPLEMENTED,
                                   YFormattedString("HTTP-Method: %s", request.method.c_str()).c_str(), false);
        return;
    }
    runHandler(request, tables, kind);
}
