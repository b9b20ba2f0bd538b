#pragma once
// The server's request handler: resolves each target on the site read at start and runs the
// route: the PHP bridge, a CGI program, a static file, a directory redirect, or an error page.
// It owns the PHP engine's lifetime and the site's.

#include <memory>

#include "content/Route.h"
#include "content/Site.h"
#include "http/RequestHandler.h"

class RequestDispatcher : public RequestHandler {
public:
    static constexpr const char* INDEX_FILES[] = {"index.htm", "index.html", "index.php"};

    // Starts the PHP engine, which lives as long as this object.
    RequestDispatcher();
    ~RequestDispatcher() override;
    RequestDispatcher(const RequestDispatcher&) = delete;
    RequestDispatcher& operator=(const RequestDispatcher&) = delete;

    // Directory of the site tables ("cfg" beside the program unless a test says otherwise).
    void setConfigDirectory(const YString& directory) { configDirectory = directory; }

    void open(const ServerSettings& settings) override;
    void close() override;
    void cancelRunning() override;
    bool handleWithoutBlocking(HTTPRequest& request, HTTPResponse& response) override;
    void handle(HTTPRequest& request, HTTPResponse& response) override;

    // Runs a resolved route; scripts block until they have answered.
    static void run(const Route& route, HTTPRequest& request);
    // Resolves and runs one request on `site`.
    static void dispatch(HTTPRequest& request, const Site& site);
    // Where the script key counts in `path`: the end of its first occurrence, in any letter
    // case, that ends the path or is followed by "/"; npos when none does.
    static size_t scriptKeyEnd(const YString& path, const YString& key);
    // True when the virtual directory `name` applies to `path`, in any letter case: the path is
    // the name (with or without a final "/") or continues it after a "/".
    static bool matchesVirtualDirectory(const YString& path, const YString& name);

private:
    YString configDirectory = "cfg";
    std::shared_ptr<const Site> site;
};
