// Live reload: the script in HTML answers, the watcher's view of changes, and the event stream
// that open pages hold, on a live server.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "content/LivePage.h"
#include "content/PHPBridge.h"
#include "content/SiteWatcher.h"
#include "core/YFolderWatch.h"
#include "http/HTTPResponse.h"
#include "http/LiveFeed.h"
#include "support/TestSupport.h"

namespace {
const std::string& script() { return LivePage::script(); }

struct PageCase {
    const char* name;
    std::string page;
    std::string expected;
};

// Whether the process holds an inotify descriptor: the watcher is running.
bool watcherRunning() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target == "anon_inode:inotify") return true;
    }
    return false;
}

std::string headerOf(const std::string& response, const std::string& name) {
    size_t at = response.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return response.substr(at, response.find("\r\n", at) - at);
}

// A site with a static page, PHP and CGI scripts and a virtual directory, served with live reload
// on or off.
class LiveSite {
public:
    explicit LiveSite(bool live) {
        directory.write("cfg/cgi.txt", ".php;PHPBuildIn\n.sh;sh\n");
        directory.write("cfg/vdir.txt", "/extra/;" + directory.file("extra") + "\n");
        directory.write("cfg/mime.txt", "text/html html\ntext/css css\n");
        directory.write("cfg/php.ini", "output_buffering = 0\ndisplay_errors = Off\n");
        directory.write("www/index.html", "<html><head><link rel=stylesheet href=style.css></head><body>Hello</body></html>\n");
        directory.write("www/style.css", "body { color: red }\n");
        directory.write("extra/more.css", "p { color: blue }\n");
        PHPBridge::setConfigDirectory(directory.file("cfg").c_str());
        server = std::make_unique<RunningServer>(directory.file("www"), std::chrono::milliseconds(30000),
                                                 directory.file("cfg"),
                                                 [live](ServerSettings& settings) { settings.liveReload = live; });
    }
    void write(const std::string& name, const std::string& text) { directory.write(name, text); }
    std::string get(const std::string& target, const std::string& extra = "", const char* method = "GET") const {
        return httpExchange(port(), std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
    }
    unsigned port() const { return server->port(); }
    RunningServer& running() { return *server; }
    std::string file(const std::string& name) const { return directory.file(name); }

private:
    TempDirectory directory;
    std::unique_ptr<RunningServer> server;
};

// An open page's connection to the event stream.
std::unique_ptr<TestClient> openStream(unsigned port) {
    auto client = std::make_unique<TestClient>(port);
    client->send(std::string("GET ") + LiveFeed::PATH + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
    return client;
}
}

TEST(LivePage, PutsTheScriptBeforeTheEndOfTheBodyWhereverThePiecesAreCut) {
    const PageCase cases[] = {
        {"body end", "<p>a</p></body></html>", "<p>a</p>" + script() + "</body></html>"},
        {"upper case", "<P>A</BODY>", "<P>A" + script() + "</BODY>"},
        {"first of two", "x</body>y</body>", "x" + script() + "</body>y</body>"},
        {"no body end", "<p>fragment", "<p>fragment" + script()},
        {"almost a body end", "</bod", "</bod" + script()},
        {"empty", "", script()},
    };
    for (const PageCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LivePage::of(row.page.data(), row.page.size()), row.expected);
        // Every cut into two pieces, as a script's output arrives.
        for (size_t cut = 0; cut <= row.page.size(); ++cut) {
            LivePage filter;
            std::string out;
            filter.feed(row.page.data(), cut, out);
            filter.feed(row.page.data() + cut, row.page.size() - cut, out);
            filter.finish(out);
            EXPECT_EQ(out, row.expected) << "cut at " << cut;
        }
    }
}

TEST(LivePage, TakesOnlyHtmlAnswersWithABodyAndRaisesTheirLength) {
    struct SuitCase {
        std::vector<YString> lines;
        unsigned status;
        bool suits;
    };
    const SuitCase cases[] = {
        {{"Content-Type: text/html; charset=UTF-8"}, 200, true},
        {{"content-type:TEXT/HTML"}, 404, true},
        {{"Content-Type: text/plain"}, 200, false},
        {{"Content-Type: application/json"}, 200, false},
        {{}, 200, false},
        {{"Content-Type: text/html", "Content-Encoding: gzip"}, 200, false},
        {{"Content-Type: text/html"}, 304, false},
        {{"Content-Type: text/html"}, 204, false},
        {{"Content-Type: text/html", "X-Content-Type-Options: nosniff"}, 200, true},
    };
    for (const SuitCase& row : cases) {
        std::string all;
        for (const YString& line : row.lines) all += line.str() + " | ";
        EXPECT_EQ(LivePage::suits(row.lines, row.status), row.suits) << all << row.status;
    }

    SocketPair pair;
    HTTPResponse response(pair.server);
    response.addHeaderLine("Content-Type: text/html");
    response.addHeaderLine("Content-Length: 100");
    response.addHeaderLine("X-Kept: 1");
    ASSERT_NE(LivePage::forAnswer(response), nullptr);
    std::vector<YString> expected = {"Content-Type: text/html", YFormattedString("Content-Length: %zu", 100 + script().size()),
                                     "X-Kept: 1"};
    EXPECT_EQ(response.getHeaderLines(), expected);
}

TEST(SiteWatcher, NamesChangedFilesByTheirUrlsAndPublishesOneReloadPerBurst) {
    TempDirectory directory;
    directory.write("cfg/vdir.txt", "/pics/;" + directory.file("pictures") + "\n");
    directory.makeDirectory("www");
    directory.makeDirectory("pictures");
    directory.write("www/data/.htaccess", "Require all denied\n");
    ServerSettings settings;
    settings.documentPath = directory.file("www");
    auto site = Site::load(settings, directory.file("cfg").c_str());
    LiveFeed feed;
    SiteWatcher watcher(site, feed);
    const std::pair<std::string, std::string> urls[] = {
        {directory.file("www/index.html"), "/index.html"},
        {directory.file("www/css/site.css"), "/css/site.css"},
        {directory.file("pictures/a b.png"), "/pics/a b.png"},
        {directory.file("www/index.html~"), ""},
        {directory.file("www/.index.html.swp"), ""},
        {directory.file("www/4913"), ""},
        {directory.file("www/app/cache/page.html"), ""},
        {directory.file("www/debug.log"), ""},
        {directory.file("www/data/pages/start.txt"), ""},
        {directory.file("www/database.html"), "/database.html"},
        {directory.file("wwwother/x.html"), ""},
        {"/elsewhere/x.html", ""},
    };
    for (const auto& [path, url] : urls) EXPECT_EQ(watcher.urlOf(path), url) << path;

    using List = std::vector<std::string>;
    EXPECT_EQ(SiteWatcher::toPublish({"/a.css", "/b.CSS", "/a.css"}), (List{"/a.css", "/b.CSS"}));
    EXPECT_EQ(SiteWatcher::toPublish({"/a.css", "/index.html", "/b.js"}), (List{"/index.html"}));
    EXPECT_EQ(SiteWatcher::toPublish({}), List{});
}

TEST(YFolderWatch, SeesFilesInFoldersMadeLaterButNotInHiddenOnes) {
    TempDirectory directory;
    directory.makeDirectory("site/.git");
    YFolderWatch watch(100);
    EXPECT_EQ(watch.addTree(directory.file("site")), 0u);
    EXPECT_EQ(watch.watchedFolders(), 1u);
    directory.write("site/.git/index", "x");
    directory.write("site/new/deeper/page.html", "x");
    directory.write("site/new/deeper/more.html", "x");
    std::vector<std::string> seen;
    size_t unwatched = 0;
    ASSERT_TRUE(eventually([&] {
        for (std::string& path : watch.takeChanges(unwatched)) seen.push_back(std::move(path));
        return seen.size() >= 2;
    }));
    // The files written before the new folders were watched are found by the walk of them.
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{directory.file("site/new/deeper/more.html"),
                                              directory.file("site/new/deeper/page.html")}));
    EXPECT_EQ(unwatched, 0u);
    EXPECT_EQ(watch.watchedFolders(), 3u);
}

TEST(SiteWatcher, SaysOnceThatATreeIsTooLargeAndWatchesWhatItCan) {
    TempDirectory directory;
    for (int i = 0; i < 12; ++i) directory.makeDirectory("www/folder" + std::to_string(i));
    ServerSettings settings;
    settings.documentPath = directory.file("www");
    auto site = Site::load(settings, directory.file("cfg").c_str());
    RecordingEvents events;
    setServerEvents(&events, 0);
    LiveFeed feed;
    {
        SiteWatcher watcher(site, feed, 5);
        ASSERT_TRUE(eventually([&] {
            return events.contains(-1, "Live reload: the site has more folders than can be watched (5, or the system's "
                                       "fs.inotify.max_user_watches); changes in 8 of them reload nothing");
        })) << ::testing::PrintToString(events.lines(-1));
        // Changes where it does watch still arrive; more folders add no second line.
        uint64_t seen = 0;
        for (int round = 0; round < 100 && feed.lastChange() == 0; ++round) {
            directory.write("www/index.html", "x");
            directory.makeDirectory("www/later" + std::to_string(round));
            usleep(50000);
        }
        std::vector<std::string> changes = feed.changesAfter(seen);
        ASSERT_FALSE(changes.empty());
        for (const std::string& change : changes) EXPECT_EQ(change, "/index.html");
    }
    setServerEvents(nullptr);
    std::vector<std::string> errors = events.lines(-1);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [](const std::string& line) { return line.rfind("Live reload:", 0) == 0; }), 1);
}

TEST(LiveReload, OpenPagesHearOfEachChangeByItsPath) {
    LiveSite site(true);
    auto first = openStream(site.port());
    auto second = openStream(site.port());
    ASSERT_NE(first->receiveUntil("retry: 1000\n\n").find("Content-Type: text/event-stream\r\n"), std::string::npos);
    ASSERT_NE(second->receiveUntil("retry: 1000\n\n").find("HTTP/1.1 200 OK\r\n"), std::string::npos);

    site.write("www/style.css", "body { color: green }\n");
    EXPECT_NE(first->receiveUntil("data: /style.css\n\n").find("event: change\ndata: /style.css\n\n"), std::string::npos);
    EXPECT_NE(second->receiveUntil("data: /style.css\n\n").find("data: /style.css\n\n"), std::string::npos);
    site.write("extra/more.css", "p { color: black }\n");
    EXPECT_NE(first->receiveUntil("data: /extra/more.css\n\n").find("data: /extra/more.css"), std::string::npos);
    site.write("www/blog/2026/post.html", "<p>new</p>");
    EXPECT_NE(first->receiveUntil("data: /blog/2026/post.html\n\n").find("data: /blog/2026/post.html"), std::string::npos);
    std::filesystem::remove(site.file("www/index.html"));
    EXPECT_NE(second->receiveUntil("data: /index.html\n\n").find("data: /index.html"), std::string::npos);
}

TEST(LiveReload, AnswersCarryTheScriptWithTheirLengthsAndRangesRight) {
    LiveSite site(true);
    site.write("www/page.php", "<?php header('Content-Length: 26'); echo '<html><body>php</body></html>';");
    site.write("www/plain.php", "<?php header('Content-Type: text/plain'); echo 'no page </body>';");
    site.write("www/page.sh", "printf 'Content-Type: text/html\\n\\n<body>cgi</body>'\n");

    std::string page = site.get("/index.html");
    std::string body = responseBody(page);
    EXPECT_EQ(body, "<html><head><link rel=stylesheet href=style.css></head><body>Hello" + script() + "</body></html>\n");
    EXPECT_EQ(headerOf(page, "Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(headerOf(page, "Cache-Control"), "no-store");
    EXPECT_EQ(headerOf(site.get("/index.html", "", "HEAD"), "Content-Length"), std::to_string(body.size()));
    // A cached copy would lack the script: never 304.
    EXPECT_EQ(statusLineOf(site.get("/index.html", "If-Modified-Since: " + headerOf(page, "Last-Modified") + "\r\n")),
              "HTTP/1.1 200 OK");
    std::string tail = site.get("/index.html", "Range: bytes=-20\r\n");
    EXPECT_EQ(statusLineOf(tail), "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(headerOf(tail, "Content-Range"),
              "bytes " + std::to_string(body.size() - 20) + "-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size()));
    EXPECT_EQ(responseBody(tail), body.substr(body.size() - 20));

    std::string php = site.get("/page.php");
    EXPECT_EQ(responseBody(php), "<html><body>php" + script() + "</body></html>");
    EXPECT_EQ(headerOf(php, "Content-Length"), std::to_string(26 + script().size()));
    EXPECT_EQ(responseBody(site.get("/plain.php")), "no page </body>");
    EXPECT_EQ(responseBody(site.get("/page.sh")), "<body>cgi" + script() + "</body>");
    EXPECT_EQ(responseBody(site.get("/style.css")), "body { color: red }\n");
}

TEST(LiveReload, OffLeavesAnswersAsTheyWereAndWatchesNothing) {
    std::string withoutLive;
    {
        LiveSite site(false);
        EXPECT_FALSE(watcherRunning());
        withoutLive = maskDate(site.get("/index.html"));
        EXPECT_EQ(withoutLive.find("<script>"), std::string::npos);
        EXPECT_EQ(statusLineOf(site.get(LiveFeed::PATH)), "HTTP/1.1 404 Not Found");
    }
    LiveSite site(true);
    EXPECT_TRUE(eventually([] { return watcherRunning(); }));
    site.running().get().stop();
    EXPECT_FALSE(watcherRunning());
}

TEST(LiveReload, OpenPagesHoldNoWorkerAndEndWithTheServer) {
    LiveSite site(true);
    site.write("www/hello.sh", "printf 'Content-Type: text/plain\\n\\ncgi'\n");
    site.write("www/hello.php", "<?php header('Content-Type: text/plain'); echo 'php';");
    // More open pages than there are workers.
    std::vector<std::unique_ptr<TestClient>> pages;
    for (int i = 0; i < 40; ++i) pages.push_back(openStream(site.port()));
    for (auto& page : pages) ASSERT_NE(page->receiveUntil("retry: 1000\n\n").find("retry: 1000"), std::string::npos);
    EXPECT_EQ(responseBody(site.get("/hello.sh")), "cgi");
    EXPECT_EQ(responseBody(site.get("/hello.php")), "php");
    EXPECT_EQ(responseBody(site.get("/style.css")), "body { color: red }\n");

    site.running().get().stop();
    // Each stream ends: the rest of it is the end of the connection.
    for (auto& page : pages) EXPECT_EQ(page->receiveAll(), "");
}
