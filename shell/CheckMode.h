#pragma once
// zorvane --check [URL …]: names the folders in use, reads the tables as the server would, lists
// the table lines it skips or cannot use, and says how each URL would be answered, without
// starting a server.

#include "core/ProgramFolders.h"

// Prints to standard output; returns 0 when every table line is usable, 1 otherwise.
int runCheck(int argc, char** argv, const ProgramFolders& folders);
