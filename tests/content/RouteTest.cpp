// How targets are answered, decided without a socket: one row per case.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "content/Route.h"
#include "http/HTTPRequest.h"
#include "support/TestSupport.h"

namespace {
using Kind = Route::Kind;

// One resolve case: the inputs given to Target (method index, decoded path, raw path) and each
// field the returned Route must hold. root is a key into the test's roots map, and file is
// appended to that root to give the expected scriptFileName.
struct RouteCase {
    const char* name;
    int methodIndex;
    const char* path;     // decoded, as the parser gives it
    // Only a redirect's Location is built from this, so its encoding survives: "/my%20dir" becomes
    // "/my%20dir/" while the decoded "/my dir" is used to find the folder.
    const char* rawPath;  // as sent
    Kind kind;
    const char* scriptName;
    const char* root;  // "root", "pics" or "docs"
    const char* file;  // below that root ("" for none)
    const char* pathInfo;
    const char* scriptExtension;
    // Compared with route.location on REDIRECT rows and with route.mimeType on every other row.
    const char* mimeOrLocation;  // the MIME type, or a redirect's Location
};

// Method indices as this test passes them in Target. GET rows get answered, and PUT on an existing
// file is REFUSED. The test makes no claim about the other indices.
constexpr int GET = 0, POST = 2, PUT = 3;

// Each row traces one rule. "/a.php/x/y" splits into script "/a.php" and path info "/x/y".
// "/a.phpx" is a static file because the key must end the name. "/a.php5" matches the ".php5" key.
// PUT "/dir" still redirects, so the missing slash is handled before the method check. "/dir/"
// serves index.htm even though index.php also exists there. A missing file or script is NOT_FOUND
// but keeps its derived MIME type and extension.
const RouteCase routeCases[] = {
    {"plain file", GET, "/a.html", "/a.html", Kind::STATIC_FILE, "/a.html", "root", "/a.html", "", "", "text/html"},
    {"decoded name", GET, "/my file.html", "/my%20file.html", Kind::STATIC_FILE, "/my file.html", "root", "/my file.html", "", "", "text/html"},
    {"script", GET, "/a.php", "/a.php", Kind::SCRIPT, "/a.php", "root", "/a.php", "", ".php", "text/plain"},
    {"script with path info", GET, "/a.php/x/y", "/a.php/x/y", Kind::SCRIPT, "/a.php", "root", "/a.php", "/x/y", ".php", "text/plain"},
    {"key followed by letters is no key", GET, "/a.phpx", "/a.phpx", Kind::STATIC_FILE, "/a.phpx", "root", "/a.phpx", "", "", "text/plain"},
    {"key in capitals", GET, "/A.PHP", "/A.PHP", Kind::SCRIPT, "/A.PHP", "root", "/A.PHP", "", ".php", "text/plain"},
    {"the next key where the first does not end the name", GET, "/a.php5", "/a.php5", Kind::SCRIPT, "/a.php5", "root", "/a.php5", "", ".php5", "text/plain"},
    {"a later occurrence of the key", GET, "/a.phpx/b.php", "/a.phpx/b.php", Kind::NOT_FOUND, "/a.phpx/b.php", "root", "/a.phpx/b.php", "", ".php", "text/plain"},
    {"a missing script starts nothing", GET, "/none.php", "/none.php", Kind::NOT_FOUND, "/none.php", "root", "/none.php", "", ".php", "text/plain"},
    {"CGI handler", GET, "/cgi/run.pl/extra", "/cgi/run.pl/extra", Kind::SCRIPT, "/cgi/run.pl", "root", "/cgi/run.pl", "/extra", ".pl", "text/plain"},
    {"directory without its slash", GET, "/dir", "/dir", Kind::REDIRECT, "/dir", "root", "/dir", "", "", "/dir/"},
    {"redirect keeps the encoding", GET, "/my dir", "/my%20dir", Kind::REDIRECT, "/my dir", "root", "/my dir", "", "", "/my%20dir/"},
    {"redirect before the method is refused", PUT, "/dir", "/dir", Kind::REDIRECT, "/dir", "root", "/dir", "", "", "/dir/"},
    {"index.htm first", GET, "/dir/", "/dir/", Kind::STATIC_FILE, "/dir/index.htm", "root", "/dir/index.htm", "", "", "text/html"},
    {"index.php runs", GET, "/phpdir/", "/phpdir/", Kind::SCRIPT, "/phpdir/index.php", "root", "/phpdir/index.php", "", ".php", "text/plain"},
    {"directory without index", GET, "/empty/", "/empty/", Kind::NOT_FOUND, "/empty/", "root", "/empty/", "", "", "text/plain"},
    {"missing file", GET, "/none.html", "/none.html", Kind::NOT_FOUND, "/none.html", "root", "/none.html", "", "", "text/html"},
    {"refused method", PUT, "/a.html", "/a.html", Kind::REFUSED, "/a.html", "root", "/a.html", "", "", "text/html"},
    {"virtual directory in any case", GET, "/ICONS/logo.gif", "/ICONS/logo.gif", Kind::STATIC_FILE, "/ICONS/logo.gif", "pics", "/logo.gif", "", "", "image/gif"},
    {"the rest keeps its case", GET, "/icons/IMG_0001.JPG", "/icons/IMG_0001.JPG", Kind::STATIC_FILE, "/icons/IMG_0001.JPG", "pics", "/IMG_0001.JPG", "", "", "image/jpeg"},
    {"the rest is not folded", GET, "/icons/Logo.gif", "/icons/Logo.gif", Kind::NOT_FOUND, "/icons/Logo.gif", "pics", "/Logo.gif", "", "", "image/gif"},
    {"virtual directory without final slash", GET, "/docs/guide.txt", "/docs/guide.txt", Kind::STATIC_FILE, "/docs/guide.txt", "docs", "/guide.txt", "", "", "text/plain"},
    {"a name is no prefix of its neighbour", GET, "/docsx.txt", "/docsx.txt", Kind::NOT_FOUND, "/docsx.txt", "root", "/docsx.txt", "", "", "text/plain"},
    {"script in a virtual directory", GET, "/Icons/conf.php", "/Icons/conf.php", Kind::SCRIPT, "/Icons/conf.php", "pics", "/conf.php", "", ".php", "text/plain"},
};
}  // namespace

// Builds a real document root plus two virtual-directory targets on disk, loads a Site from a cfg
// directory, and checks every field of each row's Route.
TEST(Route, ResolvesEachTargetWithoutASocket) {
    TempDirectory dir;
    std::map<std::string, std::string> roots = {{"root", dir.file("root")}, {"pics", dir.file("pics")}, {"docs", dir.file("docs")}};
    // Creates every file that a STATIC_FILE or SCRIPT row finds. "my dir/x.txt" exists only so
    // that "my dir" is a folder for the encoded-redirect row.
    for (const char* name : {"a.html", "my file.html", "a.php", "a.phpx", "A.PHP", "a.php5", "cgi/run.pl", "dir/index.htm",
                             "dir/index.php", "phpdir/index.php", "my dir/x.txt"})
        dir.write(std::string("root/") + name, "x");
    // An existing folder with no index file, so "/empty/" resolves to NOT_FOUND and not to a
    // listing or a script.
    dir.makeDirectory("root/empty");
    dir.write("pics/logo.gif", "x");
    dir.write("pics/IMG_0001.JPG", "x");
    dir.write("pics/conf.php", "x");
    dir.write("docs/guide.txt", "x");
    // Written beside the document root rather than in it. "/docsx.txt" must stay NOT_FOUND under
    // "root", which shows the "Docs" mapping does not claim a path that only begins with its name.
    dir.write("docsx.txt", "x");
    // One name is written with a trailing slash and one without, and both in mixed case. The
    // loader stores them lower-cased with a leading slash, so "/ICONS/" and "/Icons/" match while
    // the rest of the path keeps its case.
    dir.write("cfg/vdir.txt", "Icons/;" + roots["pics"] + "\nDocs;" + roots["docs"] + "\n");
    // There are no entries for txt, php, pl or phpx, so those rows expect "text/plain", the type
    // getMimeType returns for an unknown extension.
    dir.write("cfg/mime.txt", "text/html html htm\nimage/gif gif\nimage/jpeg jpg\n");
    dir.write("cfg/cgi.txt", ".php .php5;PHPBuildIn\n.pl;/usr/bin/perl -w\n");
    ServerSettings settings;
    settings.documentPath = roots["root"];
    std::shared_ptr<const Site> site = Site::load(settings, dir.file("cfg").c_str());

    for (const RouteCase& row : routeCases) {
        SCOPED_TRACE(row.name);
        // The query string is empty here. The second test passes "p=1" instead.
        Route route = resolve(*site, Target{row.path, row.rawPath, row.methodIndex, ""});
        EXPECT_EQ(static_cast<int>(route.kind), static_cast<int>(row.kind));
        EXPECT_EQ(route.scriptName, row.scriptName);
        EXPECT_EQ(route.documentRoot, roots[row.root]);
        // For a virtual directory, the matched prefix is swapped for its target: "/ICONS/logo.gif"
        // gives pics + "/logo.gif".
        EXPECT_EQ(route.scriptFileName, roots[row.root] + row.file);
        EXPECT_EQ(route.pathInfo, row.pathInfo);
        EXPECT_EQ(route.scriptExtension, row.scriptExtension);
        // Redirect rows end here, so their MIME type and handler are not checked.
        if (row.kind == Kind::REDIRECT) {
            EXPECT_EQ(route.location, row.mimeOrLocation);
            continue;
        }
        EXPECT_EQ(route.mimeType, row.mimeOrLocation);
        if (row.kind == Kind::SCRIPT) {
            EXPECT_EQ(route.handler, std::string(row.scriptExtension) == ".pl" ? "/usr/bin/perl -w" : PHP_HANDLER);
        }
        // Only rows with path info check pathTranslated. The expected value is the script's folder
        // plus the path info, for example root/cgi/run.pl with "/extra" gives root/cgi/extra.
        if (!std::string(row.pathInfo).empty()) {
            std::string file = roots[row.root] + row.file;
            EXPECT_EQ(route.pathTranslated, file.substr(0, file.rfind('/')) + row.pathInfo);
        }
    }
}

namespace {
// One case for access files and front scripts. rulesFile is either a path below the document root
// (leading slash), the literal "cfg/front.txt" for the front-script table, or "" when no rules
// apply.
struct AppCase {
    const char* name;
    int methodIndex;
    const char* path;  // decoded, as the parser gives it
    Kind kind;
    const char* scriptName;
    const char* file;  // below the document root
    const char* rulesFile;  // below the document root, or "cfg/front.txt"; "" for none
};

// An Apache-style rewrite block. index.php itself passes through unchanged [L], and any other
// request naming neither an existing file (-f) nor a directory (-d) goes to /blog/index.php.
const char* const BLOG_RULES =
    "<IfModule mod_rewrite.c>\nRewriteEngine On\nRewriteBase /blog/\nRewriteRule ^index\\.php$ - [L]\n"
    "RewriteCond %{REQUEST_FILENAME} !-f\nRewriteCond %{REQUEST_FILENAME} !-d\nRewriteRule . /blog/index.php [L]\n"
    "</IfModule>\n";
// Denies every request below the folder that holds this file.
const char* const CLOSED = "<IfModule mod_authz_core.c>\n  Require all denied\n</IfModule>\n";

// A missing stylesheet or script, a non-ASCII path and a POST all reach /blog/index.php. Existing
// files and folders bypass the rules and report no rules file. "/blog/private/x" is FORBIDDEN
// despite the blog rewrite. "/wiki/data2" is not covered by "/wiki/data", and "/wiki/VERSION" is
// served although a <Files> block in its folder names it.
const AppCase appCases[] = {
    {"a pretty path", GET, "/blog/hello-world/", Kind::SCRIPT, "/blog/index.php", "/blog/index.php", "/blog/.htaccess"},
    {"a path that is not ASCII", GET, "/blog/привет-мир/", Kind::SCRIPT, "/blog/index.php", "/blog/index.php", "/blog/.htaccess"},
    {"a missing stylesheet", GET, "/blog/theme/missing.css", Kind::SCRIPT, "/blog/index.php", "/blog/index.php", "/blog/.htaccess"},
    {"a missing script", GET, "/blog/gone.php", Kind::SCRIPT, "/blog/index.php", "/blog/index.php", "/blog/.htaccess"},
    {"a POST keeps its method", POST, "/blog/feed", Kind::SCRIPT, "/blog/index.php", "/blog/index.php", "/blog/.htaccess"},
    {"an existing file as it is", GET, "/blog/theme/style.css", Kind::STATIC_FILE, "/blog/theme/style.css", "/blog/theme/style.css", ""},
    {"an existing folder as it is", GET, "/blog/theme", Kind::REDIRECT, "/blog/theme", "/blog/theme", ""},
    {"the user's table, no access file", GET, "/wp/2024/post/", Kind::SCRIPT, "/wp/index.php", "/wp/index.php", "cfg/front.txt"},
    {"a fallback to a page", GET, "/spa/route/42", Kind::STATIC_FILE, "/spa/index.html", "/spa/index.html", "/spa/.htaccess"},
    {"other folders keep their 404", GET, "/none.html", Kind::NOT_FOUND, "/none.html", "/none.html", ""},
    {"a closed folder", GET, "/wiki/data", Kind::FORBIDDEN, "/wiki/data", "/wiki/data", "/wiki/data/.htaccess"},
    {"a file in it", GET, "/wiki/data/pages/start.txt", Kind::FORBIDDEN, "/wiki/data/pages/start.txt", "/wiki/data/pages/start.txt", "/wiki/data/.htaccess"},
    {"a script in it", GET, "/wiki/data/x.php", Kind::FORBIDDEN, "/wiki/data/x.php", "/wiki/data/x.php", "/wiki/data/.htaccess"},
    {"a missing file in it", GET, "/wiki/data/nothing", Kind::FORBIDDEN, "/wiki/data/nothing", "/wiki/data/nothing", "/wiki/data/.htaccess"},
    {"a sibling whose name begins alike", GET, "/wiki/data2/a.txt", Kind::STATIC_FILE, "/wiki/data2/a.txt", "/wiki/data2/a.txt", ""},
    {"a folder closed for some files only", GET, "/wiki/VERSION", Kind::STATIC_FILE, "/wiki/VERSION", "/wiki/VERSION", ""},
    {"the access file itself", GET, "/blog/.htaccess", Kind::FORBIDDEN, "/blog/.htaccess", "/blog/.htaccess", ""},
    {"a closed folder wins over the front script", GET, "/blog/private/x", Kind::FORBIDDEN, "/blog/private/x", "/blog/private/x", "/blog/private/.htaccess"},
    {"a refused method is refused", PUT, "/blog/x", Kind::REFUSED, "/blog/x", "/blog/x", ""},
};
}  // namespace

TEST(Route, HonoursApplicationsAccessFilesAndFrontScripts) {
    TempDirectory dir;
    std::string root = dir.file("root");
    // Only the listed files exist. "/blog/private/x", "/wiki/data/nothing" and "/blog/gone.php"
    // are absent, so the rows test rules for names that are not on disk.
    for (const char* name : {"blog/index.php", "blog/theme/style.css", "wp/index.php", "spa/index.html", "wiki/doku.php",
                             "wiki/VERSION", "wiki/data/pages/start.txt", "wiki/data/x.php", "wiki/data2/a.txt"})
        dir.write(std::string("root/") + name, "x");
    dir.write("root/blog/.htaccess", BLOG_RULES);
    dir.write("root/blog/private/.htaccess", CLOSED);
    dir.write("root/spa/.htaccess", "FallbackResource /spa/index.html\n");
    // A deny limited to names matching the regular expression inside <Files ~>. The table expects
    // it not to close the whole wiki folder.
    dir.write("root/wiki/.htaccess", "<Files ~ \"^(VERSION$|COPYING$)\">\n  Require all denied\n</Files>\n");
    dir.write("root/wiki/data/.htaccess", CLOSED);
    dir.write("cfg/mime.txt", "text/html html\ntext/css css\n");
    dir.write("cfg/cgi.txt", ".php;PHPBuildIn\n");
    // Lines are "prefix;script", with '#' starting a comment. This maps /wp/ to its front script
    // even though /wp has no access file.
    dir.write("cfg/front.txt", "# a blog that writes no access file\n/wp/;/wp/index.php\n");
    ServerSettings settings;
    settings.documentPath = root;
    std::shared_ptr<const Site> site = Site::load(settings, dir.file("cfg").c_str());

    for (const AppCase& row : appCases) {
        SCOPED_TRACE(row.name);
        // The raw path equals the decoded path here, since no row needs a redirect Location with
        // escapes.
        Route route = resolve(*site, Target{row.path, row.path, row.methodIndex, "p=1"});
        EXPECT_EQ(static_cast<int>(route.kind), static_cast<int>(row.kind));
        EXPECT_EQ(route.scriptName, row.scriptName);
        EXPECT_EQ(route.scriptFileName, root + row.file);
        std::string rulesFile = row.rulesFile;
        // rfind('/', 0) == 0 tests for a leading slash. Only those entries are made absolute, and
        // "cfg/front.txt" is compared as written.
        if (rulesFile.rfind('/', 0) == 0) rulesFile = root + rulesFile;
        EXPECT_EQ(route.rulesFile, rulesFile);
        // A front script is expected exactly when a rules file applies and the row is not
        // FORBIDDEN. A closing access file names the rules file yet starts no script. The spa row
        // counts as front-script even though its result is a static file.
        EXPECT_EQ(route.viaFrontScript, rulesFile != "" && row.kind != Kind::FORBIDDEN);
        // The front script sees no path info: the whole path is in the request's URI.
        if (route.viaFrontScript) {
            EXPECT_EQ(route.pathInfo, "");
        }
    }
}
