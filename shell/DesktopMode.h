#pragma once
// The program with its configuration dialog and tray icon.

// The module beside the program that holds the desktop shell (the program loads it at run time).
inline constexpr const char* DESKTOP_MODULE = "zorvane-desktop.so";

inline constexpr const char* STILL_RUNNING_MESSAGE = "Zorvane is still running.\r\nPlease check the Taskbar Icon.";

// Runs the dialog until the user exits or the session ends; returns the exit code (0).
int runDesktop(int argc, char** argv);
// Tells the user in a message box that another copy runs.
void showStillRunning(int argc, char** argv);
