#include "content/RequestDispatcher.h"

#include <algorithm>
#include <cctype>

#include "content/CGIRunner.h"
#include "content/PHPBridge.h"
#include "core/YSystem.h"
#include "events/ServerEvents.h"
#include "http/HTTPResponse.h"

namespace {
bool sameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// The first handler key that counts in the path, in table order; the path is cut after it.
void findScriptKey(HTTPRequest& request, PropertyMap& handlers) {
    PropertyMap& table = handlers;
    bool found = false;
    while (table.hasMoreElements()) {
        if (found) continue;
        const YString& key = table.key();
        size_t end = RequestDispatcher::scriptKeyEnd(request.scriptName, key);
        if (end == std::string::npos) continue;
        found = true;
        request.pathInfo = request.scriptName.substring(end);
        request.scriptName = request.scriptName.substring(0, end);
        request.scriptExtension = key;
    }
}

// Applies the first matching virtual directory; gives the path below the chosen root, in the
// letter case the client sent.
YString applyVirtualDirectory(HTTPRequest& request, PropertyMap& directories) {
    PropertyMap& table = directories;
    YString rest = request.scriptName;
    bool found = false;
    while (table.hasMoreElements()) {
        if (found || !RequestDispatcher::matchesVirtualDirectory(request.scriptName, table.key())) continue;
        found = true;
        request.documentRoot = table.value();
        // The name without its final "/"; the rest then begins with "/" or is empty.
        size_t length = table.key().length();
        if (table.key().endsWith("/")) --length;
        rest = request.scriptName.substring(length);
    }
    return rest;
}

YString firstKeyIn(const YString& path, PropertyMap& handlers, const YString& otherwise) {
    PropertyMap& table = handlers;
    YString found = otherwise;
    bool done = false;
    while (table.hasMoreElements())
        if (!done && RequestDispatcher::scriptKeyEnd(path, table.key()) != std::string::npos) {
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
    // A script that is not there starts no interpreter either.
    if (kind != YFileKind::File) {
        if (isLogged(2))
            logMessage(YFormattedString("File not found: %s, MimeType=%s", request.scriptFileName.c_str(),
                                        request.mimeType.c_str()).c_str(), 2);
        request.response.sendError(HTTPStatus::NOT_FOUND, request.scriptName.c_str(), false);
        return;
    }
    const auto* handler = tables.scriptHandlers.find(request.scriptExtension);
    if (handler && handler->value == PHP_HANDLER) {
        if (isLogged(2)) logMessage(YFormattedString("Execute PHP script: %s", request.scriptFileName.c_str()).c_str(), 2);
        PHPBridge::execute(request);
        return;
    }
    if (handler) {
        CGIRunner runner;
        runner.run(handler->value.c_str(), request);
        return;
    }
    request.response.sendFile(request.scriptFileName.c_str(), request.mimeType.c_str(),
                              request.methodIndex == HTTPRequest::METHOD_HEAD,
                              request.getHeader("IF-MODIFIED-SINCE").c_str());
}
}

size_t RequestDispatcher::scriptKeyEnd(const YString& path, const YString& key) {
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

bool RequestDispatcher::matchesVirtualDirectory(const YString& path, const YString& name) {
    size_t i = 0;
    while (i < path.length() && i < name.length() && sameLetter(path[i], name[i])) ++i;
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
    if (kind != YFileKind::None && tables.isProgramFile(request.documentRoot, request.scriptFileName)) {
        request.response.sendError(HTTPStatus::NOT_FOUND, request.scriptName.c_str(), false);
        return;
    }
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
