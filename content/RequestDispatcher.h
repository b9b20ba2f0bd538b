#pragma once
// Maps a parsed request to exactly one answer: the PHP bridge, a CGI program, a static file,
// a directory redirect, or an error page.

#include "content/SiteTables.h"
#include "http/HTTPRequest.h"

struct RequestDispatcher {
    static void dispatch(HTTPRequest& request, SiteTables& tables);
    // Where the script key counts in `path`: the end of its first occurrence, in any letter
    // case, that ends the path or is followed by "/"; npos when none does.
    static size_t scriptKeyEnd(const YString& path, const YString& key);
    // True when the virtual directory `name` applies to `path`, in any letter case: the path is
    // the name (with or without a final "/") or continues it after a "/".
    static bool matchesVirtualDirectory(const YString& path, const YString& name);
    static constexpr const char* INDEX_FILES[] = {"index.htm", "index.html", "index.php"};
};
