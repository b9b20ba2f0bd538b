#pragma once
// Deciding how a target is answered, apart from answering it: resolve() looks at the site and
// the file system only, never at a connection, and is tested row by row.

#include "content/Site.h"
#include "core/YString.h"

class HTTPRequest;

// What resolve() needs of a request.
struct Target {
    // The decoded, dot-resolved URL path.
    YString path;
    // The path as the client sent it (still encoded), for a redirect's Location.
    YString rawPath;
    int methodIndex = 0;
    // The query as sent, without its "?": a redirect keeps it.
    YString query;

    static Target of(const HTTPRequest& request);
};

struct Route {
    enum class Kind {
        SCRIPT,       // `handler` runs it: PHP_HANDLER or the start of a CGI command line
        STATIC_FILE,  // scriptFileName is sent
        REDIRECT,     // a directory without its final "/": 301 to `location`
        NOT_FOUND,
        REFUSED,      // a method that is not implemented (501)
        FORBIDDEN,    // in a folder an application's access file closes, or that file itself (403)
    };

    Kind kind = Kind::NOT_FOUND;
    YString handler;
    YString location;
    // The access file that closed the path or named its front script ("cfg/front.txt" for the
    // user's own table); empty when none had a say.
    YString rulesFile;
    // The target names no file or folder and its application's front script answers it.
    bool viaFrontScript = false;
    // An HTML answer gets live reload's script.
    bool withLiveScript = false;
    // The request fields the route fills.
    YString scriptName;
    YString scriptFileName;
    YString pathInfo;
    YString pathTranslated;
    YString fileName;
    YString fileExtension;
    YString scriptExtension;
    YString mimeType;
    YString documentRoot;

    // Hands the fields over to the request that is answered this way.
    void moveInto(HTTPRequest& request) &&;
};

Route resolve(const Site& site, const Target& target);

// Tried in this order in a folder asked for with its final "/".
inline constexpr const char* INDEX_FILES[] = {"index.htm", "index.html", "index.php"};
// Where the script key counts in `path`: the end of its first occurrence, in any letter case,
// that ends the path or is followed by "/"; npos when none does.
size_t scriptKeyEnd(const YString& path, const YString& key);
// True when the virtual directory `name` applies to `path`, in any letter case: the path is the
// name (with or without a final "/") or continues it after a "/".
bool matchesVirtualDirectory(const YString& path, const YString& name);
