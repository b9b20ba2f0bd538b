#pragma once
// cfg/init.txt: host, port and document path, with the defaults filling any gap; then the two
// switches (live reload, reachable from other devices), off when missing.

#include "core/ServerSettings.h"

// init.txt in the program's configuration folder (cfg/ beside it, or the user's own).
YString settingsFilePath();
// Reads the keys (from settingsFilePath() when no file is named); a missing file keeps what
// `settings` holds. Fills the gaps: empty host "localhost", port 0 gives 80, empty document path
// the current directory (the sample site in the user's folder when installed). Returns whether
// the file was read. Throws YException for a file that exists but cannot be read.
bool loadSettingsFile(ServerSettings& settings, const char* fileName = nullptr);
// Rewrites the file with the three keys and the switches that are on; throws YException.
void saveSettingsFile(const ServerSettings& settings, const char* fileName = nullptr);
// A relative document path taken from the current (program) directory, so that CGI programs
// and PHP see an absolute DOCUMENT_ROOT.
YString absoluteDocumentPath(const YString& path);
