#pragma once
// The server's request handler: resolves each target on the site read at start and runs the
// route: the PHP bridge, a CGI program, a static file, a directory redirect, or an error page.
// It owns the PHP engine's lifetime and the site's.

#include <memory>

#include "content/Route.h"
#include "content/Site.h"
#include "content/SiteWatcher.h"
#include "http/RequestHandler.h"

class RequestDispatcher : public RequestHandler {
public:
    // Starts the PHP engine, which lives as long as this object.
    RequestDispatcher();
    ~RequestDispatcher() override;
    RequestDispatcher(const RequestDispatcher&) = delete;
    RequestDispatcher& operator=(const RequestDispatcher&) = delete;

    // Directory of the site tables ("cfg" beside the program unless a test says otherwise).
    void setConfigDirectory(const YString& directory) { configDirectory = directory; }

    void open(const ServerSettings& settings) override;
    void close() override;
    void watchForChanges(LiveFeed& feed) override;
    void cancelRunning() override;
    bool handleWithoutBlocking(HTTPRequest& request, HTTPResponse& response) override;
    void handle(HTTPRequest& request, HTTPResponse& response) override;

    // Runs a resolved route, whose fields move into the request; scripts block until they have
    // answered.
    static void run(Route&& route, HTTPRequest& request);
    // Resolves and runs one request on `site`.
    static void dispatch(HTTPRequest& request, const Site& site);

private:
    YString configDirectory = "cfg";
    std::shared_ptr<const Site> site;
    std::unique_ptr<SiteWatcher> watcher;
};
