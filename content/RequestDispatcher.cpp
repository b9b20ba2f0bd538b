#include "content/RequestDispatcher.h"

#include <algorithm>
#include <cctype>

#include "content/CGIRunner.h"
#include "content/PHPBridge.h"
#include "content/TableCheck.h"
#include "events/ServerEvents.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

RequestDispatcher::RequestDispatcher() { PHPBridge::start(); }

RequestDispatcher::~RequestDispatcher() { PHPBridge::stop(); }

void RequestDispatcher::open(const ServerSettings& settings) {
    // What `zorvane --check` lists: lines the server skips or cannot use.
    if (isLogged(0))
        for (const TableWarning& warning : checkTables(configDirectory.c_str()))
            logMessage(warning.toString().c_str(), 0);
    site = Site::load(settings, configDirectory.c_str());
}

void RequestDispatcher::close() { site.reset(); }

void RequestDispatcher::cancelRunning() {
    PHPBridge::cancelRunning();
    CGIRunner::cancelRunning();
}

bool RequestDispatcher::handleWithoutBlocking(HTTPRequest& request, HTTPResponse&) {
    Route route = resolve(*site, Target::of(request));
    // Scripts may take their time: a worker runs them. The request stays as it was.
    if (route.kind == Route::Kind::SCRIPT) return false;
    run(route, request);
    return true;
}

void RequestDispatcher::handle(HTTPRequest& request, HTTPResponse&) { dispatch(request, *site); }

void RequestDispatcher::dispatch(HTTPRequest& request, const Site& site) { run(resolve(site, Target::of(request)), request); }

void RequestDispatcher::run(const Route& route, HTTPRequest& request) {
    route.applyTo(request);
    HTTPResponse& response = request.response;
    switch (route.kind) {
        case Route::Kind::REDIRECT:
            response.redirect(route.location.c_str());
            return;
        case Route::Kind::REFUSED:
            response.sendError(HTTPStatus::NOT_IMPLEMENTED,
                               YFormattedString("HTTP-Method: %s", request.method.c_str()).c_str(), false);
            return;
        case Route::Kind::SCRIPT:
            if (route.handler == PHP_HANDLER) {
                if (isLogged(2))
                    logMessage(YFormattedString("Execute PHP script: %s", request.scriptFileName.c_str()).c_str(), 2);
                PHPBridge::execute(request);
            } else {
                CGIRunner runner;
                runner.run(route.handler.c_str(), request);
            }
            return;
        case Route::Kind::STATIC_FILE:
            response.sendFile(request.scriptFileName.c_str(), request.mimeType.c_str(),
                              request.methodIndex == HTTPRequest::METHOD_HEAD,
                              request.getHeader("IF-MODIFIED-SINCE").c_str(), request.getHeader("RANGE").c_str(),
                              request.getHeader("IF-RANGE").c_str());
            return;
        case Route::Kind::FORBIDDEN:
            if (isLogged(2))
                logMessage(YFormattedString("Access denied: %s%s%s", request.scriptFileName.c_str(),
                                            route.rulesFile.isEmpty() ? "" : ", closed by ", route.rulesFile.c_str()).c_str(), 2);
            response.sendError(HTTPStatus::FORBIDDEN, request.scriptName.c_str(), false);
            return;
        case Route::Kind::NOT_FOUND:
            if (isLogged(2))
                logMessage(YFormattedString("File not found: %s, MimeType=%s", request.scriptFileName.c_str(),
                                            request.mimeType.c_str()).c_str(), 2);
            response.sendError(HTTPStatus::NOT_FOUND, request.scriptName.c_str(), false);
            return;
    }
}

namespace {
bool sameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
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
