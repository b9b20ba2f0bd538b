// A real browser against the program: headless Chromium plays a video from the server and seeks
// in it, which it does only where the server answers byte ranges; and pages open with live reload
// follow the changes of their files.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "ConsoleProgram.h"
#include "core/YSystem.h"
#include "support/TestSupport.h"

namespace {
// Four seconds of a small VP8 video, made from raw frames so that no media file is shipped.
void makeVideo(const TempDirectory& site) {
    runCommand("python3 -c \"\nimport sys\nw, h = 160, 120\nout = open(sys.argv[1], 'wb')\nfor f in range(100):\n"
               "    out.write(bytes((x + f * 3) & 255 for y in range(h) for x in range(w)))\n"
               "    out.write(bytes([128]) * (w * h // 4) + bytes([(f * 2) & 255]) * (w * h // 4))\n\" '" +
               site.file("frames.yuv") + "'");
    runCommand("vpxenc --quiet --width=160 --height=120 --fps=25/1 --target-bitrate=200 -o '" + site.file("clip.webm") +
               "' '" + site.file("frames.yuv") + "'");
}

// The page seeks as soon as it knows the length and reports where it got to through a CGI script.
const char* const PAGE =
    "<!doctype html><video id=\"v\" src=\"clip.webm\" muted preload=\"auto\"></video>\n"
    "<script>\n"
    "const v = document.getElementById('v');\n"
    "const report = (text) => fetch('report.sh?' + text);\n"
    "v.addEventListener('loadedmetadata', () => { v.currentTime = 2.5; });\n"
    "v.addEventListener('seeked', () => report('time=' + v.currentTime.toFixed(2) + '&seekable=' +\n"
    "  (v.seekable.length ? v.seekable.end(0).toFixed(2) : 'none')));\n"
    "v.addEventListener('error', () => report('error=' + (v.error && v.error.code)));\n"
    "</script>\n";

const char* const REPORT = "echo \"$QUERY_STRING\" > \"$SCRIPT_FILENAME.txt\"\nprintf 'Content-Type: text/plain\\n\\nok'\n";

// Headless Chromium showing `urls`, each in a tab of its own, ended with its whole process group.
// Headless Chromium takes one address on its command line; the others are opened through its
// debugging port (on loopback).
class Browser {
public:
    explicit Browser(const std::vector<std::string>& urls) {
        std::string command = "exec timeout 60 chromium --headless=new --no-sandbox --disable-gpu --disable-quic --no-first-run "
                              "--disable-background-networking --disable-component-update --disable-sync "
                              "--remote-debugging-address=127.0.0.1 --remote-debugging-port=0 "
                              "--user-data-dir='" + profile.path() + "' '" + urls.front() + "'";
        pid = static_cast<pid_t>(std::stol(runCommand(command + " >/dev/null 2>&1 & echo $!")));
        std::string portFile = profile.file("DevToolsActivePort");
        if (!eventually([&] { return YSystem::existsFile(portFile.c_str()) && readFile(portFile).find('\n') != std::string::npos; }))
            return;
        std::string port = readFile(portFile).substr(0, readFile(portFile).find('\n'));
        for (size_t i = 1; i < urls.size(); ++i)
            runCommand("curl -s -X PUT 'http://127.0.0.1:" + port + "/json/new?" + urls[i] + "' >/dev/null");
    }
    ~Browser() { kill(-pid, SIGKILL); }

private:
    TempDirectory profile;
    pid_t pid = 0;
};

// Pages report through this CGI script: each report is a line of the log.
const char* const LOG_REPORT = "echo \"$QUERY_STRING\" >> \"$SCRIPT_FILENAME.log\"\nprintf 'Content-Type: text/plain\\n\\nok'\n";

// Each page reports once it has loaded, with a value of its own that a reload would replace; the
// styled one then reports its paragraph's colour whenever it changes.
const char* const STYLED_PAGE =
    "<!doctype html><html><head><link rel=\"stylesheet\" href=\"style.css\"></head><body><p id=\"p\">styled</p>\n"
    "<script>\n"
    "const mark = Math.random().toString(36).slice(2);\n"
    "const colour = () => getComputedStyle(document.getElementById('p')).color.replace(/ /g, '');\n"
    "let last = colour();\n"
    "fetch('report.sh?loaded=styled&mark=' + mark + '&colour=' + last);\n"
    "setInterval(() => { const now = colour(); if (now !== last) { last = now;\n"
    "  fetch('report.sh?changed=styled&mark=' + mark + '&colour=' + now); } }, 50);\n"
    "</script></body></html>\n";

std::string textPage(const std::string& name, const std::string& version) {
    return "<!doctype html><html><body><p>" + version + "</p><script>fetch('report.sh?loaded=" + name + "&version=" + version +
           "');</script></body></html>\n";
}

std::string phpPage(const std::string& version) {
    return "<?php $version = '" + version + "'; ?><!doctype html><html><body><script>fetch('report.sh?loaded=php&version=<?= $version ?>');"
           "</script></body></html>\n";
}

// Writes a file until the browser's log shows `expected`: a page reports that it has loaded
// before its script may have reached the stream, so the first change can come too early.
bool changeUntilSeen(const TempDirectory& site, const std::string& name, const std::string& text, const std::string& expected) {
    for (int round = 0; round < 15; ++round) {
        site.write(name, text);
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (YSystem::existsFile(site.file("report.sh.log").c_str()) &&
                readFile(site.file("report.sh.log")).find(expected) != std::string::npos)
                return true;
        }
    }
    return false;
}

bool reportArrives(const TempDirectory& site, const std::string& expected) {
    return eventually([&] {
        return YSystem::existsFile(site.file("report.sh.log").c_str()) &&
               readFile(site.file("report.sh.log")).find(expected) != std::string::npos;
    });
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}
}

TEST(Browser, ChromiumPlaysAndSeeksAVideo) {
    TempDirectory site;
    makeVideo(site);
    ASSERT_TRUE(YSystem::existsFile(site.file("clip.webm").c_str())) << "vpxenc made no video";
    site.write("index.html", PAGE);
    site.write("report.sh", REPORT);
    Program server(consoleArguments(site.path()));
    unsigned port = server.waitForPort();
    ASSERT_NE(port, 0u);

    TempDirectory profile;
    std::string browser = "exec timeout 30 chromium --headless=new --no-sandbox --disable-gpu --disable-quic --no-first-run "
                          "--disable-background-networking --disable-component-update --disable-sync "
                          "--user-data-dir='" + profile.path() + "' 'http://127.0.0.1:" + std::to_string(port) +
                          "/index.html' >/dev/null 2>&1 & echo $!";
    pid_t chromium = static_cast<pid_t>(std::stol(runCommand(browser)));
    std::string report;
    for (int i = 0; i < 200 && report.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (YSystem::existsFile(site.file("report.sh.txt").c_str())) report = readFile(site.file("report.sh.txt"));
    }
    // timeout runs the browser in a process group of its own: end all of it.
    kill(-chromium, SIGKILL);
    // Seeking reached its time, and the whole length of the video was seekable.
    ASSERT_EQ(report.rfind("time=2.50&seekable=", 0), 0u) << report;
    EXPECT_GT(std::stod(report.substr(report.find("seekable=") + 9)), 3.5) << report;
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(Browser, PagesFollowTheirFilesWithLiveReload) {
    TempDirectory site;
    site.write("report.sh", LOG_REPORT);
    site.write("style.css", "p { color: rgb(255, 0, 0); }\n");
    site.write("styled.html", STYLED_PAGE);
    site.write("text.html", textPage("text", "one"));
    site.write("page.php", phpPage("one"));
    std::vector<std::string> arguments = consoleArguments(site.path());
    arguments.push_back("--live");
    Program server(arguments);
    unsigned port = server.waitForPort();
    ASSERT_NE(port, 0u);
    std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    // The text page in two tabs at once.
    Browser browser({base + "styled.html", base + "text.html", base + "text.html", base + "page.php"});
    ASSERT_TRUE(reportArrives(site, "loaded=styled&mark="));
    ASSERT_TRUE(reportArrives(site, "loaded=php&version=one"));
    ASSERT_TRUE(eventually([&] { return countOf(readFile(site.file("report.sh.log")), "loaded=text&version=one") == 2; }));
    std::string log = readFile(site.file("report.sh.log"));
    size_t at = log.find("loaded=styled&mark=") + 19;
    std::string mark = log.substr(at, log.find('&', at) - at);

    // The stylesheet is swapped in place: the page's own value survives, nothing reloads.
    ASSERT_TRUE(changeUntilSeen(site, "style.css", "p { color: rgb(0, 128, 0); }\n",
                                "changed=styled&mark=" + mark + "&colour=rgb(0,128,0)"))
        << readFile(site.file("report.sh.log")) << server.errors();
    EXPECT_EQ(countOf(readFile(site.file("report.sh.log")), "loaded="), 4u) << readFile(site.file("report.sh.log"));
    // Any other change reloads every page: both tabs show the new text, the PHP page its script's
    // new output.
    ASSERT_TRUE(changeUntilSeen(site, "text.html", textPage("text", "two"), "loaded=text&version=two"));
    EXPECT_TRUE(eventually([&] { return countOf(readFile(site.file("report.sh.log")), "loaded=text&version=two") == 2; }));
    ASSERT_TRUE(changeUntilSeen(site, "page.php", phpPage("two"), "loaded=php&version=two"));
    EXPECT_EQ(server.stop(SIGTERM), 0);

    // The pages find the server again after a restart.
    Program restarted(arguments = {"--console", "--host", "127.0.0.1", "--port", std::to_string(port), "--root", site.path(), "--live"});
    ASSERT_EQ(restarted.waitForPort(), port);
    EXPECT_TRUE(changeUntilSeen(site, "text.html", textPage("text", "three"), "loaded=text&version=three"));
    EXPECT_EQ(restarted.stop(SIGTERM), 0);
}
