// The entry points of the desktop shell module, which the program loads only when it opens its
// dialog: console mode and the PHP engines never map the window system's libraries.

#include "shell/DesktopMode.h"

extern "C" __attribute__((visibility("default"))) int zorvaneRunDesktop(int argc, char** argv) {
    return runDesktop(argc, argv);
}

extern "C" __attribute__((visibility("default"))) void zorvaneShowStillRunning(int argc, char** argv) {
    showStillRunning(argc, argv);
}
