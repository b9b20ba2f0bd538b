// Program entry: one desktop copy at a time, the program's folders in place (its own directory,
// or the user's folders when installed) with the data folder as the current directory, then the
// dialog and tray icon, or console mode without a display or with --console.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/PHPBridge.h"
#include "content/PHPEngineHost.h"
#include "core/ProgramFolders.h"
#include "core/YException.h"
#include "core/YInstanceLock.h"
#include "core/YLibrary.h"
#include "core/YSystem.h"
#include "events/ErrorLog.h"
#include "http/HTTPRequestBody.h"
#include "shell/CheckMode.h"
#include "shell/ConsoleMode.h"
#include "shell/DesktopMode.h"
#include "shell/Usage.h"

namespace {
// The same in every copy of the program.
constexpr const char* INSTANCE_LOCK_NAME = "zorvane-{6F1D3A52-8C4E-4B9A-9E27-3D5B0C81A4F7}";

bool wantsConsole(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--console") == 0) return true;
    return false;
}

bool hasDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

using DesktopEntry = int (*)(int, char**);
using StillRunningEntry = void (*)(int, char**);

// The desktop shell beside the program (in the package's library folder when installed); false
// with the reason printed when it cannot be loaded.
bool loadDesktop(const ProgramFolders& folders, YLibrary& module, DesktopEntry& run, StillRunningEntry& tell) {
    YString path = folders.moduleDirectory + "/" + DESKTOP_MODULE;
    if (module.open(path.c_str())) {
        run = reinterpret_cast<DesktopEntry>(module.symbol("zorvaneRunDesktop"));
        tell = reinterpret_cast<StillRunningEntry>(module.symbol("zorvaneShowStillRunning"));
        if (run && tell) return true;
    }
    std::fprintf(stderr, "Cannot load the desktop shell: %s\n", module.getError().c_str());
    return false;
}

// Makes the folders that are missing (installed: copies the shipped tables and sample site on
// first start), enters the data folder, and tells every part that writes a file where.
bool useFolders(const ProgramFolders& folders) {
    try {
        folders.prepare();
    } catch (const YException& e) {
        std::fprintf(stderr, "Error: %s\n", e.toString().c_str());
        return false;
    }
    if (!YSystem::setCurrentDirectory(folders.dataDirectory.c_str())) {
        std::fprintf(stderr, "Error: cannot enter %s\n", folders.dataDirectory.c_str());
        return false;
    }
    PHPBridge::setConfigDirectory(folders.configDirectory.c_str());
    PHPBridge::setFileDirectories(folders.logDirectory.str(), folders.temporaryDirectory.str());
    HTTPRequestBody::setSpillDirectory(folders.temporaryDirectory.str());
    setErrorLogPath(folders.errorLogPath().str());
    return true;
}
}

int main(int argc, char** argv) {
    // The engine host of the PHP engines: nothing of the program's own start-up runs there.
    if (argc > 1 && std::strcmp(argv[1], PHPEngineHost::ARGUMENT) == 0) PHPEngineHost::run(argc, argv);
    const ProgramFolders& folders = ProgramFolders::ofThisProgram();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printHelp(stdout, folders);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", PROGRAM_VERSION);
            return 0;
        }
    }
    if (argc > 1 && std::strcmp(argv[1], "--check") == 0) {
        if (!useFolders(folders)) return 1;
        return runCheck(argc, argv, folders);
    }
    bool console = wantsConsole(argc, argv) || !hasDisplay();
    YLibrary desktop;
    DesktopEntry runDesktopShell = nullptr;
    StillRunningEntry showStillRunningBox = nullptr;
    if (!console && !loadDesktop(folders, desktop, runDesktopShell, showStillRunningBox)) return 1;
    // Taken before the data folder becomes the current directory: "--root ." means here.
    YString startDirectory = YSystem::getCurrentDirectory();
    // Every connection is a descriptor; the default soft limit of 1,024 is soon reached.
    YSystem::raiseDescriptorLimit();
    if (!console) {
        // The lock guards the desktop program's settings; console mode saves nothing and takes
        // none, so that several sites can be served side by side.
        YInstanceLock instanceLock(YInstanceLock::defaultPath(INSTANCE_LOCK_NAME));
        if (!instanceLock.isOwner()) {
            std::printf("%s\n", STILL_RUNNING_MESSAGE);
            std::fflush(stdout);
            showStillRunningBox(argc, argv);
            return 0;
        }
        if (!useFolders(folders)) return 1;
        return runDesktopShell(argc, argv);
    }
    if (!useFolders(folders)) return 1;
    if (!wantsConsole(argc, argv))
        std::fprintf(stderr, "No display found (DISPLAY and WAYLAND_DISPLAY are unset): running in console mode.\n");
    try {
        return runConsole(argc, argv, startDirectory);
    } catch (const YException& e) {
        std::fprintf(stderr, "Error: %s\n", e.toString().c_str());
        return 1;
    }
}
