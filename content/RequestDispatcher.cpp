/*
 * Decides each request's route and runs it, splitting the work between the event loop and the
 * workers. handleWithoutBlocking resolves every request on the loop and runs non-script routes
 * there. For a script it moves the route into the request and attaches a ScriptTask: its
 * startOnLoop hands PHP scripts to the bridge, and handle later runs its handler without resolving
 * again. The PHP bridge is started and stopped with this object.
 */
#include "content/RequestDispatcher.h"

#include <algorithm>
#include <cctype>

#include "content/CGIRunner.h"
#include "content/LivePage.h"
#include "content/PHPBridge.h"
#include "content/StaticFileSender.h"
#include "content/TableCheck.h"
#include "events/ServerEvents.h"
#include "http/HTTPExchange.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

// The bridge starts before any site is opened and stops only when the dispatcher goes.
RequestDispatcher::RequestDispatcher() { PHPBridge::start(); }

RequestDispatcher::~RequestDispatcher() { PHPBridge::stop(); }

void RequestDispatcher::open(const ServerSettings& settings) {
    // What `zorvane --check` lists: lines the server skips or cannot use.
    if (isLogged(0))
        for (const TableWarning& warning : checkTables(configDirectory.c_str()))
            logMessage(warning.toString().c_str(), 0);
    // The site is loaded from `configDirectory`, so setConfigDirectory must come before open.
    site = Site::load(settings, configDirectory.c_str());
}

void RequestDispatcher::close() {
    // The watcher was built on the site, so it goes first.
    watcher.reset();
    site.reset();
}

void RequestDispatcher::watchForChanges(LiveFeed& feed) { watcher = std::make_unique<SiteWatcher>(site, feed); }

void RequestDispatcher::cancelRunning() {
    PHPBridge::cancelRunning();
    CGIRunner::cancelRunning();
}

namespace {
// A script decided on the event loop: the route's fields are in the request already.
struct ScriptTask : RequestTask {
    YString handler;

    // A PHP script needs no thread: its request goes from the loop to an engine.
    bool startOnLoop(std::unique_ptr<HTTPExchange>& exchange, HTTPLoopPort& port) override {
        // Any other handler returns false and leaves the exchange as it was.
        if (handler != PHP_HANDLER) return false;
        if (isLogged(2))
            logMessage(YFormattedString("Execute PHP script: %s", exchange->request.scriptFileName.c_str()).c_str(), 2);
        return PHPBridge::submit(exchange, port);
    }
};

void runScript(const YString& handler, HTTPRequest& request) {
    if (handler == PHP_HANDLER) {
        if (isLogged(2)) logMessage(YFormattedString("Execute PHP script: %s", request.scriptFileName.c_str()).c_str(), 2);
        PHPBridge::execute(request);
        return;
    }
    CGIRunner runner;
    runner.run(handler.c_str(), request);
}
}

bool RequestDispatcher::handleWithoutBlocking(HTTPRequest& request, HTTPResponse&) {
    Route route = resolve(*site, Target::of(request));
    if (route.kind != Route::Kind::SCRIPT) {
        run(std::move(route), request);
        return true;
    }
    // Scripts may take their time: a worker runs them, on the route decided here.
    auto task = std::make_unique<ScriptTask>();
    // The handler is taken before the route moves into the request, which consumes the route.
    task->handler = std::move(route.handler);
    std::move(route).moveInto(request);
    // The task marks the request for handle, which then skips resolving.
    request.task = std::move(task);
    return false;
}

void RequestDispatcher::handle(HTTPRequest& request, HTTPResponse&) {
    // Only a request deferred by handleWithoutBlocking carries a ScriptTask; any other is resolved
    // here on the current site.
    if (const auto* script = dynamic_cast<const ScriptTask*>(request.task.get())) return runScript(script->handler, request);
    dispatch(request, *site);
}

void RequestDispatcher::dispatch(HTTPRequest& request, const Site& site) { run(resolve(site, Target::of(request)), request); }

void RequestDispatcher::run(Route&& route, HTTPRequest& request) {
    std::move(route).moveInto(request);
    HTTPResponse& response = request.response;
    switch (route.kind) {
        case Route::Kind::REDIRECT:
            response.redirect(route.location.c_str());
            return;
        case Route::Kind::REFUSED:
            // A refused route means the method is not served: 501 with the method named.
            response.sendError(HTTPStatus::NOT_IMPLEMENTED,
                               YFormattedString("HTTP-Method: %s", request.method.c_str()).c_str());
            return;
        case Route::Kind::SCRIPT:
            runScript(route.handler, request);
            return;
        case Route::Kind::STATIC_FILE:
            // A page type with the live script on goes through LivePage, which takes Range and
            // If-Range but not If-Modified-Since.
            if (request.withLiveScript && LivePage::isPageType(request.mimeType.c_str())) {
                sendLivePage(response, request.scriptFileName.c_str(), request.mimeType.c_str(),
                             request.methodIndex == HTTPRequest::METHOD_HEAD, request.getHeader("RANGE").c_str(),
                             request.getHeader("IF-RANGE").c_str());
                return;
            }
            sendStaticFile(response, request.scriptFileName.c_str(), request.mimeType.c_str(),
                           request.methodIndex == HTTPRequest::METHOD_HEAD,
                           request.getHeader("IF-MODIFIED-SINCE").c_str(), request.getHeader("RANGE").c_str(),
                           request.getHeader("IF-RANGE").c_str());
            return;
        case Route::Kind::FORBIDDEN:
            // Example: "Access denied: /site/a.php, closed by /site/.rules" when a rules file
            // closed it, otherwise just the file name.
            if (isLogged(2))
                logMessage(YFormattedString("Access denied: %s%s%s", request.scriptFileName.c_str(),
                                            route.rulesFile.isEmpty() ? "" : ", closed by ", route.rulesFile.c_str()).c_str(), 2);
            response.sendError(HTTPStatus::FORBIDDEN, request.scriptName.c_str());
            return;
        case Route::Kind::NOT_FOUND:
            if (isLogged(2))
                logMessage(YFormattedString("File not found: %s, MimeType=%s", request.scriptFileName.c_str(),
                                            request.mimeType.c_str()).c_str(), 2);
            response.sendError(HTTPStatus::NOT_FOUND, request.scriptName.c_str());
            return;
    }
}

