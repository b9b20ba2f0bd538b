// Program entry: the program's own directory becomes the current directory, then the server
// runs in console mode (the desktop shell takes over where a display is available).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/YSystem.h"
#include "shell/ConsoleMode.h"

namespace {
bool wantsConsole(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--console") == 0) return true;
    return false;
}

bool hasDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }
}

int main(int argc, char** argv) {
    YSystem::setCurrentDirectory(YSystem::getProgramDirectory().c_str());
    if (!wantsConsole(argc, argv) && !hasDisplay())
        std::fprintf(stderr, "No display found (DISPLAY and WAYLAND_DISPLAY are unset): running in console mode.\n");
    return runConsole(argc, argv);
}
