#pragma once
// What the program says about its own command line: --help, --version, and the usage line under
// an option it does not know.

#include <cstdio>

inline constexpr const char* PROGRAM_VERSION = "Zorvane V0.9";

// Every form of the command line, one per line.
void printUsage(std::FILE* out);
// Every flag and what it does, the files it reads, and the usage.
void printHelp(std::FILE* out);
