// A real browser against the program: headless Chromium plays a video from the server and seeks
// in it, which it does only where the server answers byte ranges.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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
