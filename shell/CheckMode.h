#pragma once
// zorvane --check [URL …]: reads cfg/ as the server would, lists the table lines it skips or
// cannot use, and says how each URL would be answered, without starting a server.

// Prints to standard output; returns 0 when every table line is usable, 1 otherwise.
int runCheck(int argc, char** argv);
