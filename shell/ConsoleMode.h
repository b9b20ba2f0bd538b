#pragma once
// The server without any window: zorvane --console [--host H] [--port P] [--root DIR] [--live]
// [--lan] [-v].

#include "core/YString.h"

// Runs until SIGINT or SIGTERM; returns the process exit code. A relative --root is taken from
// `startDirectory`, the directory the program was started in.
int runConsole(int argc, char** argv, const YString& startDirectory);
