/*
 * Tests for the request dispatcher, run against a temporary site tree and a loaded site
 * configuration. Each test writes raw request text to one end of a socket pair. The other end
 * parses the head, dispatches the request and records what the client received, along with the
 * path fields the dispatcher set on the request. Table-driven tests cover static files, index
 * pages, redirects, error pages, script execution, virtual directories and requests that must
 * never reach files outside the roots or the program's own files.
 */
#include <gtest/gtest.h>

#include <string>

#include "content/PHPBridge.h"
#include "content/RequestDispatcher.h"
#include "http/HTTPRequestReader.h"
#include "http/HTTPResponse.h"
#include "support/HeadReading.h"
#include "support/TestSupport.h"

namespace {
// What one request did: the bytes the client got, the request's fields after dispatching, and
// the message of an exception that reached the worker's handlers.
struct Outcome {
    // Every byte written to the client, head and body together; statusLine and body are cut from
    // it after the handler returns.
    std::string bytes;
    std::string statusLine;
    std::string body;
    // Read back from the request even when an exception ended dispatching, so a test sees how far
    // path resolution got.
    std::string scriptName, scriptFileName, pathInfo, pathTranslated, fileName, fileExtension, scriptExtension,
        mimeType, documentRoot;
    // Empty unless an exception reached the handler, in which case it holds that exception's
    // toString text.
    std::string exception;
    // Set only by HTTPHeaderException, which the traversal test takes as proof that a request was
    // refused outright.
    bool badRequest = false;
};

// A document root, a virtual directory outside it and a file beside both that no request may
// reach; ".php" runs in PHP, ".pl" through an interpreter that does not exist.
class RequestDispatcherTest : public ::testing::Test {
protected:
    // PHP is started once for the whole suite, before any SetUp, and stopped after the last test;
    // the script cases need it running.
    static void SetUpTestSuite() { PHPBridge::start(); }
    static void TearDownTestSuite() { PHPBridge::stop(); }

    // Several files differ only in case or encoding, such as "my file.html" and the literally
    // named "my%20file.html", so the body a test gets back shows which decoding the dispatcher
    // applied.
    void SetUp() override {
        root = site.file("root");
        pics = site.file("pics");
        site.write("secret.txt", "SECRET");
        site.write("root/a.html", "A");
        site.write("root/a.phpx", "phpx");
        site.write("root/A.PHP", "<?php echo 'upper';");
        site.write("root/a.php", "<?php echo 'a';");
        site.write("root/a.php5", "<?php echo 'five';");
        site.write("root/sub/a.php", "<?php echo 'sub';");
        site.write("root/notes.txt", "printf 'Content-Type: text/plain\\n\\nexecuted'\n");
        site.write("root/my file.html", "spaced");
        site.write("root/my%20file.html", "literal");
        site.write("root/dir/index.htm", "htm index");
        site.write("root/dir/index.php", "<?php echo 'php index';");
        site.write("root/phpdir/index.php", "<?php echo 1;");
        site.write("root/htmldir/index.html", "html index");
        site.write("root/my dir/index.htm", "spaced dir");
        site.write("root/cgi/run.pl", "print 'source';");
        site.makeDirectory("root/empty");
        site.write("pics/logo.gif", "GIF89a");
        site.write("pics/IMG_0001.JPG", "JFIF");
        site.write("pics/conf.php", "<?php $password = 'SOURCE';");
        site.makeDirectory("pics/sub");
        site.write("docs/guide.txt", "guide");
        site.write("docsx.txt", "BESIDE");
        // Each line is name;target; "Icons/" ends in a slash and "Docs" does not, so both forms
        // are exercised.
        site.write("cfg/vdir.txt", "Icons/;" + pics + "\nDocs;" + site.file("docs") + "\n");
        // Each line is a MIME type followed by its extensions; txt is not listed, yet tests expect
        // text/plain for it.
        site.write("cfg/mime.txt", "text/html html htm\nimage/gif gif\nimage/jpeg jpg\n");
        // Extensions, then a handler: PHPBuildIn runs PHP in-process, the .pl interpreter path
        // does not exist, so a .pl script can never actually run.
        site.write("cfg/cgi.txt", ".php .php5;PHPBuildIn\n.pl;/nonexistent/zorvane-interpreter\n.sh;sh\n");
        // Kept apart from the request because each dispatch resets documentRoot to this value, and
        // a virtual directory may replace it per request.
        documentPath = root;
        ServerSettings settings;
        settings.documentPath = documentPath;
        // Tests that rewrite the cfg files or need ProgramFiles load the site again and replace
        // this pointer.
        loaded = Site::load(settings, site.file("cfg").c_str());
    }

    // Sends one raw request through parsing and dispatching on a socket pair and collects the
    // client's bytes and the request's fields into an Outcome.
    Outcome dispatch(const std::string& raw) {
        Outcome out;
        out.bytes = serveOnSocketPair(raw, [&](YSocket& connection) {
            HTTPResponse response(connection);
            HTTPRequest request(response);
            request.documentRoot = documentPath;
            try {
                // The head must arrive within ten seconds; a malformed or refused head throws
                // HTTPHeaderException.
                HTTPRequestReader::parse(readHeadFrom(connection, std::chrono::seconds(10)), request);
                // Must precede dispatch so that HEAD responses, error pages included, leave out
                // their body.
                response.setHeadOnly(request.methodIndex == HTTPRequest::METHOD_HEAD);
                RequestDispatcher::dispatch(request, *loaded);
            } catch (const HTTPHeaderException& e) {
                out.exception = e.toString().str();
                out.badRequest = true;
            } catch (const YException& e) {
                out.exception = e.toString().str();
            }
            out.scriptName = request.scriptName.str();
            out.scriptFileName = request.scriptFileName.str();
            out.pathInfo = request.pathInfo.str();
            out.pathTranslated = request.pathTranslated.str();
            out.fileName = request.fileName.str();
            out.fileExtension = request.fileExtension.str();
            out.scriptExtension = request.scriptExtension.str();
            out.mimeType = request.mimeType.str();
            out.documentRoot = request.documentRoot.str();
        });
        // The first CRLF ends the status line; with no CRLF at all, find gives npos and the whole
        // byte string is taken.
        out.statusLine = out.bytes.substr(0, out.bytes.find("\r\n"));
        out.body = responseBody(out.bytes);
        return out;
    }

    TempDirectory site;
    std::string root;
    std::string pics;
    YString documentPath;
    std::shared_ptr<const Site> loaded;
};

// Cuts the head at the blank line but keeps the last header's CRLF, so every header line sits
// between two CRLFs and must match whole. "Content-Length: 1" therefore does not match
// "Content-Length: 10". Without a blank line, npos + 2 wraps to 1 and no header can match.
bool hasHeader(const Outcome& out, const std::string& line) {
    std::string head = out.bytes.substr(0, out.bytes.find("\r\n\r\n") + 2);
    return head.find("\r\n" + line + "\r\n") != std::string::npos;
}
}

namespace {
struct StaticCase {
    const char* name;
    const char* target;
    const char* body;
    const char* contentType;
};
}  // namespace

TEST_F(RequestDispatcherTest, ServesStaticFiles) {
    // "/a.phpx" shows ".php" counts only where it ends a name. "%2520" decodes once, to "%20",
    // which reaches the file literally named my%20file.html. "/dir/" picks index.htm although
    // index.php is present, and "/icons/../a.html" collapses back to the root's a.html.
    const StaticCase cases[] = {
        {"plain file", "/a.html", "A", "text/html"},
        {"key followed by more letters is no script", "/a.phpx", "phpx", "text/plain"},
        {"encoded space", "/my%20file.html", "spaced", "text/html"},
        {"encoded percent", "/my%2520file.html", "literal", "text/html"},
        {"index.htm before index.php", "/dir/", "htm index", "text/html"},
        {"index.html", "/htmldir/", "html index", "text/html"},
        {"index in an encoded directory", "/my%20dir/", "spaced dir", "text/html"},
        {"virtual directory name in any case", "/ICONS/logo.gif", "GIF89a", "image/gif"},
        {"the rest keeps its case", "/icons/IMG_0001.JPG", "JFIF", "image/jpeg"},
        {"dot segments stay inside the root", "/icons/../a.html", "A", "text/html"},
        {"virtual directory named without final slash", "/docs/guide.txt", "guide", "text/plain"},
        {"POST is served like GET", "/a.html", "A", "text/html"},
    };
    for (const StaticCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The row has no method field, so the POST row is recognised by its name.
        std::string method = std::string(row.name) == "POST is served like GET" ? "POST " : "GET ";
        Outcome out = dispatch(method + row.target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(out.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(out.body, row.body);
        EXPECT_TRUE(hasHeader(out, std::string("Content-Type: ") + row.contentType)) << out.bytes;
        // The expected length comes from the expected body, e.g. "GIF89a" gives Content-Length: 6.
        EXPECT_TRUE(hasHeader(out, "Content-Length: " + std::to_string(std::string(row.body).size()))) << out.bytes;
        EXPECT_EQ(out.scriptExtension, "");
        EXPECT_EQ(out.exception, "");
    }
}

// The virtual directory's target becomes the document root and the rest of the path is joined to
// it. The extension is lowercased to "jpg" while the file name keeps "IMG_0001.JPG".
TEST_F(RequestDispatcherTest, VirtualDirectoryReplacesTheDocumentRoot) {
    Outcome out = dispatch("GET /Icons/IMG_0001.JPG HTTP/1.1\r\n\r\n");
    EXPECT_EQ(out.documentRoot, pics);
    EXPECT_EQ(out.scriptFileName, pics + "/IMG_0001.JPG");
    EXPECT_EQ(out.fileName, "IMG_0001.JPG");
    EXPECT_EQ(out.fileExtension, "jpg");
    EXPECT_EQ(out.mimeType, "image/jpeg");
}

// Runs without the fixture. The rows show that a name matches when the path equals it or continues
// with a slash, in any case, and a final slash on the name is optional for the path. "/" matches
// everything.
TEST(RequestDispatcher, VirtualDirectoryNamesMatchAsPrefixes) {
    struct Row {
        const char* path;
        const char* name;
        bool matches;
    };
    // For example "/iconsx" against "/icons" fails because the character after the name is 'x',
    // not a slash.
    const Row rows[] = {
        {"/icons/a.gif", "/icons/", true}, {"/icons", "/icons/", true},    {"/iconsx", "/icons/", false},
        {"/icon", "/icons/", false},       {"/iconsx", "/icons", false},   {"/", "/icons/", false},
        {"/icons/", "/icons/", true},      {"/ICONS/a", "/icons/", true},  {"/icons", "/icons", true},
        {"/icons/a", "/icons", true},      {"/anything", "/", true},       {"/IconsX", "/icons", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + row.name);
        EXPECT_EQ(matchesVirtualDirectory(row.path, row.name), row.matches);
    }
}

namespace {
struct RedirectCase {
    const char* name;
    const char* target;
    const char* location;
};
}  // namespace

// The redirect keeps the request's encoding, query and casing ("/Icons/sub/"). It comes before the
// method check, so PUT gets 301 rather than 501.
TEST_F(RequestDispatcherTest, DirectoryWithoutFinalSlashRedirects) {
    const RedirectCase cases[] = {
        {"plain", "GET /dir HTTP/1.1", "/dir/"},
        {"keeps the query", "GET /dir?x=1&title=Some_Page HTTP/1.1", "/dir/?x=1&title=Some_Page"},
        {"keeps the encoding", "GET /my%20dir HTTP/1.1", "/my%20dir/"},
        {"inside a virtual directory", "GET /Icons/sub HTTP/1.1", "/Icons/sub/"},
        {"virtual directory itself", "GET /Docs HTTP/1.1", "/Docs/"},
        {"before the method is refused", "PUT /dir HTTP/1.1", "/dir/"},
        {"HEAD too", "HEAD /dir HTTP/1.1", "/dir/"},
    };
    for (const RedirectCase& row : cases) {
        SCOPED_TRACE(row.name);
        Outcome out = dispatch(std::string(row.target) + "\r\n\r\n");
        // The whole response is compared, so any extra header or a body would fail the row.
        EXPECT_EQ(out.bytes, std::string("HTTP/1.1 301 Moved Permanently\r\nServer: Zorvane V0.9\r\nLocation: ") +
                                 row.location + "\r\nConnection: close\r\n\r\n");
    }
}

namespace {
struct ErrorCase {
    const char* name;
    const char* requestLine;
    const char* statusLine;
    const char* description;
};
}  // namespace

// A 404 page names the requested path decoded and HTML-escaped: "%3Cb%3E" becomes "<b>", then
// "&lt;b&gt;". A 501 page names the method. PUT to a missing file still gets 501, so the method is
// refused without needing the file.
TEST_F(RequestDispatcherTest, AnswersMissingFilesAndRefusedMethodsWithPages) {
    const ErrorCase cases[] = {
        {"missing file", "GET /missing.html HTTP/1.1", "HTTP/1.1 404 Not Found", "/missing.html"},
        {"directory without index", "GET /empty/ HTTP/1.1", "HTTP/1.1 404 Not Found", "/empty/"},
        {"missing in a virtual directory", "GET /icons/none.gif HTTP/1.1", "HTTP/1.1 404 Not Found", "/icons/none.gif"},
        {"description is escaped", "GET /%3Cb%3E.html HTTP/1.1", "HTTP/1.1 404 Not Found", "/&lt;b&gt;.html"},
        {"DELETE", "DELETE /a.html HTTP/1.1", "HTTP/1.1 501 Not Implemented", "HTTP-Method: DELETE"},
        {"PUT", "PUT /a.html HTTP/1.1", "HTTP/1.1 501 Not Implemented", "HTTP-Method: PUT"},
        {"PUT to a missing file", "PUT /new.html HTTP/1.1", "HTTP/1.1 501 Not Implemented", "HTTP-Method: PUT"},
    };
    for (const ErrorCase& row : cases) {
        SCOPED_TRACE(row.name);
        Outcome out = dispatch(std::string(row.requestLine) + "\r\n\r\n");
        EXPECT_EQ(out.statusLine, row.statusLine);
        EXPECT_NE(out.body.find(std::string("<p>") + row.description + "</p>"), std::string::npos) << out.body;
    }
}

// Events are recorded while the recorder lives; the level-2 line carries the full filesystem path
// and the MIME type taken from the extension, even though the file is missing.
TEST_F(RequestDispatcherTest, MissingFileIsLoggedWithPathAndMimeType) {
    RecordingEvents events;
    dispatch("GET /missing.html HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(events.contains(2, "File not found: " + root + "/missing.html, MimeType=text/html"));
}

// The head still states Content-Length: 1, the size of "A", while no body bytes follow the blank
// line; a 404 for HEAD is bodyless as well.
TEST_F(RequestDispatcherTest, HeadGetsTheHeadersWithoutTheBody) {
    Outcome out = dispatch("HEAD /a.html HTTP/1.1\r\n\r\n");
    EXPECT_EQ(out.statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(hasHeader(out, "Content-Length: 1"));
    EXPECT_EQ(out.body, "");
    EXPECT_EQ(out.bytes.substr(out.bytes.size() - 4), "\r\n\r\n");
    Outcome missing = dispatch("HEAD /missing.html HTTP/1.1\r\n\r\n");
    EXPECT_EQ(missing.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(missing.body, "");
}

namespace {
struct ScriptCase {
    const char* name;
    const char* target;
    const char* scriptName;
    const char* scriptFile;
    const char* pathInfo;
    const char* pathTranslated;
    // Defaults to ".php", so only the php5 row names its key.
    const char* key = ".php";
};
}  // namespace

// pathTranslated joins the script's directory with the decoded path info. For "/sub/a.php/x%20y",
// pathInfo is "/x y" and pathTranslated is root + "/sub/x y". For "/phpdir/", the index script is
// chosen, pathInfo stays empty and pathTranslated is root + "/phpdir".
TEST_F(RequestDispatcherTest, ScriptKeysSplitOffPathInfoAndReachPhp) {
    const ScriptCase cases[] = {
        {"script alone", "/a.php", "/a.php", "/a.php", "", ""},
        {"path info", "/a.php/x/y", "/a.php", "/a.php", "/x/y", "/x/y"},
        {"query is no path info", "/a.php?q=1", "/a.php", "/a.php", "", ""},
        {"encoded path info is decoded", "/sub/a.php/x%20y", "/sub/a.php", "/sub/a.php", "/x y", "/sub/x y"},
        {"only index.php", "/phpdir/", "/phpdir/index.php", "/phpdir/index.php", "", "/phpdir"},
        {"the second key where the first does not end the name", "/a.php5", "/a.php5", "/a.php5", "", "", ".php5"},
        {"a key in capitals", "/A.PHP", "/A.PHP", "/A.PHP", "", ""},
    };
    for (const ScriptCase& row : cases) {
        SCOPED_TRACE(row.name);
        RecordingEvents events;
        Outcome out = dispatch(std::string("GET ") + row.target + " HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(events.contains(2, "Execute PHP script: " + root + row.scriptFile));
        EXPECT_EQ(out.scriptName, row.scriptName);
        EXPECT_EQ(out.scriptExtension, row.key);
        EXPECT_EQ(out.scriptFileName, root + row.scriptFile);
        EXPECT_EQ(out.pathInfo, row.pathInfo);
        EXPECT_EQ(out.pathTranslated, root + row.pathTranslated);
        // "<?php" opens every script source here, so finding it means the source went out as a
        // file.
        EXPECT_EQ(out.body.find("<?php"), std::string::npos) << "script source sent as a file";
    }
}

// A non-PHP handler gets the same path split: pathInfo "/extra" without the query, pathTranslated
// root/cgi/extra. It logs no PHP execution, and since its interpreter is missing, neither the
// source nor a 200 may appear.
TEST_F(RequestDispatcherTest, OtherHandlersRunTheScriptAsCgiNotAsAFile) {
    RecordingEvents events;
    Outcome out = dispatch("GET /cgi/run.pl/extra?a=1 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(out.scriptExtension, ".pl");
    EXPECT_EQ(out.scriptFileName, root + "/cgi/run.pl");
    EXPECT_EQ(out.pathInfo, "/extra");
    EXPECT_EQ(out.pathTranslated, root + "/cgi/extra");
    for (const std::string& line : events.lines(2)) EXPECT_EQ(line.find("Execute PHP script"), std::string::npos);
    EXPECT_EQ(out.bytes.find("source"), std::string::npos);
    EXPECT_EQ(out.bytes.find("200 OK"), std::string::npos);
}

// Raw dots, encoded dots, encoded slashes (%2f), backslashes and %5c, at the root and inside a
// virtual directory; each must be refused as a bad request and never yield the secret.
TEST_F(RequestDispatcherTest, NothingOutsideTheRootsIsServed) {
    const char* targets[] = {
        "/../secret.txt",          "/a/%2e%2e/%2e%2e/x",           "/../etc/passwd",
        "/icons/../../secret.txt", "/icons/%2e%2e/%2e%2e/secret.txt", "/icons/..%2f..%2fsecret.txt",
        "/..\\secret.txt",         "/icons/..%5c..%5csecret.txt",   "/%2e%2e/secret.txt",
    };
    // A virtual directory's name is no prefix into its target's neighbours.
    Outcome beside = dispatch("GET /docsx.txt HTTP/1.1\r\n\r\n");
    // Under a plain string-prefix match, "/docs" would lead to the neighbouring docsx.txt; it must
    // be a 404.
    EXPECT_EQ(beside.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(beside.bytes.find("BESIDE"), std::string::npos);
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        Outcome out = dispatch(std::string("GET ") + target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(out.bytes.find("SECRET"), std::string::npos);
        EXPECT_TRUE(out.badRequest) << "not refused";
    }
}

// The key counts only where the following character is a slash or the path ends, compared
// case-insensitively; the result is the index just past it. "/a.phpx/b.php" gives 13, the full
// length. "/a.php5/b.php/c" gives 13, just past "b.php". "/x.php.txt" gives none because a dot
// follows ".php".
TEST(RequestDispatcher, ScriptKeysCountWhereTheyEndTheNameInAnyCase) {
    struct Row {
        const char* path;
        const char* key;
        size_t end;
    };
    constexpr size_t none = std::string::npos;
    const Row rows[] = {
        {"/a.php", ".php", 6},          {"/a.PHP", ".php", 6},        {"/a.php/x", ".php", 6},
        {"/a.php5", ".php", none},      {"/a.phpx/b.php", ".php", 13}, {"/a.php5/b.php/c", ".php", 13},
        {"/x.php.txt", ".php", none},   {"/a.php5", ".php5", 7},      {"/", ".php", none},
        {"/cgi-bin/x", "/cgi-bin", 8},  {"/cgi-binx/y", "/cgi-bin", none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + row.key);
        EXPECT_EQ(scriptKeyEnd(row.path, row.key), row.end);
    }
}

// The attacks on script sources, each as a visitor would send it: the source never leaves as a
// file; where the name is a script's in any letter case, the script runs instead.
TEST_F(RequestDispatcherTest, AScriptsSourceIsNeverSentAsAFile) {
    struct Row {
        const char* target;
        const char* statusLine;
        bool runs;
    };
    // "conf.PHP" matches the key but no file of that exact name exists, so the answer is 404 with
    // no run and no source. "/A.PHP" exists as written and runs.
    const Row rows[] = {
        {"/a.php5", "HTTP/1.1 200 OK", true},
        {"/A.PHP", "HTTP/1.1 200 OK", true},
        {"/icons/conf.php", "HTTP/1.1 200 OK", true},
        {"/icons/conf.PHP", "HTTP/1.1 404 Not Found", false},
        {"/ICONS/CONF.PHP", "HTTP/1.1 404 Not Found", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        RecordingEvents events;
        Outcome out = dispatch(std::string("GET ") + row.target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(out.statusLine, row.statusLine);
        EXPECT_EQ(out.body.find("<?php"), std::string::npos) << out.body;
        bool ran = false;
        // Any level-2 line that mentions PHP execution counts as a run.
        for (const std::string& line : events.lines(2)) ran = ran || line.find("Execute PHP script") != std::string::npos;
        EXPECT_EQ(ran, row.runs);
    }
}

// A document root that holds the program's folder: settings, sessions, logs and the program
// stay out of reach, the rest of the folder is served.
TEST_F(RequestDispatcherTest, TheProgramsOwnFilesAreNeverServed) {
    // A program folder inside the document root, with a virtual directory "tools" pointing at it
    // through the rewritten vdir file.
    site.write("root/prog/cfg/init.txt", "httpHost=localhost");
    site.write("root/prog/tmp/sessions/sess_abc", "user|s:5:\"admin\";");
    site.write("root/prog/error.log", "LOG");
    site.write("root/prog/zorvane", "ELF");
    site.write("root/prog/www/index.html", "welcome");
    site.write("cfg/vdir.txt", "tools;" + root + "/prog\n");
    // The program folder and binary are passed to load so that the site knows which paths to
    // refuse.
    ProgramFiles own(YString(root + "/prog"), YString(root + "/prog/zorvane"));
    ServerSettings settings;
    settings.documentPath = documentPath;
    loaded = Site::load(settings, site.file("cfg").c_str(), own);
    // Files, the cfg directory with and without a slash, dot segments that collapse onto cfg, and
    // the same paths through the virtual directory in any case. All get 404, even "/prog/cfg",
    // which would otherwise draw a 301.
    const char* refused[] = {
        "/prog/cfg/init.txt", "/prog/cfg/",     "/prog/cfg",       "/prog/tmp/sessions/sess_abc", "/prog/error.log",
        "/prog/zorvane",      "/prog/./cfg/init.txt", "/prog/www/../cfg/init.txt", "/tools/cfg/init.txt", "/TOOLS/error.log",
    };
    for (const char* target : refused) {
        SCOPED_TRACE(target);
        Outcome out = dispatch(std::string("GET ") + target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(out.statusLine, "HTTP/1.1 404 Not Found");
    }
    // The www folder stays reachable, directly and through the virtual directory's index.html.
    EXPECT_EQ(dispatch("GET /prog/www/index.html HTTP/1.1\r\n\r\n").body, "welcome");
    EXPECT_EQ(dispatch("GET /tools/www/ HTTP/1.1\r\n\r\n").body, "welcome");
}

// Installed, the program's files are in the user's folders: a document root that holds the home
// folder serves the sample site and other files there, never the settings, logs or sessions.
TEST_F(RequestDispatcherTest, AnInstalledProgramsFilesInTheHomeFolderAreNeverServed) {
    // An installed layout with the binary under usr/bin and shared data under usr/share. HOME is
    // redirected into the document root, so the config, state and cache folders become requestable
    // paths.
    site.write("usr/bin/zorvane", "ELF");
    site.makeDirectory("usr/share/zorvane");
    site.write("root/home/.config/zorvane/init.txt", "httpHost=localhost");
    site.write("root/home/.config/other.conf", "other");
    site.write("root/home/.local/state/zorvane/error.log", "LOG");
    site.write("root/home/.local/state/zorvane/php_error.log", "PHP LOG");
    site.write("root/home/.cache/zorvane/sessions/sess_abc", "user|s:5:\"admin\";");
    site.write("root/home/.local/share/zorvane/www/index.html", "welcome");
    std::string home = root + "/home";
    // Only HOME is answered; every other variable looks unset.
    ProgramFolders folders = ProgramFolders::locate(YString(site.file("usr/bin/zorvane")), [&home](const char* name) {
        return std::string(name) == "HOME" ? home.c_str() : nullptr;
    });
    // Stops the test if locate did not see this layout as installed, since the refusals below
    // depend on it.
    ASSERT_TRUE(folders.installed);
    ProgramFiles own(folders);
    ServerSettings settings;
    settings.documentPath = documentPath;
    loaded = Site::load(settings, site.file("cfg").c_str(), own);
    // Files and bare folders under the program's config, state and cache directories must all
    // answer 404.
    for (const char* target : {"/home/.config/zorvane/init.txt", "/home/.config/zorvane/", "/home/.local/state/zorvane/error.log",
                               "/home/.local/state/zorvane/php_error.log", "/home/.cache/zorvane/sessions/sess_abc",
                               "/home/.cache/zorvane/"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(dispatch(std::string("GET ") + target + " HTTP/1.1\r\n\r\n").statusLine, "HTTP/1.1 404 Not Found");
    }
    // The sample site under the share folder and an unrelated config file beside the program's are
    // still served.
    EXPECT_EQ(dispatch("GET /home/.local/share/zorvane/www/index.html HTTP/1.1\r\n\r\n").body, "welcome");
    EXPECT_EQ(dispatch("GET /home/.config/other.conf HTTP/1.1\r\n\r\n").body, "other");
}
