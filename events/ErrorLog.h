#pragma once
// The error log: one dated line per error, appended to error.log in the current directory, or to
// the file the program names at start.

#include <string>

// Where appendErrorLog writes when given no file; set once at start, before any thread logs.
void setErrorLogPath(const std::string& path);
// Appends "<date>: <text>"; failures are swallowed (the caller still tells the user).
// Appends from several threads are serialised.
void appendErrorLog(const char* text, const char* fileName = nullptr);
