// The real program in desktop mode (Qt's offscreen platform, so no notification area): it runs
// from its own directory, serves at once with -autostart, and SIGTERM ends the session with the
// settings saved.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <filesystem>
#include <thread>

#include "ChildProgram.h"
#include "core/YSystem.h"
#include "support/TestSupport.h"

namespace {
// A copy of the built program with its files, so that what it saves stays out of the build.
std::string copyProgram(const TempDirectory& directory) {
    namespace fs = std::filesystem;
    fs::path built = fs::path(ZORVANE_PROGRAM).parent_path();
    fs::path app = fs::path(directory.path()) / "app";
    fs::create_directories(app);
    fs::copy_file(ZORVANE_PROGRAM, app / "zorvane");
    fs::permissions(app / "zorvane", fs::perms::owner_all);
    fs::copy(built / "cfg", app / "cfg", fs::copy_options::recursive);
    fs::copy(built / "www", app / "www", fs::copy_options::recursive);
    return (app / "zorvane").string();
}

// The first answer of a server that may still be starting; "" after 20 s.
std::string firstAnswer(unsigned port, const std::string& request) {
    auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            return httpExchange(port, request);
        } catch (const std::runtime_error&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return "";
}

}

TEST(DesktopProgram, AutostartServesAtOnceAndSigtermSavesTheSettings) {
    TempDirectory directory;
    std::string program = copyProgram(directory);
    unsigned port = freePort();
    std::string settings = "httpHost=127.0.0.1\nhttpPort=" + std::to_string(port) + "\ndocPath=www\n";
    directory.write("app/cfg/init.txt", "foreign=line\n" + settings);
    directory.makeDirectory("runtime");

    ChildProgram copy(program, {"-autostart"},
                      {"DISPLAY=:0", "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + directory.file("runtime"),
                       "XDG_CONFIG_HOME=" + directory.file("config"), "HOME=" + directory.path()});
    std::string response = firstAnswer(port, "GET /index.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;

    kill(copy.pid, SIGTERM);
    EXPECT_EQ(copy.waitForExit(), 0);
    // Saved in the program's directory although started from elsewhere, foreign lines gone.
    EXPECT_EQ(readFile(directory.file("app/cfg/init.txt")), settings);
    EXPECT_FALSE(YSystem::existsPath(directory.file("config/autostart/zorvane.desktop").c_str()));
}
