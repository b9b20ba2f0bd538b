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
