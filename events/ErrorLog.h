#pragma once
// The error log: one dated line per error, appended to error.log in the current directory.

// Appends "<date>: <text>"; failures are swallowed (the caller still tells the user).
// Appends from several threads are serialised.
void appendErrorLog(const char* text, const char* fileName = "error.log");
