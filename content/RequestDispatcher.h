#pragma once
// Maps a parsed request to exactly one answer: the PHP bridge, a CGI program, a static file,
// a directory redirect, or an error page.

#include "content/SiteTables.h"
#include "http/HTTPRequest.h"

struct RequestDispatcher {
    static void dispatch(HTTPRequest& request, SiteTables& tables);
    // True when the virtual directory `name` applies to the lower-cased `path`: the path is the
    // name (with or without a final "/") or continues it after a "/".
    static bool matchesVirtualDirectory(const YString& path, const YString& name);
    static constexpr const char* INDEX_FILES[] = {"index.htm", "index.html", "index.php"};
};
