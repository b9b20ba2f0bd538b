#pragma once
// Where the program keeps what it reads and writes. Run from its own folder (a build, an unpacked
// copy) everything lies beside it, as it always has; installed (the program in a bin/ whose
// ../share/zorvane/ exists) the user's own folders of the XDG base directory rules take it.
// This is the one place that decides; everything else is handed the folders it needs.

#include <functional>

#include "core/YString.h"

struct ProgramFolders {
    bool installed = false;
    YString programPath;
    // The desktop module: beside the program, or <prefix>/lib/zorvane/ when installed.
    YString moduleDirectory;
    // The shipped cfg/ and www/ (installed only; "" otherwise).
    YString shareDirectory;
    // init.txt, the tables and php.ini: <program>/cfg or $XDG_CONFIG_HOME/zorvane.
    YString configDirectory;
    // error.log and php_error.log: the program's folder or $XDG_STATE_HOME/zorvane.
    YString logDirectory;
    // Request bodies past the memory limit, and sessions/ below: <program>/tmp or
    // $XDG_CACHE_HOME/zorvane.
    YString temporaryDirectory;
    // The current directory: relative document paths and CGI programs start here. The program's
    // folder, or $XDG_DATA_HOME/zorvane (the sample site is its www/).
    YString dataDirectory;

    YString sessionDirectory() const { return temporaryDirectory + "/sessions"; }
    YString errorLogPath() const { return logDirectory + "/error.log"; }
    // The configuration folder as the tables' messages name it: "cfg" where it lies in the data
    // (current) directory, as beside the program, else its full path.
    YString namedConfigDirectory() const;

    using Environment = std::function<const char*(const char*)>;
    // Decides from the program's path and the environment alone; reads only whether
    // `<program directory>/../share/zorvane` is a folder.
    static ProgramFolders locate(const YString& programPath, const Environment& environment);
    // Those of the running program, located once.
    static const ProgramFolders& ofThisProgram();

    // Creates the folders that are missing and, installed, copies the shipped tables that are
    // missing from the configuration folder and the sample site when there is none; the user's
    // own files are never overwritten. Throws YException when a folder cannot be made.
    void prepare() const;
};
