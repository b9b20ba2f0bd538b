#pragma once
// The server without any window: zorvane --console [--host H] [--port P] [--root DIR] [-v].

// Runs until SIGINT or SIGTERM; returns the process exit code.
int runConsole(int argc, char** argv);
