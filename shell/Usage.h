#pragma once
// What the program says about its own command line: --help, --version, and the usage line under
// an option it does not know; and which folders it uses.

#include <cstdio>

#include "core/ProgramFolders.h"

inline constexpr const char* PROGRAM_VERSION = "Zorvane V0.9";

// Every form of the command line, one per line.
void printUsage(std::FILE* out);
// Every flag and what it does, the folders it uses, and the usage.
void printHelp(std::FILE* out, const ProgramFolders& folders);
// Where the settings, tables, logs, sessions and request bodies are, one folder a line.
void printFolders(std::FILE* out, const ProgramFolders& folders);
