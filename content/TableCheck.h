#pragma once
// The lines of the site tables that the server skips or cannot use, with where they stand: what
// `zorvane --check` lists and what the server logs when it starts.

#include <vector>

#include "core/YString.h"

struct Site;

struct TableWarning {
    YString file;  // as given: "cfg/vdir.txt"
    int line = 0;
    YString text;

    // "cfg/vdir.txt:3: no ';' between the name and the folder"
    YString toString() const { return YFormattedString("%s:%d: %s", file.c_str(), line, text.c_str()); }
};

// Reads vdir.txt, mime.txt, cgi.txt and front.txt in `directory`; a missing file is no warning.
std::vector<TableWarning> checkTables(const char* directory);

// One line for each front script of the user's table, and for each folder below the site's roots
// whose access file closes it or names a front script; looks at `limit` folders at most.
std::vector<YString> listFolderRules(const Site& site, size_t limit = 20000);
